#pragma once

// The copy sound's output on Windows: PlaySoundW from memory, asynchronous.

#include <memory>
#include <mutex>
#include <string>

#include "os/copy_sound.h"

namespace sv::os::win {

class WinSoundOutput final : public SoundOutput {
 public:
  ~WinSoundOutput() override;
  bool play(std::shared_ptr<const std::string> wav) override;
  void stop() override;

 private:
  std::mutex mutex_;
  // PlaySoundW reads the bytes while it plays: they stay until the next
  // sound or a stop.
  std::shared_ptr<const std::string> playing_;
};

}  // namespace sv::os::win
