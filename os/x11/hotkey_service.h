#pragma once

// Global hotkeys on X11: each hotkey is a passive grab of its chord (with
// the NumLock and CapsLock variants) on a connection of the service's own;
// another client's grab of the same chord (BadAccess) makes the
// registration fail as "in use". The "hotkey-bridge" thread takes the
// service's events with next(): one press and one release per grabbed
// chord typed.

#include <memory>
#include <string>

#include "os/hotkeys.h"
#include "os/x11/key_grabs.h"

namespace sv::os::x11 {

class X11HotkeyService final : public HotkeyService {
 public:
  // Connects to `display_name`, or to $DISPLAY when it is empty.
  static Result<std::unique_ptr<X11HotkeyService>> open(const std::string& display_name = {});
  ~X11HotkeyService() override;

  Result<void> register_hotkey(const KeyChord& hotkey, std::uint32_t id) override;
  Result<void> unregister_hotkey(const KeyChord& hotkey, std::uint32_t id) override;
  std::optional<HotkeyEvent> next() override;

  void close() override { pump_.stop(); }
  // Super+V is an ordinary hotkey on X11.
  [[nodiscard]] bool win_v_is_hotkey() const override { return true; }

 private:
  explicit X11HotkeyService(std::unique_ptr<Connection> connection);

  std::unique_ptr<Connection> connection_;
  KeyGrabs grabs_;
  EventPump pump_;
};

}  // namespace sv::os::x11
