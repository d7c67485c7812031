/*
 * Holds the process-wide state that the keyboard hooks and the UI share, and the key logic that
 * needs no platform. A list of hook keys is published whole, read as a shared snapshot and matched
 * by is_hook_key, while events travel the other way through the sinks. Modifier presses and
 * releases go through DoubleTapDetector::observe, which keeps the started tap, the press in
 * progress and the held modifiers under one mutex; it cannot fire until configure has named a
 * modifier. chord_steps lays out the presses and releases of a synthetic chord.
 */
#include "os/keyboard.h"

#include <algorithm>
#include <chrono>

namespace sv::os {

std::string_view key_phase_name(KeyPhase phase) {
  switch (phase) {
    case KeyPhase::Down:
      return "Down";
    case KeyPhase::Repeat:
      return "Repeat";
    case KeyPhase::Up:
      return "Up";
  }
  return "";
}

Sink<HookKeyEvent>& key_sink() {
  static Sink<HookKeyEvent> sink("the keyboard hook sink");
  return sink;
}

Sink<>& double_tap_sink() {
  static Sink<> sink("the double-tap sink");
  return sink;
}

Sink<>& win_v_sink() {
  static Sink<> sink("the Win+V sink");
  return sink;
}

namespace {

struct PublishedHookKeys {
  std::shared_mutex mutex;
  std::shared_ptr<const HookKeys> keys;
};

PublishedHookKeys& published() {
  static PublishedHookKeys state;
  return state;
}

}  // namespace

void publish_hook_keys(HookKeys keys) {
  // Built before the lock is taken, so readers wait only for the pointer swap, not for the
  // allocation.
  auto next = std::make_shared<const HookKeys>(std::move(keys));
  PublishedHookKeys& state = published();
  const std::unique_lock lock(state.mutex);
  state.keys = std::move(next);
}

std::shared_ptr<const HookKeys> hook_keys_current() {
  PublishedHookKeys& state = published();
  const std::shared_lock lock(state.mutex);
  return state.keys;
}

// The match is exact: a chord of Ctrl+C does not match C with Ctrl and Shift both down. Callers
// holding the result of hook_keys_current must check it for null before they dereference it for
// this call.
bool is_hook_key(const HookKeys& keys, Key key, bool control, bool shift) {
  return std::any_of(keys.begin(), keys.end(), [&](const KeyChord& chord) {
    return chord.key == key && chord.control() == control && chord.shift() == shift;
  });
}

TriggerFlags& trigger_flags() {
  static TriggerFlags flags;
  return flags;
}

void DoubleTapDetector::configure(core::settings::DoubleTapKey key,
                                  core::settings::DoubleTapSide side) {
  using core::settings::DoubleTapKey;
  const std::lock_guard lock(mutex_);
  const auto side_code = static_cast<std::uint8_t>(side);
  std::uint8_t modifier = 0;
  switch (key) {
    case DoubleTapKey::Control:
      modifier = 1;
      break;
    case DoubleTapKey::Shift:
      modifier = 2;
      break;
    case DoubleTapKey::Alt:
      modifier = 3;
      break;
    case DoubleTapKey::Disabled:
    case DoubleTapKey::Command:
      clear_tap();
      clear_press();
      // While off, the held keys are dropped too; a switch from one modifier to another keeps
      // them, since those keys may still be down.
      held_ = 0;
      configured_side_ = side_code;
      configured_modifier_ = 0;
      return;
  }
  // Configuring the same values again leaves a started tap alone.
  if (modifier != configured_modifier_ || side_code != configured_side_) {
    configured_modifier_ = modifier;
    configured_side_ = side_code;
    clear_tap();
    clear_press();
  }
}

void DoubleTapDetector::reset() {
  const std::lock_guard lock(mutex_);
  clear_tap();
  clear_press();
}

void DoubleTapDetector::forget_keys() {
  const std::lock_guard lock(mutex_);
  clear_tap();
  clear_press();
  held_ = 0;
}

bool DoubleTapDetector::observe(std::optional<ModifierKey> key, bool press, std::uint64_t t_ms,
                                bool blocked) {
  const std::lock_guard lock(mutex_);
  bool fire = false;
  if (!key) {
    if (press) {
      clear_tap();
      clear_press();
    }
  } else {
    const auto side = static_cast<std::uint8_t>(key->side);
    // Two bits per modifier, left before right: left Ctrl is bit 0, left Shift bit 2, right Alt (3
    // - 1) * 2 + (2 - 1) = bit 5.
    const auto bit = static_cast<std::uint8_t>(
        1u << ((static_cast<unsigned>(key->modifier) - 1) * 2 + (side - 1)));
    if (press) {
      if ((held_ & bit) == 0) {  // not an auto-repeat
        // Read before the key's own bit is added, or each press would seem to have company.
        const bool other_held = held_ != 0;
        held_ |= bit;
        if (other_held || static_cast<std::uint8_t>(key->modifier) != configured_modifier_ ||
            (configured_side_ != 0 && configured_side_ != side)) {
          clear_tap();
          clear_press();
        } else {
          // The order test comes first because the times are unsigned: an earlier t_ms would wrap
          // to a huge difference. Released at 50, a press at 350 still completes and one at 351
          // starts over.
          const bool completes = tap_side_ == side && tap_modifier_ == key->modifier &&
                                 t_ms >= tap_release_ms_ && t_ms - tap_release_ms_ <= kMaxMs;
          press_ms_ = t_ms;
          press_side_ = key->side;
          press_modifier_ = key->modifier;
          press_state_ = completes ? 1 : 0;
          // The tap is used up here, whether or not it matched; from now on press_state_ carries
          // the outcome.
          clear_tap();
        }
      }
    } else {
      held_ &= static_cast<std::uint8_t>(~bit);
      // A release counts only for the press that is being tracked; one whose press was rejected
      // just clears its held bit.
      if (press_state_ != kNoPress && press_side_ == key->side &&
          press_modifier_ == key->modifier) {
        const std::uint8_t state = press_state_;
        clear_press();
        if (t_ms < press_ms_ || t_ms - press_ms_ > kMaxMs) {
          clear_tap();
        } else if (state == 1) {
          // Firing leaves no tap behind, so a third tap begins a new pair.
          clear_tap();
          fire = true;
        } else {
          tap_side_ = side;
          tap_modifier_ = key->modifier;
          tap_release_ms_ = t_ms;
        }
      }
    }
  }
  // Checked last, so that held_ stays true to the keyboard even during a blocked moment.
  if (blocked) {
    clear_tap();
    clear_press();
    return false;
  }
  return fire;
}

DoubleTapDetector& double_tap_detector() {
  static DoubleTapDetector detector;
  return detector;
}

bool trigger_hook_wanted(const core::settings::Shortcuts& shortcuts) {
  using core::settings::DoubleTapKey;
  switch (shortcuts.double_tap.key) {
    case DoubleTapKey::Control:
    case DoubleTapKey::Shift:
    case DoubleTapKey::Alt:
      return true;
    case DoubleTapKey::Disabled:
    case DoubleTapKey::Command:
      break;
  }
  return shortcuts.win_v;
}

void triggers_set_suspended(bool suspended) {
  // Both directions reset the detector, so half a double tap cannot carry over into the recording
  // or out of it.
  trigger_flags().double_tap_suspended = suspended;
  double_tap_detector().reset();
}

std::vector<KeyStep> chord_steps(const KeyChord& chord) {
  namespace mod = core::settings::modifier;
  std::vector<KeyStep> steps;
  const std::uint8_t bits[] = {mod::kControl, mod::kShift, mod::kAlt, mod::kSuper};
  for (const std::uint8_t bit : bits) {
    if (chord.modifiers & bit) steps.push_back({std::nullopt, bit, true});
  }
  steps.push_back({chord.key, 0, true});
  steps.push_back({chord.key, 0, false});
  // The modifiers come up in reverse order: Ctrl+Shift+V gives Ctrl down, Shift down, V down, V
  // up, Shift up, Ctrl up.
  for (auto bit = std::rbegin(bits); bit != std::rend(bits); ++bit) {
    if (chord.modifiers & *bit) steps.push_back({std::nullopt, *bit, false});
  }
  return steps;
}

std::uint64_t monotonic_ms() {
  static const auto start = std::chrono::steady_clock::now();
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - start)
                                        .count());
}

bool input_blocked(const Error& error) {
  const auto& chain = error.chain();
  // The whole chain is searched, so the message is still found after callers have wrapped the
  // error in their own.
  return std::find(chain.begin(), chain.end(), kInputBlocked) != chain.end();
}

}  // namespace sv::os
