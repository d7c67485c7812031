/*
 * Builds small WAV files in memory, each row of the fault table with the defect it is named after,
 * and checks that validation reports the expected reason. Scaling is checked on chosen sample
 * values, and the built-in tones on their rates and lengths. The playback tests put a recording
 * output in place of the desktop's and read the caching from which buffers arrive and how often
 * stop() is called.
 */
#include "os/copy_sound.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "testing/captured_log.h"

namespace sv::os {
namespace {

std::string u32(std::uint32_t v) {
  std::string out;
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}
std::string u16(std::uint16_t v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

// The size field holds the length without the pad byte; pad = false leaves an odd chunk unfinished
// on purpose.
std::string chunk(std::string_view id, std::string_view data, bool pad = true) {
  std::string out(id);
  out += u32(static_cast<std::uint32_t>(data.size()));
  out += data;
  if (pad && data.size() % 2 == 1) out += '\0';
  return out;
}

// The byte rate is filled in as rate * align, but validate_wav does not read that field.
std::string format_chunk(std::uint16_t format, std::uint16_t channels, std::uint32_t rate,
                         std::uint16_t align, std::uint16_t bits) {
  return chunk(
      "fmt ", u16(format) + u16(channels) + u32(rate) + u32(rate * align) + u16(align) + u16(bits));
}

// The size counts "WAVE" and the body, hence the 4.
std::string riff(std::string_view body) {
  return "RIFF" + u32(static_cast<std::uint32_t>(4 + body.size())) + "WAVE" + std::string(body);
}

const std::string kFormat = format_chunk(1, 2, 24000, 4, 16);
// Eight bytes make two whole frames at the block align of 4 in kFormat.
const std::string kData = chunk("data", std::string(8, '\x10'));

TEST(ValidateWav, AcceptsPcmAndNamesTheFirstFault) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* reason;  // nullptr: valid
  };
  std::string short_riff = riff(kFormat + kData);
  // One byte less while the size field stays, so the file is shorter than it claims.
  short_riff.resize(short_riff.size() - 1);
  // The RIFF size is right here; only the data chunk claims 100 bytes and holds 8, so the fault is
  // found at the chunk.
  std::string big_chunk = riff(kFormat + "data" + u32(100) + std::string(8, '\0'));
  std::string odd = riff(kFormat + chunk("LIST", "abc", false));
  // A row must pass every check that comes before its own. "no channels" therefore has a block
  // align of 0, which matches 0 * 2 and leaves the channel count as the fault; "RIFF size below 4"
  // has the full 12 bytes so that it gets past the first check.
  const Case cases[] = {
      {"valid", riff(kFormat + kData), nullptr},
      {"valid with an odd chunk and its pad", riff(kFormat + chunk("LIST", "abc") + kData),
       nullptr},
      {"not RIFF", "RIFX" + riff(kFormat).substr(4), "not a RIFF/WAVE file"},
      {"too short", "RIFF", "not a RIFF/WAVE file"},
      {"truncated", short_riff, "truncated RIFF file"},
      {"RIFF size below 4", "RIFF" + u32(2) + "WAVE", "truncated RIFF file"},
      {"chunk data past the end", big_chunk, "truncated chunk data"},
      {"odd chunk without its pad", odd, "missing chunk padding"},
      {"header past the end", riff(kFormat + kData + "dat"), "truncated chunk header"},
      {"two data chunks", riff(kFormat + kData + kData), "multiple PCM data chunks"},
      {"not PCM", riff(format_chunk(3, 2, 24000, 4, 16) + kData),
       "expected one 16-bit PCM format chunk"},
      {"8-bit", riff(format_chunk(1, 2, 24000, 2, 8) + kData),
       "expected one 16-bit PCM format chunk"},
      {"two format chunks", riff(kFormat + kFormat + kData),
       "expected one 16-bit PCM format chunk"},
      {"format too short", riff(chunk("fmt ", std::string(14, '\0')) + kData),
       "expected one 16-bit PCM format chunk"},
      {"no channels", riff(format_chunk(1, 0, 24000, 0, 16) + kData), "invalid PCM format"},
      {"wrong block align", riff(format_chunk(1, 2, 24000, 2, 16) + kData), "invalid PCM format"},
      {"no sample rate", riff(format_chunk(1, 2, 0, 4, 16) + kData), "invalid PCM format"},
      {"no format", riff(kData), "missing PCM format chunk"},
      {"no data", riff(kFormat), "missing PCM data chunk"},
      {"empty data", riff(kFormat + chunk("data", "")), "incomplete PCM samples"},
      {"partial frame", riff(kFormat + chunk("data", std::string(6, '\0'))),
       "incomplete PCM samples"},
  };
  for (const Case& c : cases) {
    const Result<PcmLayout> layout = validate_wav(c.bytes);
    if (c.reason == nullptr) {
      // The streamed text is evaluated only when the expectation fails, so error() is not asked of
      // a valid result.
      EXPECT_TRUE(layout) << c.name << ": " << layout.error().full();
    } else {
      ASSERT_FALSE(layout) << c.name;
      EXPECT_EQ(layout.error().full(), c.reason) << c.name;
    }
  }
}

TEST(ValidateWav, TheBuiltInTonesHaveTheirRatesAndLengths) {
  struct Tone {
    CopyTone tone;
    std::uint32_t rate;
    std::size_t data_bytes;
  };
  // The numbers repeat those of the tone table on purpose: a change to a rate or length there has
  // to be made here too.
  for (const Tone t : {Tone{CopyTone::Classic, 48000, 59452}, Tone{CopyTone::Chirp, 24000, 43200},
                       Tone{CopyTone::Bubble, 24000, 31680}, Tone{CopyTone::Chime, 24000, 72960},
                       Tone{CopyTone::Tick, 24000, 24000}}) {
    const Result<PcmLayout> layout = validate_wav(copy_tone_wav(t.tone));
    ASSERT_TRUE(layout) << layout.error().full();
    EXPECT_EQ(layout->sample_rate, t.rate);
    EXPECT_EQ(layout->channels, 2);
    EXPECT_EQ(layout->data_end - layout->data_begin, t.data_bytes);
  }
}

// Returns the samples of both channels interleaved, two per stereo frame. The bytes are copied as
// they lie, which gives the right values on a little-endian host.
std::vector<std::int16_t> samples(const std::string& wav) {
  const PcmLayout layout = validate_wav(wav).value();
  std::vector<std::int16_t> out((layout.data_end - layout.data_begin) / 2);
  std::memcpy(out.data(), wav.data() + layout.data_begin, out.size() * 2);
  return out;
}

// The gain is 0.25: 32767 gives 8191.75 and becomes 8191, while -7 gives -1.75 and becomes -1,
// where rounding down would give -2. The eight samples fill four whole frames, as validation
// demands.
TEST(ScaleWav, HalfVolumeIsAQuarterOfTheAmplitudeTruncatedTowardZero) {
  std::string data;
  for (const std::int16_t s :
       {std::int16_t{1000}, std::int16_t{-1000}, std::int16_t{32767}, std::int16_t{-32768},
        std::int16_t{3}, std::int16_t{-3}, std::int16_t{7}, std::int16_t{-7}}) {
    data += u16(static_cast<std::uint16_t>(s));
  }
  const std::string wav = riff(kFormat + chunk("data", data) + chunk("LIST", "tail"));
  const std::string scaled = scale_wav(wav, validate_wav(wav).value(), 50);
  EXPECT_EQ(samples(scaled), (std::vector<std::int16_t>{250, -250, 8191, -8192, 0, 0, 1, -1}));
  // Everything around the samples is kept.
  EXPECT_EQ(scaled.size(), wav.size());
  // The last 12 bytes are the LIST chunk: id, size and "tail".
  EXPECT_EQ(scaled.substr(scaled.size() - 12), wav.substr(wav.size() - 12));
}

// Keeps a reference to each buffer it is given, so an old one stays allocated and its address
// cannot turn up again for a new sound when pointers are compared.
class RecordingOutput final : public SoundOutput {
 public:
  bool play(std::shared_ptr<const std::string> wav) override {
    played.push_back(std::move(wav));
    return succeed;
  }
  void stop() override { ++stops; }
  std::vector<std::shared_ptr<const std::string>> played;
  int stops = 0;
  bool succeed = true;
};

TEST(CopySound, SilentAtZeroUnchangedAtFullAndScaledOnceAtOtherVolumes) {
  auto output = std::make_shared<RecordingOutput>();
  CopySound sound(output);
  sound.play(CopyTone::Chirp, 0);
  EXPECT_TRUE(output->played.empty());

  sound.play(CopyTone::Chirp, 100);
  // Anything above 100 plays like 100, without amplification.
  sound.play(CopyTone::Chirp, 180);
  ASSERT_EQ(output->played.size(), 2U);
  EXPECT_EQ(*output->played[0], copy_tone_wav(CopyTone::Chirp));
  // Comparing addresses shows that full volume passes on the built-in file itself, not a copy.
  EXPECT_EQ(output->played[1].get(), &copy_tone_wav(CopyTone::Chirp));

  sound.play(CopyTone::Chirp, 50);
  sound.play(CopyTone::Chirp, 50);
  ASSERT_EQ(output->played.size(), 4U);
  // The second copy plays the cached bytes: scaled once, stopped once.
  EXPECT_EQ(output->played[2], output->played[3]);
  EXPECT_EQ(output->stops, 1);
  const auto original = samples(copy_tone_wav(CopyTone::Chirp));
  const auto quarter = samples(*output->played[2]);
  ASSERT_EQ(original.size(), quarter.size());
  // The step is odd, so the checked samples alternate between the two channels.
  for (std::size_t i = 0; i < original.size(); i += 97) {
    EXPECT_EQ(quarter[i], static_cast<std::int16_t>(original[i] * 0.25)) << i;
  }

  // Another tone or volume scales again.
  sound.play(CopyTone::Tick, 50);
  sound.play(CopyTone::Chirp, 60);
  // Two more misses raise the count from 1 to 3, as the cache holds a single sound.
  EXPECT_EQ(output->stops, 3);
  EXPECT_NE(output->played[4], output->played[2]);
}

TEST(CopySound, AFailedPlayIsLogged) {
  testing::CapturedLog log;
  auto output = std::make_shared<RecordingOutput>();
  output->succeed = false;
  CopySound sound(output);
  // Full volume goes straight to the output, so the refused play is the one thing that can log.
  sound.play(CopyTone::Bubble, 100);
  EXPECT_EQ(
      log.lines(),
      (std::vector<std::string>{"WARN skelvoran_os::sound the copy sound could not be played"}));
}

}  // namespace
}  // namespace sv::os
