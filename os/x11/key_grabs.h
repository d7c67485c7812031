#pragma once

// Passive key grabs on the root window: how the X11 backend takes key
// chords from every other client. A grabbed chord's presses and releases
// come to the grabbing connection and not to the focused window, which
// keeps the focus. Each chord is grabbed with every combination of the
// NumLock and CapsLock modifiers, so that the lock state does not matter.

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "core/error.h"
#include "core/settings/key_chord.h"
#include "os/x11/connection.h"

namespace sv::os::x11 {

using core::settings::Key;
using core::settings::KeyChord;

// The X keysym of a key (US layout).
[[nodiscard]] std::uint32_t keysym_for(Key key);

class KeyGrabs {
 public:
  explicit KeyGrabs(Connection& connection);
  ~KeyGrabs();
  KeyGrabs(const KeyGrabs&) = delete;
  KeyGrabs& operator=(const KeyGrabs&) = delete;

  // Grabs a chord. BadAccess (another client holds it) is the error
  // kHotkeyInUse of os/hotkeys.h; a key without a keycode on this keyboard
  // fails too. Nothing stays grabbed after a failure.
  Result<void> grab(const KeyChord& chord);
  // Grabs each chord as grab() does, with one wait for the server for all
  // of them; the answers in the chords' order.
  std::vector<Result<void>> grab_each(std::span<const KeyChord> chords);
  void ungrab(const KeyChord& chord);
  void ungrab_all();

  // The grabbed chord that a key event of this keycode and modifier state
  // stands for.
  [[nodiscard]] std::optional<KeyChord> grabbed(xcb_keycode_t keycode, std::uint16_t state) const;
  // The key of a keycode, grabbed or not.
  [[nodiscard]] std::optional<Key> key_of(xcb_keycode_t keycode) const;
  // The keysym of a keycode (its first level).
  [[nodiscard]] std::uint32_t keysym_of(xcb_keycode_t keycode) const;
  // The chord of a keycode and state, grabbed or not.
  [[nodiscard]] std::optional<KeyChord> chord_of(xcb_keycode_t keycode, std::uint16_t state) const;

 private:
  [[nodiscard]] std::vector<xcb_keycode_t> keycodes(Key key) const;
  [[nodiscard]] std::uint16_t chord_mask(const KeyChord& chord) const;
  [[nodiscard]] std::vector<std::uint16_t> lock_variants() const;

  Connection& connection_;
  xcb_key_symbols_t* symbols_;
  std::uint16_t num_lock_mask_ = 0;
  mutable std::mutex mutex_;
  std::map<KeyChord, std::vector<xcb_keycode_t>> grabbed_;
};

// Waits for the events of a connection until stop() is called from any
// thread.
class EventPump {
 public:
  EventPump();
  ~EventPump();
  EventPump(const EventPump&) = delete;
  EventPump& operator=(const EventPump&) = delete;

  // The next event; nothing once stopped or when the connection broke.
  // `timeout_ms` >= 0 also answers nothing (with timed_out set) after that
  // long without an event.
  EventPtr next(Connection& connection, int timeout_ms = -1, bool* timed_out = nullptr);
  // Wakes next() without stopping it; it answers nothing with `woken` set.
  void wake();
  void stop();
  [[nodiscard]] bool stopped() const { return stopped_; }
  // True once after wake().
  bool take_woken();

 private:
  int fds_[2] = {-1, -1};
  std::atomic<bool> stopped_{false};
  std::atomic<bool> woken_{false};
};

}  // namespace sv::os::x11
