#pragma once

// The extensions page: one card per optional extension ("ocr", "wetype";
// the recognition engines have none, the "ocr" card picks them), each with
// its title, a badge (the installed version, else the download size), the
// Install button or the switch with Uninstall, a status row (download
// progress, installing, the failure with Retry, or "temporarily
// unavailable") and, while open, its body: the WeType section for an active
// "wetype", otherwise what the extension does, how and what it keeps
// private.
//
// The states come from the updater's extension service; the page only shows
// them and sends it commands (app/update/extensions.h). Without an
// updater the cards show what the core's registry has installed, and every
// action answers "Temporarily unavailable. Please try again later."

#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/update/extensions.h"
#include "ui/one_shot.h"
#include "updater/extensions/service.h"

class QLabel;
class QVBoxLayout;

namespace sv::ui {
class Button;
class Icon;
class Switch;
class Tag;
}  // namespace sv::ui

namespace sv::app::preferences::view {

class Preferences;
class SettingLabelBlock;
class SettingSectionBox;

namespace extensions {

using ExtensionEntry = sv::updater::extensions::ExtensionSnapshot;
using update::ExtensionCommand;

// Where the page reads the extension states and sends its commands; the
// running program's is the updater (extension_updater_host).
struct ExtensionHost {
  // Whether the updater's extension service exists.
  std::function<bool()> available;
  // The updater's states.
  std::function<std::vector<ExtensionEntry>()> states;
  // Hands a command to the updater (see extension_command_task).
  std::function<void(std::string id, ExtensionCommand command,
                     std::optional<ui::OneShot<bool>::Receiver> confirmation, QObject* issuer,
                     update::ExtensionCommandFailure on_failure)>
      send;
};

[[nodiscard]] ExtensionHost extension_updater_host();

// The states the page shows: the updater's; without an updater "ocr" and
// "wetype" idle and uncatalogued as the core's registry has them installed,
// or "ocr" alone without a core.
[[nodiscard]] std::vector<ExtensionEntry> extensions_page_states(const Preferences& view);

// Whether the extension downloads or installs; whether it is installed and
// switched on.
[[nodiscard]] bool extension_busy(const ExtensionEntry& entry);
[[nodiscard]] bool extension_active(const ExtensionEntry& entry);

// The status line: "Downloading {{percent}}%" (the fraction, 0 without one,
// clamped to 0..1, rounded), "Installing…", the failure's own message, or
// for an idle extension neither installed nor offered "Temporarily
// unavailable. Please try again later."; none otherwise.
[[nodiscard]] std::optional<std::string> extension_status_text(const ExtensionEntry& entry);
// The badge: the installed version, else the catalogue's download size,
// else none.
[[nodiscard]] std::optional<std::string> extension_badge_text(const ExtensionEntry& entry);

// Runs one command: without an updater the toast "Temporarily unavailable.
// Please try again later."; an install of "wetype" and every Remove ask
// first, and a declined or closed question runs nothing.
void run_extension_action(Preferences& view, const std::string& id, ExtensionCommand command);
// The catalogue refresh on entering the page; silent without an updater,
// its failure shown only by the states.
void refresh_extension_catalog(Preferences& view);
// Install opens the card first.
void extension_button_clicked(Preferences& view, const std::string& id, ExtensionCommand command);
void extension_enabled_changed(Preferences& view, const std::string& id, bool on);

// "What it does", "How it works", "Privacy", each over the extension's text.
[[nodiscard]] QWidget* extension_details(std::string_view id, QWidget* parent = nullptr);

class ExtensionCard;

// The card list in the extensions page's host. It reads the states anew on
// every refresh: a change the updater tells of, a core event of the
// extensions, an opened or closed card.
class ExtensionCardList final : public QWidget {
  Q_OBJECT

 public:
  explicit ExtensionCardList(Preferences& view, QWidget* parent = nullptr);
  ~ExtensionCardList() override;

  void refresh();
  // The texts follow the language and the theme.
  void retranslate();

 private:
  Preferences& view_;
  QVBoxLayout* column_;
  std::map<std::string, ExtensionCard*, std::less<>> cards_;
};

// Fills the extensions page's host with the card list.
void extensions_page_fill(Preferences& view, QWidget* host);

}  // namespace extensions
}  // namespace sv::app::preferences::view
