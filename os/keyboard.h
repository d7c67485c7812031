#pragma once

// The keyboard layer without a platform: the panel's hook keys and the
// events the panel key hook reports, the set-once sinks through which the
// hooks reach the UI, and the double-tap detector. The hooks themselves are
// the backends': passive key grabs, XInput2 raw events and XTest on X11
// (os/x11/keyboard.h), low-level keyboard hooks and SendInput on Windows
// (os/win/keyboard.h).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.h"
#include "core/settings/key_chord.h"
#include "core/settings/shortcuts.h"

namespace sv::os {

using core::settings::Key;
using core::settings::KeyChord;

// The phases of a hook key; also their names in probe lines.
enum class KeyPhase : std::uint8_t { Down, Repeat, Up };
[[nodiscard]] std::string_view key_phase_name(KeyPhase phase);

// What the panel key hook hands to the UI: a swallowed key with the live
// Ctrl and Shift state, or a change of Ctrl.
struct HookKeyPress {
  KeyPhase phase = KeyPhase::Down;
  bool control = false;
  bool shift = false;
  Key key = Key::A;
  friend bool operator==(const HookKeyPress&, const HookKeyPress&) = default;
};
struct HookControl {
  bool held = false;
  friend bool operator==(const HookControl&, const HookControl&) = default;
};
using HookKeyEvent = std::variant<HookKeyPress, HookControl>;

// A callback of the keyboard layer into the UI, installed once by the
// platform start. Calls before the installation are dropped. It is called on
// hook threads and must only queue what it gets.
template <class... Args>
class Sink {
 public:
  explicit Sink(std::string_view name) : name_(name) {}

  Result<void> set(std::function<void(Args...)> sink) {
    const std::lock_guard lock(mutex_);
    if (sink_) return fail(std::string(name_) + " is already set");
    sink_ = std::make_shared<std::function<void(Args...)>>(std::move(sink));
    return {};
  }
  void operator()(Args... args) const {
    std::shared_ptr<std::function<void(Args...)>> sink;
    {
      const std::lock_guard lock(mutex_);
      sink = sink_;
    }
    if (sink) (*sink)(args...);
  }

 private:
  std::string_view name_;
  mutable std::mutex mutex_;
  std::shared_ptr<std::function<void(Args...)>> sink_;
};

// The process's sinks of the keyboard layer.
[[nodiscard]] Sink<HookKeyEvent>& key_sink();
[[nodiscard]] Sink<>& double_tap_sink();
[[nodiscard]] Sink<>& win_v_sink();

// The keys that the panel key hook swallows and forwards while the panel
// shows: chords with no modifier but Ctrl and Shift. The list is replaced as
// a whole; a reader keeps the list it took valid for as long as it holds it.
using HookKeys = std::vector<KeyChord>;
void publish_hook_keys(HookKeys keys);
// The published list; nothing before the first publication.
[[nodiscard]] std::shared_ptr<const HookKeys> hook_keys_current();
// Whether a key pressed with these Ctrl and Shift states is a hook key.
[[nodiscard]] bool is_hook_key(const HookKeys& keys, Key key, bool control, bool shift);

// Only Space reports its release and never repeats.
[[nodiscard]] inline bool hook_key_is_space(Key key) { return key == Key::Space; }

// Trigger flags shared by the hooks and the UI.
struct TriggerFlags {
  std::atomic<bool> win_v_enabled{false};
  std::atomic<bool> double_tap_suspended{false};
  // The platform self-test's injected keys count as typed ones.
  std::atomic<bool> accept_probe_events{false};
};
[[nodiscard]] TriggerFlags& trigger_flags();

// One of the six modifier keys.
enum class TapModifier : std::uint8_t { Control = 1, Shift = 2, Alt = 3 };
enum class TapSide : std::uint8_t { Left = 1, Right = 2 };
struct ModifierKey {
  TapModifier modifier;
  TapSide side;
};

// The double tap of a modifier: press, release, press, release of the same
// modifier on the same side, each press held at most 300 ms, the second
// press at most 300 ms after the first release, with no other modifier held
// and no other key pressed in between. Times are monotonic milliseconds,
// handed in by the caller. Thread-safe.
class DoubleTapDetector {
 public:
  // The configured modifier and side; DoubleTapKey "disabled" and
  // "command" (which has no key here) switch it off.
  void configure(core::settings::DoubleTapKey key, core::settings::DoubleTapSide side);
  // Forgets a started tap (suspension by shortcut recording, a pause).
  void reset();
  // Forgets a started tap and the modifiers seen held: a hook that starts
  // again may have missed their releases while it was out.
  void forget_keys();

