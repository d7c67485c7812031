#pragma once

// The keyboard layer on Win32, on low-level keyboard hooks (WH_KEYBOARD_LL).
//
// The panel key hook (thread "keyboard-hook") swallows the published hook
// keys while the panel shows and the panel or its target window is in
// front, and reports them; a swallowed press keeps its repeats and its
// release swallowed, also after the panel hid. While a drag-out runs it
// takes Escape for the drag instead (see DragOutState). The trigger hook
// (thread "keyboard-trigger-hook") feeds the double-tap detector and takes
// Win+V over; the desktop runs it only while one of the two is configured.
// The panel key hook does without it: it reads Ctrl itself and hands the
// keys it swallows to the double-tap detector. Windows removes a low-level
// hook that once answered too slowly without telling, so each hook thread
// installs its hook anew every 2 seconds. Injected events never trigger,
// except those that carry the probe marker while the platform self-test
// accepts them.

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <thread>

#include "os/keyboard.h"

namespace sv::os::win {

// The extra information of the system's own synthetic input, and of the
// platform self-test's injected keys.
inline constexpr ULONG_PTR kSelfInputMarker = 0x53564B31;  // "SVK1"
inline constexpr ULONG_PTR kProbeMarker = 0x53565052;      // "SVPR"

// The virtual key of a key; nothing for a key Windows has no code for.
[[nodiscard]] std::optional<std::uint16_t> virtual_key(Key key);
// The key of a virtual key (the keys of the panel's key table and the rest
// of the key set).
[[nodiscard]] std::optional<Key> key_for_virtual_key(std::uint16_t vk);

// The process's panel key hook, which every Keyboard drives: start captures
// for the panel and the window in front (starting the "keyboard-hook" thread
// when none runs), stop ends the capture and the thread (after the releases
// of keys still held), release_keys leaves the keys alone and keeps the
// thread for marked taps.
Result<void> keyboard_hook_start(HWND panel, HWND target);
void keyboard_hook_stop();
void keyboard_hook_release_keys();
// Whether the "keyboard-hook" thread runs.
[[nodiscard]] bool keyboard_hook_running();
// Sends a press and a release of the left Alt key marked as the program's
// own and waits up to 50 ms, polling every millisecond, until the hook has
// seen both; true when it did. False at once when the hook does not run: the
// tap would reach the window in front.
[[nodiscard]] bool send_marked_alt_tap();

// The trigger hook thread; it lives as long as this object. Only one is to
// live at a time: two would both feed each key to the double-tap detector.
class TriggerHook {
 public:
  // Starts the "keyboard-trigger-hook" thread and waits until its hook is
  // installed, or for the installation's error.
  static Result<std::unique_ptr<TriggerHook>> start();
  // Posts WM_QUIT to the thread and waits for its end: a key the hook is
  // handling is handled to its end, then the hook is removed.
  ~TriggerHook();
  TriggerHook(const TriggerHook&) = delete;
  TriggerHook& operator=(const TriggerHook&) = delete;

  // Whether the thread holds its hook: false once a reinstallation failed
  // and the thread ended.
  [[nodiscard]] bool running() const;

 private:
  TriggerHook() = default;
  DWORD thread_id_ = 0;
  std::thread thread_;
  std::shared_ptr<std::atomic<bool>> hooked_ = std::make_shared<std::atomic<bool>>(false);
};

class Keyboard final : public KeyboardLayer {
 public:
  Keyboard() = default;
  ~Keyboard() override;

  // Starts the "keyboard-hook" thread on the first start.
  Result<void> hook_start(std::uint64_t panel, std::uint64_t target) override;
  void hook_stop() override;
  void hook_release_keys() override;
  // One SendInput call; fewer events accepted than sent is an error that
  // names both counts and the system's error.
  Result<void> send_key_sequence(std::span<const KeyStep> steps) override;
  [[nodiscard]] bool any_key_down(std::span<const KeyStep> keys) override;
};

}  // namespace sv::os::win
