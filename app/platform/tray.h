#pragma once

// The tray icon and its menu on the UI thread: the `Tray` global with the
// icon (a QSystemTrayIcon, which Qt publishes as a StatusNotifierItem over
// D-Bus on Linux desktops), the two-item menu in the settings' language,
// and what the tray's commands do.

#include <QObject>
#include <functional>
#include <memory>
#include <optional>

#include "core/settings/settings.h"
#include "os/tray.h"

class QMenu;
class QSystemTrayIcon;

namespace sv::app::platform {

inline constexpr std::string_view kTrayTarget = "Skelvoran::platform::tray";

// The menu: "tray::preference" and "tray::exit" (each action's object
// name), labelled in English or in Chinese.
[[nodiscard]] std::unique_ptr<QMenu> build_tray_menu(bool english);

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
  [[nodiscard]] QMenu* menu() const { return menu_.get(); }

 private:
  TrayActions actions_;
  std::unique_ptr<QMenu> menu_;
  std::unique_ptr<QSystemTrayIcon> icon_;
};

}  // namespace sv::app::platform
