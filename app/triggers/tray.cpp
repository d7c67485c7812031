/*
 * Draws the tray's picture, builds its menu and carries out its commands; the platform's icon
 * calls in here for all three. Each menu entry pairs a fixed id with a translated label, and the
 * Qt menu keeps the id as the object name, so a choice can be matched to its command whatever the
 * language. Commands end in the quit callback, a host request or a panel command.
 */
#include "app/triggers/tray.h"

#include <QAction>
#include <QMenu>
#include <QPainter>

#include "app/commands/panel_commands.h"
#include "app/i18n/i18n.h"
#include "app/platform/host_requests.h"
#include "core/log/log.h"
#include "ui/icon.h"
#include "ui/icon_name.h"

namespace sv::app::triggers {
namespace {

QString label(bool english, std::string_view key) {
  const auto language = english ? core::InterfaceLanguage::EnUS : core::InterfaceLanguage::ZhCN;
  // A key that the lookup does not find becomes its own label, so the item still shows some text.
  const std::string text = i18n::i18n_lookup(language, key).value_or(std::string(key));
  return QString::fromStdString(text);
}

}  // namespace

// The clipboard drawing on a rounded accent square.
QImage tray_icon_image(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds uninitialised pixels; without the fill the corners outside the rounded
  // square would show them.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0x25, 0x63, 0xeb));
  painter.drawRoundedRect(QRectF(0, 0, size, size), size * 0.22, size * 0.22);
  // At size 32 the mark is 24 pixels wide and drawn from 4, which leaves a margin of 4 on both
  // sides.
  const int inner = size * 3 / 4;
  const QImage mark =
      ui::render_icon(ui::icon_asset_path(ui::IconName::ClipboardType), inner, Qt::white);
  painter.drawImage((size - inner) / 2, (size - inner) / 2, mark);
  painter.end();
  return image;
}

std::vector<TrayMenuEntry> tray_menu_entries(bool english) {
  return {{os::kTrayPreferenceId, label(english, "common:tray.preference")},
          {os::kTrayExitId, label(english, "common:tray.exit")}};
}

std::unique_ptr<QMenu> build_tray_menu(bool english) {
  auto menu = std::make_unique<QMenu>();
  for (const TrayMenuEntry& entry : tray_menu_entries(english)) {
    QAction* action = menu->addAction(entry.label);
    action->setObjectName(QString::fromLatin1(entry.id));
  }
  return menu;
}

void run_tray_command(os::TrayCommand command, const TrayActions& actions) {
  using platform::host_request_kind::OpenPreferences;
  switch (command) {
    case os::TrayCommand::Exit:
      if (actions.quit) actions.quit();
      return;
    case os::TrayCommand::Preference:
      platform::host_request(OpenPreferences{platform::HostRequestSource::TrayMenu}, {});
      return;
    case os::TrayCommand::Click: {
      // Without a callback or a snapshot the click goes on to show the panel.
      const auto settings = actions.settings ? actions.settings() : std::nullopt;
      if (settings && settings->general.tray_click == core::settings::TrayClickAction::Preference) {
        platform::host_request(OpenPreferences{platform::HostRequestSource::TrayClick}, {});
        return;
      }
      panel::send_panel_command(
          panel::command::Show{panel::PanelTrigger::with_instant_now(panel::TriggerSource::Tray)});
      return;
    }
  }
}

}  // namespace sv::app::triggers
