/*
 * Turns key events from the service's own X connection into hotkey events, with the chord itself
 * as identity: the caller's id is ignored, and next() derives one from the grabbed chord.
 */
#include "os/x11/hotkey_service.h"

namespace sv::os::x11 {

Result<std::unique_ptr<X11HotkeyService>> X11HotkeyService::open(const std::string& display_name) {
  SV_TRY(auto connection, Connection::open(display_name));
  return std::unique_ptr<X11HotkeyService>(new X11HotkeyService(std::move(connection)));
}

X11HotkeyService::X11HotkeyService(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)), grabs_(*connection_) {}

X11HotkeyService::~X11HotkeyService() = default;

Result<void> X11HotkeyService::register_hotkey(const KeyChord& hotkey, std::uint32_t) {
  return grabs_.grab(hotkey);
}

Result<void> X11HotkeyService::unregister_hotkey(const KeyChord& hotkey, std::uint32_t) {
  grabs_.ungrab(hotkey);
  return {};
}

std::optional<HotkeyEvent> X11HotkeyService::next() {
  while (EventPtr event = pump_.next(*connection_)) {
    const std::uint8_t type = event_type(*event);
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) continue;
    // xcb declares the release event as the same struct as the press, so one cast serves both.
    const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event.get());
    // A key and modifier state that match no held grab are skipped, and the loop goes on.
    if (const auto chord = grabs_.grabbed(key->detail, key->state)) {
      return HotkeyEvent{hotkey_id(*chord), type == XCB_KEY_PRESS};
    }
  }
  return std::nullopt;
}

}  // namespace sv::os::x11
