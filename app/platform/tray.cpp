/*
 * Shows the tray icon and turns clicks and menu choices into commands. Both routes end in
 * run_tray_command: an activation is first translated into a TrayIconEvent, while a menu item is
 * recognised by its object name. The Tray owns the icon and the menu, and a null icon_ marks it as
 * removed, after which set_menu and set_visible do nothing.
 */
#include "app/platform/tray.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>

#include "app/clipboard/panel_commands.h"
#include "app/i18n/i18n.h"
#include "app/platform/host_requests.h"
#include "core/log/log.h"
#include "ui/icon.h"
#include "ui/icon_name.h"

namespace sv::app::platform {
namespace {

QString label(bool english, std::string_view key) {
  const auto language = english ? core::InterfaceLanguage::EnUS : core::InterfaceLanguage::ZhCN;
  // A key without a text shows as the key itself, so a menu item is never blank for lack of a
  // translation.
  const std::string text = i18n::i18n_lookup(language, key).value_or(std::string(key));
  return QString::fromStdString(text);
}

// The program's mark: the clipboard drawing on a rounded accent square, at
// the sizes a notification area asks for.
QIcon tray_icon_image() {
  QIcon icon;
  for (const int size : {16, 24, 32, 48, 64, 256}) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x25, 0x63, 0xeb));
    painter.drawRoundedRect(QRectF(0, 0, size, size), size * 0.22, size * 0.22);
    // The mark takes three quarters of the square and is centred: at size 16 it is 12 pixels wide
    // with a margin of 2.
    const int inner = size * 3 / 4;
    const QImage mark =
        ui::render_icon(ui::icon_asset_path(ui::IconName::ClipboardType), inner, Qt::white);
    painter.drawImage((size - inner) / 2, (size - inner) / 2, mark);
    // Painting has to be finished before the image is turned into a pixmap.
    painter.end();
    icon.addPixmap(QPixmap::fromImage(image));
  }
  return icon;
}

}  // namespace

std::unique_ptr<QMenu> build_tray_menu(bool english) {
  auto menu = std::make_unique<QMenu>();
  QAction* preference = menu->addAction(label(english, "common:tray.preference"));
  // The object name is what set_menu later maps back to a command, so it stays the same in both
  // languages.
  preference->setObjectName(QString::fromLatin1(os::kTrayPreferenceId));
  QAction* exit = menu->addAction(label(english, "common:tray.exit"));
  exit->setObjectName(QString::fromLatin1(os::kTrayExitId));
  return menu;
}

void run_tray_command(os::TrayCommand command, const TrayActions& actions) {
  using host_request_kind::OpenPreferences;
  switch (command) {
    case os::TrayCommand::Exit:
      if (actions.quit) actions.quit();
      return;
    case os::TrayCommand::Preference:
      host_request(OpenPreferences{HostRequestSource::TrayMenu}, {});
      return;
    case os::TrayCommand::Click: {
      // Without a settings callback or a snapshot the click falls through to showing the panel.
      const auto settings = actions.settings ? actions.settings() : std::nullopt;
      if (settings && settings->general.tray_click == core::settings::TrayClickAction::Preference) {
        host_request(OpenPreferences{HostRequestSource::TrayClick}, {});
        return;
      }
      panel::send_panel_command(
          panel::command::Show{panel::PanelTrigger::with_instant_now(panel::TriggerSource::Tray)});
      return;
    }
  }
}

Tray::Tray(bool english, bool visible, TrayActions actions, QObject* parent)
    : QObject(parent),
      actions_(std::move(actions)),
      icon_(std::make_unique<QSystemTrayIcon>(tray_icon_image())) {
  icon_->setToolTip(QString::fromLatin1(os::kTrayTooltip));
  set_menu(english);
  QObject::connect(icon_.get(), &QSystemTrayIcon::activated, this,
                   [this](QSystemTrayIcon::ActivationReason reason) {
                     // A plain Trigger leaves the event at its default values; the other reasons
                     // change one field each.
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
                     // Not every event has to stand for a command; those without one are ignored.
                     if (const auto command = os::tray_command_of(event)) {
                       run_tray_command(*command, actions_);
                     }
                   });
  // Shown last, so the icon appears with its tooltip, menu and handler already in place.
  icon_->setVisible(visible);
}

Tray::~Tray() { remove(); }

void Tray::set_menu(bool english) {
  if (!icon_) return;
  auto menu = build_tray_menu(english);
  // A choice runs once the menu's own event is over: the exit's quit hooks
  // delete the menu, whose mouse-release handler is still running while
  // `triggered` is emitted.
  for (QAction* action : menu->actions()) {
    // With `this` as the context, Qt drops a queued choice if the Tray is destroyed first. The id
    // is copied into the handler because the action may be gone by the time it runs.
    QObject::connect(
        action, &QAction::triggered, this,
        [this, id = action->objectName()] {
          if (const auto command = os::tray_command_of_menu_id(id.toStdString())) {
            run_tray_command(*command, actions_);
          }
        },
        Qt::QueuedConnection);
  }
  // The icon does not own its menu, so it is given the new one before the assignment below deletes
  // the old one.
  icon_->setContextMenu(menu.get());
  menu_ = std::move(menu);
}

void Tray::set_visible(bool visible) {
  if (icon_) icon_->setVisible(visible);
}

// Can be called repeatedly, as the destructor does after an explicit removal. The icon goes before
// the menu it points to.
void Tray::remove() {
  if (!icon_) return;
  icon_->hide();
  icon_.reset();
  menu_.reset();
}

}  // namespace sv::app::platform
