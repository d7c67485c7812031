#pragma once

// The copy sound's output on Linux: PulseAudio's simple API (PipeWire serves
// it too) on a thread of its own, so that the core's threads never wait for
// the sound server. Without a sound server the sound is not available; that
// is logged once.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "os/copy_sound.h"

namespace sv::os::x11 {

class PulseSoundOutput final : public SoundOutput {
 public:
  PulseSoundOutput();
  ~PulseSoundOutput() override;
  PulseSoundOutput(const PulseSoundOutput&) = delete;
  PulseSoundOutput& operator=(const PulseSoundOutput&) = delete;

  // Hands the sound to the thread; a sound still waiting there is replaced.
  bool play(std::shared_ptr<const std::string> wav) override;
  void stop() override;

 private:
  void run();
  void play_now(const std::string& wav);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::shared_ptr<const std::string> pending_;
  bool cancel_ = false;
  bool quit_ = false;
  bool unavailable_logged_ = false;
  std::thread thread_;
};

}  // namespace sv::os::x11
