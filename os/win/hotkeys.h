#pragma once

// Global hotkeys on Win32: RegisterHotKey on a hidden message-only window
// that a thread of the service owns and pumps. Registration from any thread
// is carried out on that thread; each WM_HOTKEY becomes one press event of
// the queue. Windows error 1409 (ERROR_HOTKEY_ALREADY_REGISTERED) is
// "in use". Every hotkey is registered with MOD_NOREPEAT, so holding it
// fires once.

#include <windows.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "os/hotkeys.h"

namespace sv::os::win {

// The modifier flags RegisterHotKey takes for a chord, MOD_NOREPEAT
// included, and its virtual key.
[[nodiscard]] UINT hotkey_modifier_flags(const KeyChord& hotkey);

class Win32HotkeyService final : public HotkeyService {
 public:
  static Result<std::unique_ptr<Win32HotkeyService>> open();
  ~Win32HotkeyService() override;

  Result<void> register_hotkey(const KeyChord& hotkey, std::uint32_t id) override;
  Result<void> unregister_hotkey(const KeyChord& hotkey, std::uint32_t id) override;
  std::optional<HotkeyEvent> next() override;
  void close() override;
  // When Alt or a Windows key is held, sends the unassigned key E8 down and
  // up, so that the modifier's release opens no menu.
  void mask_modifier_release() override;

 private:
  Win32HotkeyService() = default;
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM w, LPARAM l);
  void push(HotkeyEvent event);

  HWND window_ = nullptr;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<HotkeyEvent> events_;
  bool closed_ = false;
};

}  // namespace sv::os::win
