#pragma once

// The tray icon and its menu on the UI thread: the `Tray` global with the
// icon, the two-item menu in the settings' language, and what the tray's
// commands do. The icon is the platform's: a QSystemTrayIcon, which Qt
// publishes as a StatusNotifierItem over D-Bus, on Linux (tray_qt.cpp);
// os::win::TrayService with its two bridge threads on Windows
// (tray_win.cpp).

#include <QImage>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/settings/settings.h"
#include "os/tray.h"

class QMenu;

namespace sv::app::triggers {

inline constexpr std::string_view kTrayTarget = "Skelvoran::platform::tray";

struct TrayMenuEntry {
  std::string_view id;
  QString label;
};
// The menu's items in order: "tray::preference" and "tray::exit",
// labelled in English or in Chinese.
[[nodiscard]] std::vector<TrayMenuEntry> tray_menu_entries(bool english);
// The menu as a Qt menu, each action's object name its id.
[[nodiscard]] std::unique_ptr<QMenu> build_tray_menu(bool english);

// The program's mark at `size` pixels square.
[[nodiscard]] QImage tray_icon_image(int size);

// What the tray's commands reach.
struct TrayActions {
  // The platform's quit, which runs the quit hooks.
  std::function<void()> quit;
  // A settings snapshot; nothing without a running core.
  std::function<std::optional<core::settings::Settings>()> settings;
};

// One command on the UI thread: the exit quits, the preference item opens
// the preferences (source TrayMenu), a click shows the panel (source
// "tray") or, with `general.trayClick` preference, opens the preferences
// (source TrayClick).
void run_tray_command(os::TrayCommand command, const TrayActions& actions);

class Tray final : public QObject {
  Q_OBJECT

 public:
  Tray(bool english, bool visible, TrayActions actions, QObject* parent = nullptr);
  ~Tray() override;

  // A new menu in the language; the old one is dropped.
  void set_menu(bool english);
  void set_visible(bool visible);
  // Takes the icon out of the notification area for good; later calls do
  // nothing.
  void remove();
  [[nodiscard]] bool present() const { return icon_ != nullptr; }
#ifndef _WIN32
  // The Qt menu the icon shows.
  [[nodiscard]] QMenu* menu() const;
#endif

 private:
  // The platform's icon with its menu; nothing once removed.
  struct Icon;
  TrayActions actions_;
  std::unique_ptr<Icon> icon_;
};

}  // namespace sv::app::triggers
