/*
 * Builds the copy tones as WAV files in memory, checks and scales such files, and plays them. A
 * request at volume 0 ends at once and one at 100 or more plays the built-in file as it is. In
 * between, the file is validated to find its samples, scaled into a new buffer and kept for the
 * next request with the same tone and volume. One mutex covers the cache and the calls to the
 * output.
 */
#include "os/copy_sound.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>

#include "core/log/log.h"
#include "core/log/targets.h"

namespace sv::os {
namespace {

// Goes from the highest byte down, so the result does not depend on the host's byte order. The
// caller must have checked that four bytes exist at this offset.
std::uint32_t read_u32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return value;
}

std::uint16_t read_u16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

void put_u32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

void put_u16(std::string& out, std::uint16_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8);
}

// A tone: a sine that sweeps from `from` to `to` Hz under a decaying
// envelope, the same in both channels.
struct ToneShape {
  std::uint32_t sample_rate;
  std::uint32_t data_bytes;
  double from;
  double to;
  double decay;  // per second
};

// Indexed by the CopyTone value, so the rows must keep the order of the enum. data_bytes must be a
// multiple of 4, one stereo frame: the header announces it in full, but only whole frames are
// written.
constexpr std::array<ToneShape, kCopyToneCount> kTones{{
    {48000, 59452, 880, 880, 9},        // classic
    {24000, 43200, 1200, 2400, 6},      // chirp
    {24000, 31680, 500, 260, 10},       // bubble
    {24000, 72960, 1318.5, 1318.5, 4},  // chime
    {24000, 24000, 2000, 2000, 30},     // tick
}};

std::string synthesise(const ToneShape& shape) {
  constexpr std::uint16_t kChannels = 2;
  constexpr std::uint16_t kBlockAlign = kChannels * 2;
  std::string out;
  out.reserve(44 + shape.data_bytes);
  out += "RIFF";
  // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
  // for the data header make 36.
  put_u32(out, 36 + shape.data_bytes);
  out += "WAVEfmt ";
  put_u32(out, 16);
  put_u16(out, 1);
  put_u16(out, kChannels);
  put_u32(out, shape.sample_rate);
  put_u32(out, shape.sample_rate * kBlockAlign);
  put_u16(out, kBlockAlign);
  put_u16(out, 16);
  out += "data";
  put_u32(out, shape.data_bytes);
  // For the first tone 59452 / 4 gives 14863 frames, about 0.31 s at 48000 Hz.
  const std::uint32_t frames = shape.data_bytes / kBlockAlign;
  const double duration = static_cast<double>(frames) / shape.sample_rate;
  double phase = 0;
  for (std::uint32_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / shape.sample_rate;
    const double frequency = shape.from + (shape.to - shape.from) * (t / duration);
    // The phase is summed up step by step because the frequency changes during a sweep; each
    // sample continues the wave where the last one left it.
    phase += 2 * std::numbers::pi * frequency / shape.sample_rate;
    // A short attack avoids a click at the start, the decay one at the end.
    const double attack = std::min(1.0, t / 0.004);
    const double release = std::min(1.0, (duration - t) / 0.01);
    // The envelope factors are at most 1, so the value stays within ±0.5 and the sample within
    // ±16384, which fits 16 bits.
    const double value = 0.5 * std::sin(phase) * std::exp(-shape.decay * t) * attack * release;
    const auto sample = static_cast<std::int16_t>(std::lround(value * 32767));
    put_u16(out, static_cast<std::uint16_t>(sample));
    put_u16(out, static_cast<std::uint16_t>(sample));
  }
  return out;
}

}  // namespace

