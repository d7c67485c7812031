#pragma once

// The copy sound: five short tones built into the program, checked as 16-bit
// PCM WAV data and scaled to the volume setting, then handed to the
// desktop's sound output (PulseAudio on Linux, PlaySoundW on Windows).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/error.h"

namespace sv::os {

// The copy sound tones in the order of the setting.
enum class CopyTone : std::uint8_t { Classic, Chirp, Bubble, Chime, Tick };
inline constexpr std::size_t kCopyToneCount = 5;

// Where the samples of a checked WAV file lie and how they are laid out.
struct PcmLayout {
  std::size_t data_begin = 0;
  std::size_t data_end = 0;
  std::uint16_t channels = 0;
  std::uint16_t block_align = 0;
  std::uint32_t sample_rate = 0;
};

// Checks a RIFF/WAVE file of 16-bit PCM samples; the error is the reason
// ("not a RIFF/WAVE file", "truncated chunk data", "incomplete PCM samples",
// ...).
[[nodiscard]] Result<PcmLayout> validate_wav(std::string_view bytes);

// A copy of the file whose samples are multiplied by (volume / 100)²,
// clamped to the 16-bit range and truncated toward zero.
[[nodiscard]] std::string scale_wav(std::string_view bytes, const PcmLayout& layout,
                                    std::uint8_t volume);

// The built-in WAV file of a tone.
[[nodiscard]] const std::string& copy_tone_wav(CopyTone tone);

// Plays WAV data. The data is shared so that a sound may still be playing
// while its owner has moved on.
class SoundOutput {
 public:
  virtual ~SoundOutput() = default;
  // Starts playing without waiting for the end; false when it cannot.
  virtual bool play(std::shared_ptr<const std::string> wav) = 0;
  // Stops what is still playing.
  virtual void stop() = 0;
};

// The copy sound of the process: callable from any thread, one call at a
// time; the last scaled sound is kept, so repeated copies at one volume scale
// the tone once.
class CopySound {
 public:
  explicit CopySound(std::shared_ptr<SoundOutput> output) : output_(std::move(output)) {}
  void play(CopyTone tone, std::uint8_t volume);

 private:
  void start(std::shared_ptr<const std::string> wav);

  std::shared_ptr<SoundOutput> output_;
  std::mutex mutex_;
  bool cached_ = false;
  CopyTone cached_tone_ = CopyTone::Classic;
  std::uint8_t cached_volume_ = 0;
  std::shared_ptr<const std::string> cached_wav_;
};

}  // namespace sv::os
