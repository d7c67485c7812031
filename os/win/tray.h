#pragma once

// The tray service on Win32: a hidden window of the calling (UI) thread
// that owns the notification-area icon (Shell_NotifyIconW, version 4) and
// the native popup menu attached to it. Each mouse message of the icon is
// published on the icon-event queue; a right click (or the keyboard's
// context-menu key) opens the menu, and each chosen item is published with
// its menu id on the menu-event queue. The queues close when the service
// goes; "tray-bridge" and "tray-menu-bridge" (os/tray.h) read them.

#include <windows.h>
// Its notification-area calls.
#include <shellapi.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/error.h"
#include "os/tray.h"

namespace sv::os::win {

struct TrayMenuItem {
  std::string id;     // what the menu events carry ("tray::exit")
  std::string label;  // UTF-8
};

// The icon event of a mouse message of the icon's callback (the low word
// of its lParam under version 4); nothing for the other messages.
[[nodiscard]] std::optional<TrayIconEvent> tray_icon_event_of(UINT message);

// A Windows icon from 32-bit RGBA pixels (rows top down).
[[nodiscard]] Result<HICON> icon_from_rgba(std::int32_t width, std::int32_t height,
                                           std::span<const std::uint8_t> rgba);

class TrayService {
 public:
  // The message the icon calls back with.
  static constexpr UINT kCallbackMessage = WM_APP + 0x54;
  // The icon's identifier under its window.
  static constexpr UINT kIconId = 1;

  struct Spec {
    std::string tooltip;
    HICON icon = nullptr;  // owned by the caller
    std::vector<TrayMenuItem> menu;
    bool visible = true;
  };
  // Creates the window, the menu and the icon. Fails when Windows refuses
  // the icon.
  static Result<std::unique_ptr<TrayService>> create(const Spec& spec);
  // Removes the icon, destroys the window and the menu, closes the queues.
  ~TrayService();
  TrayService(const TrayService&) = delete;
  TrayService& operator=(const TrayService&) = delete;

  // A new menu; the old one is dropped. On failure the old one stays.
  Result<void> set_menu(std::span<const TrayMenuItem> items);
  // Shows or hides the icon (NIS_HIDDEN).
  Result<void> set_visible(bool visible);

  [[nodiscard]] HWND window() const { return window_; }
  [[nodiscard]] HMENU menu() const { return menu_; }
  // Shared with the bridge threads, which may still read them after the
  // service is gone.
  [[nodiscard]] std::shared_ptr<TrayEventQueue<TrayIconEvent>> icon_events() const {
    return icon_events_;
  }
  [[nodiscard]] std::shared_ptr<TrayEventQueue<std::string>> menu_events() const {
    return menu_events_;
  }

 private:
  TrayService() = default;
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM w, LPARAM l);
  LRESULT handle(UINT message, WPARAM w, LPARAM l);
  void show_menu();
  [[nodiscard]] NOTIFYICONDATAW icon_data() const;

  HWND window_ = nullptr;
  HMENU menu_ = nullptr;
  std::vector<std::string> menu_ids_;  // by command id - 1
  std::wstring tooltip_;
  HICON icon_ = nullptr;
  bool added_ = false;
  bool version_4_ = false;
  std::shared_ptr<TrayEventQueue<TrayIconEvent>> icon_events_ =
      std::make_shared<TrayEventQueue<TrayIconEvent>>();
  std::shared_ptr<TrayEventQueue<std::string>> menu_events_ =
      std::make_shared<TrayEventQueue<std::string>>();
};

}  // namespace sv::os::win
