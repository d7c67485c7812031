// The tray icon on Linux: a QSystemTrayIcon with a Qt menu, delivering its
// clicks and choices on the UI thread.

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

#include "app/triggers/tray.h"

namespace sv::app::triggers {
namespace {

// The mark at the sizes a notification area asks for.
QIcon tray_icon() {
  QIcon icon;
  for (const int size : {16, 24, 32, 48, 64, 256}) {
    icon.addPixmap(QPixmap::fromImage(tray_icon_image(size)));
  }
  return icon;
}

}  // namespace

// The icon goes before its menu.
struct Tray::Icon {
  std::unique_ptr<QMenu> menu;
  QSystemTrayIcon icon{tray_icon()};
};

Tray::Tray(bool english, bool visible, TrayActions actions, QObject* parent)
    : QObject(parent), actions_(std::move(actions)), icon_(std::make_unique<Icon>()) {
  QSystemTrayIcon& icon = icon_->icon;
  icon.setToolTip(QString::fromLatin1(os::kTrayTooltip));
  set_menu(english);
  QObject::connect(&icon, &QSystemTrayIcon::activated, this,
                   [this](QSystemTrayIcon::ActivationReason reason) {
                     os::TrayIconEvent event;
                     switch (reason) {
                       case QSystemTrayIcon::Trigger:
                         break;
                       case QSystemTrayIcon::DoubleClick:
                         event.kind = os::TrayIconEventKind::DoubleClick;
                         break;
                       case QSystemTrayIcon::MiddleClick:
                         event.button = os::TrayButton::Middle;
                         break;
                       case QSystemTrayIcon::Context:
                       case QSystemTrayIcon::Unknown:
                         event.button = os::TrayButton::Right;
                         break;
                     }
                     if (const auto command = os::tray_command_of(event)) {
                       run_tray_command(*command, actions_);
                     }
                   });
  icon.setVisible(visible);
}

Tray::~Tray() { remove(); }

QMenu* Tray::menu() const { return icon_ ? icon_->menu.get() : nullptr; }

void Tray::set_menu(bool english) {
  if (!icon_) return;
  auto menu = build_tray_menu(english);
  // A choice runs once the menu's own event is over: the exit's quit hooks
  // delete the menu, whose mouse-release handler is still running while
  // `triggered` is emitted.
  for (QAction* action : menu->actions()) {
    QObject::connect(
        action, &QAction::triggered, this,
        [this, id = action->objectName()] {
          if (const auto command = os::tray_command_of_menu_id(id.toStdString())) {
            run_tray_command(*command, actions_);
          }
        },
        Qt::QueuedConnection);
  }
  icon_->icon.setContextMenu(menu.get());
  icon_->menu = std::move(menu);
}

void Tray::set_visible(bool visible) {
  if (icon_) icon_->icon.setVisible(visible);
}

void Tray::remove() {
  if (!icon_) return;
  icon_->icon.hide();
  icon_.reset();
}

}  // namespace sv::app::triggers