Result<PcmLayout> validate_wav(std::string_view bytes) {
  if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE") {
    return fail("not a RIFF/WAVE file");
  }
  // Kept in 64 bits so that adding 8 to a size near the 32-bit limit cannot wrap and pass the
  // checks. Bytes after the RIFF end are allowed and not looked at.
  const std::uint64_t riff_size = read_u32(bytes, 4);
  if (riff_size < 4 || bytes.size() < riff_size + 8) return fail("truncated RIFF file");
  const std::uint64_t end = riff_size + 8;
  std::uint64_t position = 12;
  bool have_format = false;
  bool have_data = false;
  PcmLayout layout;
  while (position < end) {
    if (position + 8 > end) return fail("truncated chunk header");
    if (position + 4 > bytes.size()) return fail("missing chunk id");
    if (position + 8 > bytes.size()) return fail("missing chunk size");
    const std::string_view id = bytes.substr(position, 4);
    const std::uint64_t size = read_u32(bytes, position + 4);
    const std::uint64_t data = position + 8;
    if (data + size > end) return fail("truncated chunk data");
    if (data + size > bytes.size()) return fail("missing chunk data");
    if (id == "data") {
      if (have_data) return fail("multiple PCM data chunks");
      have_data = true;
      layout.data_begin = data;
      layout.data_end = data + size;
    } else if (id == "fmt ") {
      // The size test stands before the reads, since the last field lies at offsets 14 and 15 of
      // the chunk.
      if (have_format || size < 16 || read_u16(bytes, data) != 1 ||
          read_u16(bytes, data + 14) != 16) {
        return fail("expected one 16-bit PCM format chunk");
      }
      have_format = true;
      layout.channels = read_u16(bytes, data + 2);
      layout.sample_rate = read_u32(bytes, data + 4);
      layout.block_align = read_u16(bytes, data + 12);
      if (layout.channels == 0 || layout.block_align != layout.channels * 2 ||
          layout.sample_rate == 0) {
        return fail("invalid PCM format");
      }
    }
    position = data + size;
    // Chunks start at even offsets: one of 3 bytes moves the position by 4, and its size field
    // does not count the pad.
    if (size % 2 == 1) {
      if (position + 1 > end) return fail("missing chunk padding");
      position += 1;
    }
  }
  if (!have_format) return fail("missing PCM format chunk");
  if (!have_data) return fail("missing PCM data chunk");
  const std::size_t length = layout.data_end - layout.data_begin;
  // Tested after the loop because the data chunk may come before the format chunk. With 4-byte
  // frames, 6 bytes leave 2 over and are refused.
  if (length == 0 || length % layout.block_align != 0) return fail("incomplete PCM samples");
  return layout;
}

// The layout must come from validating these same bytes, since its offsets are used without
// another check.
std::string scale_wav(std::string_view bytes, const PcmLayout& layout, std::uint8_t volume) {
  std::string out(bytes);
  const double gain = std::pow(static_cast<double>(volume) / 100.0, 2);
  for (std::size_t at = layout.data_begin; at + 1 < layout.data_end; at += 2) {
    const auto sample = static_cast<std::int16_t>(read_u16(out, at));
    // Volume 50 gives a gain of 0.25, so -7 becomes -1.75 and then -1. The clamp matters above
    // 100, where the gain exceeds 1 and a result outside the 16-bit range could not be converted.
    const double scaled = std::clamp(std::trunc(sample * gain), -32768.0, 32767.0);
    const auto value = static_cast<std::uint16_t>(static_cast<std::int16_t>(scaled));
    out[at] = static_cast<char>(value & 0xFF);
    out[at + 1] = static_cast<char>(value >> 8);
  }
  return out;
}

// All tones are built on the first call, which C++ guarantees to happen once even with several
// threads. A value beyond the enum gets the last tone.
const std::string& copy_tone_wav(CopyTone tone) {
  static const std::array<std::string, kCopyToneCount> files = [] {
    std::array<std::string, kCopyToneCount> built;
    for (std::size_t i = 0; i < kCopyToneCount; ++i) built[i] = synthesise(kTones[i]);
    return built;
  }();
  return files[std::min<std::size_t>(static_cast<std::size_t>(tone), kCopyToneCount - 1)];
}

void CopySound::play(CopyTone tone, std::uint8_t volume) {
  if (volume == 0) return;
  std::lock_guard lock(mutex_);
  const std::string& file = copy_tone_wav(tone);
  if (volume >= 100) {
    // The built-in files live as long as the process: shared without an owner.
    start(std::shared_ptr<const std::string>(std::shared_ptr<const void>(), &file));
    return;
  }
  if (cached_ && cached_tone_ == tone && cached_volume_ == volume) {
    start(cached_wav_);
    return;
  }
  Result<PcmLayout> layout = validate_wav(file);
  if (!layout) {
    core::log::warn(core::log::target::kOsSound, "the copy sound data is invalid: {}",
                    layout.error().full());
    return;
  }
  auto scaled = std::make_shared<const std::string>(scale_wav(file, *layout, volume));
  // Reached only when a new buffer was scaled, and done before the cache lets go of the previous
  // one. Replays from the cache and full-volume plays do not call stop().
  output_->stop();
  cached_ = true;
  cached_tone_ = tone;
  cached_volume_ = volume;
  cached_wav_ = std::move(scaled);
  start(cached_wav_);
}

// Called with mutex_ held. A failure is only logged; the cached sound stays for the next attempt.
void CopySound::start(std::shared_ptr<const std::string> wav) {
  if (!output_->play(std::move(wav)))
    core::log::warn(core::log::target::kOsSound, "the copy sound could not be played");
}

}  // namespace sv::os