  // Observes a press or release of `key` (nothing for a key that is not a
  // modifier) at `t_ms`; answers whether it completes a double tap.
  // `blocked` (suspended or paused at this moment) turns a completion into
  // a reset.
  bool observe(std::optional<ModifierKey> key, bool press, std::uint64_t t_ms, bool blocked);

 private:
  static constexpr std::uint8_t kNoSide = 3;
  static constexpr std::uint8_t kNoPress = 2;
  static constexpr std::uint64_t kMaxMs = 300;

  void clear_tap() { tap_side_ = kNoSide; }
  void clear_press() { press_state_ = kNoPress; }

  std::mutex mutex_;
  std::uint8_t tap_side_ = kNoSide;
  TapModifier tap_modifier_ = TapModifier::Control;
  std::uint64_t tap_release_ms_ = 0;
  std::uint64_t press_ms_ = 0;
  TapSide press_side_ = TapSide::Left;
  TapModifier press_modifier_ = TapModifier::Control;
  std::uint8_t press_state_ = kNoPress;   // 0 first press, 1 press that completes
  std::uint8_t held_ = 0;                 // one bit per modifier key
  std::uint8_t configured_side_ = 0;      // 0 any, 1 left, 2 right
  std::uint8_t configured_modifier_ = 0;  // 0 off
};

// The process's double-tap detector, fed by the trigger hook.
[[nodiscard]] DoubleTapDetector& double_tap_detector();

// Whether the shortcuts give the trigger hook something to do: the Win+V
// takeover, or the double tap of a modifier the detector knows (not
// "disabled", nor "command", which has no key here).
[[nodiscard]] bool trigger_hook_wanted(const core::settings::Shortcuts& shortcuts);

// Shortcut recording: the double tap neither fires nor remembers a tap.
void triggers_set_suspended(bool suspended);

// One step of a synthetic key sequence: a key, or a modifier key (one of
// the modifier bits of a chord) when `key` is empty, pressed or released.
struct KeyStep {
  std::optional<Key> key;
  std::uint8_t modifier = 0;
  bool press = true;
};
// The steps of typing a chord: its modifiers down, the key down and up, the
// modifiers up.
[[nodiscard]] std::vector<KeyStep> chord_steps(const KeyChord& chord);

// The system refused synthetic input (Windows blocks keys sent into a
// window of a higher integrity level): the outermost message of such an
// error of send_key_sequence, so that callers can offer a way out.
inline constexpr std::string_view kInputBlocked =
    "permission denied: the system blocked the synthetic keys";
[[nodiscard]] bool input_blocked(const Error& error);

// A platform's keyboard layer: the panel key hook and synthetic input.
// Window handles are the platform's (an X window id, an HWND).
class KeyboardLayer {
 public:
  virtual ~KeyboardLayer() = default;
  // Captures the hook keys for the panel and the window that was in front.
  virtual Result<void> hook_start(std::uint64_t panel, std::uint64_t target) = 0;
  // Ends the capture; keys held now still have their releases swallowed.
  virtual void hook_stop() = 0;
  // Leaves the keys to the panel while it holds the keyboard itself (it is
  // edited). Where the foreground moves by a marked tap (Windows) the hook
  // stays for it; hook_start captures again, hook_stop ends the hook.
  virtual void hook_release_keys() { hook_stop(); }
  virtual Result<void> send_key_sequence(std::span<const KeyStep> steps) = 0;
  [[nodiscard]] virtual bool any_key_down(std::span<const KeyStep> keys) = 0;
  // The trigger settings changed; `wanted` is trigger_hook_wanted of them.
  // Where the trigger hook serves the triggers alone (Windows) it runs only
  // while wanted: started here, an error when it cannot be, and stopped here,
  // its hook removed and its thread ended before this returns. Where it also
  // serves the panel (X11, whose raw events report Ctrl to the capturing
  // panel) it runs for the whole session and this does nothing.
  virtual Result<void> want_trigger_hook(bool wanted) {
    (void)wanted;
    return {};
  }
  // For a problem report: the panel's key hook captures now, and the
  // trigger hook (double tap, Win+V) runs. A layer that cannot tell says no.
  [[nodiscard]] virtual bool panel_hook_installed() const { return false; }
  [[nodiscard]] virtual bool trigger_hook_running() const { return false; }
};

// Milliseconds since a monotonic instant taken once per process.
[[nodiscard]] std::uint64_t monotonic_ms();

}  // namespace sv::os
