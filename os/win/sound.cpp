/*
 * Plays WAV bytes from memory; one mutex covers both the PlaySoundW calls and the shared pointer
 * that keeps the bytes alive.
 */
#include "os/win/sound.h"

#include <windows.h>
#include <mmsystem.h>

namespace sv::os::win {

WinSoundOutput::~WinSoundOutput() { stop(); }

bool WinSoundOutput::play(std::shared_ptr<const std::string> wav) {
  std::lock_guard lock(mutex_);
  // A different sound is stopped first, because the assignment below may free the bytes it is
  // reading.
  if (playing_ && playing_ != wav) PlaySoundW(nullptr, nullptr, SND_NODEFAULT);
  playing_ = std::move(wav);
  return PlaySoundW(reinterpret_cast<LPCWSTR>(playing_->data()), nullptr,
                    SND_MEMORY | SND_NODEFAULT | SND_ASYNC) != FALSE;
}

void WinSoundOutput::stop() {
  std::lock_guard lock(mutex_);
  PlaySoundW(nullptr, nullptr, SND_NODEFAULT);
  playing_.reset();
}

}  // namespace sv::os::win
