/*
 * Builds the LAN sync section of the preferences and runs the actions behind its buttons. The
 * settings box is made once and updated in place, while the status part below it is torn down and
 * drawn anew from the view's stored status. Core events lead to lan_status_reload, whose result
 * goes into the view; the view's status signal then brings the section back to render_status.
 * Dialog actions run in two stages: one function opens the dialog, and a task function waits for
 * the answer, starts the core operation and reports the result as a toast. The two input fields,
 * the status and the code's hidden flag belong to the view, not to the section.
 */
#include "app/preferences/view/sync/sync.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <utility>

#include "app/bridge/ui_task.h"
#include "app/i18n/i18n.h"
#include "app/preferences/settings_values.h"
#include "app/preferences/view/controls/dialog_bodies.h"
#include "app/preferences/view/preferences_view.h"
#include "app/preferences/view/controls/rows.h"
#include "app/preferences/view/view_text.h"
#include "core/log/log.h"
#include "core/root/core_root.h"
#include "core/settings/validate.h"
#include "core/sync/device_actions.h"
#include "core/text/utf8.h"
#include "ui/button.h"
#include "ui/component_strings.h"
#include "ui/dialog.h"
#include "ui/input_state.h"
#include "ui/number_input.h"
#include "ui/overlay.h"
#include "ui/text_input.h"
#include "ui/theme.h"
#include "ui/toggle.h"

namespace sv::app::preferences::view::sync {
namespace {

using core::sync::LanSyncStatus;
using core::sync::NearbyUnpairedDevice;
using core::sync::PairedDeviceStatus;

constexpr std::string_view kSeparator = " · ";
// A fixed number of dots, so the mask does not follow the length of the code.
constexpr std::string_view kMaskedCode = "••••••";
constexpr std::string_view kDeviceNameKey = "sync.lan.deviceName";
constexpr std::string_view kMaxImageKey = "sync.lan.maxImageMb";
// Bounds of the image size field in megabytes; lan_max_image_input_commit pulls typed values into
// them.
constexpr std::uint64_t kMaxImageMin = 1;
constexpr std::uint64_t kMaxImageMax = 100;
constexpr float kInputWidthRems = 12.0F;

// The setting rows in order: key, whether a description shows.
struct SettingRowText {
  std::string_view key;
  bool described;
};
// build_settings_box pairs these rows by index with its list of controls, so a row added or moved
// here needs the same change there. Row 0 also supplies the label of the main switch.
constexpr SettingRowText kSettingRows[] = {
    {"sync.lan.enabled", true}, {"sync.lan.deviceName", true},     {"sync.lan.text", false},
    {"sync.lan.image", false},  {"sync.lan.writeClipboard", true}, {"sync.lan.maxImageMb", true},
};
// Same order as the flags in refresh() and as the switches among the setting rows.
constexpr std::string_view kContentSwitchKeys[] = {"sync.lan.text", "sync.lan.image",
                                                   "sync.lan.writeClipboard"};

// "sync.lan.text" is looked up as "preferences:schema.settings.sync.lan.text.title".
QString setting_title(std::string_view key) {
  return tr_key("preferences:schema.settings." + std::string(key) + ".title");
}
QString setting_description(std::string_view key) {
  return tr_key("preferences:schema.settings." + std::string(key) + ".description");
}

QString tr_name(std::string_view key, std::string_view name) {
  const std::vector<i18n::TranslationArg> args{{"name", std::string(name)}};
  return qs(i18n::i18n_text_args(key, args));
}

void lan_toast(const QWidget& view, ui::ToastKind kind, const QString& text) {
  ui::overlays(ui::Toast(kind, text), &view);
}

ui::Button* small_button(const QString& id, const QString& label, ui::ButtonVariant variant) {
  auto* button = new ui::Button(id, label);
  button->set_variant(variant);
  button->set_size(ui::ButtonSize::Small);
  button->set_accessible_label(label);
  return button;
}

QLabel* small_line(const QString& text, const QColor& color, QWidget* parent) {
  QLabel* label = wrapping_label(ui::TextSize::Small, parent);
  label->setText(text);
  set_color(label, QPalette::WindowText, color);
  return label;
}

// A one-line text row inside a box (the status message and empty lists).
SettingSectionBox* message_row(const QString& text, const QString& id) {
  SettingSectionBox* row = setting_text_row(true, text, ui::theme_palette().secondary);
  row->setObjectName(id);
  return row;
}

}  // namespace

std::string lan_address_text(std::string_view address, std::uint16_t port) {
  // A colon without a bracket is taken for a bare IPv6 address. It needs brackets because its own
  // colons would otherwise run into the one before the port; a text that already has a bracket
  // just gets the port.
  const bool ipv6 =
      address.find(':') != std::string_view::npos && address.find('[') == std::string_view::npos;
  if (ipv6) return "[" + std::string(address) + "]:" + std::to_string(port);
  return std::string(address) + ":" + std::to_string(port);
}

// A missing port is shown as kDefaultLanPort. An empty list gives an empty text, which render_full
// replaces with its "no address" text.
std::string lan_addresses_text(const std::vector<std::string>& addresses,
                               std::optional<std::uint16_t> port) {
  std::string text;
  for (const std::string& address : addresses) {
    if (!text.empty()) text += kSeparator;
    text += lan_address_text(address, port.value_or(kDefaultLanPort));
  }
  return text;
}

// Without a default label, compilers can warn when a platform is added and not handled here.
std::string_view lan_platform_label(core::db::Platform platform) {
  switch (platform) {
    case core::db::Platform::Macos:
      return "macOS";
    case core::db::Platform::Linux:
      return "Linux";
    case core::db::Platform::Windows:
      break;
  }
  return "Windows";
}

std::string paired_device_description(const PairedDeviceStatus& device) {
  const std::string offline = i18n::i18n_text("preferences:lanSync.devices.offline");
  // The offline text has two uses: it takes the place of an unknown address, and it is the state
  // of a device that is not connected.
  return device.address.value_or(offline) + std::string(kSeparator) +
         (device.connected ? i18n::i18n_text("preferences:lanSync.devices.online") : offline);
}

std::string nearby_device_description(const NearbyUnpairedDevice& device) {
  return device.address + std::string(kSeparator) +
         std::string(lan_platform_label(device.platform));
}

// The order of the tests decides. A code still in the status counts as Ended once the offer has
// ended, but a code with no attempts left is still shown as Code if the offer has not. With no
// code and an offer that has not ended, zero attempts mean Ended and any other count means
// NoneOffered.
PairingCodeShown pairing_code_shown(const LanSyncStatus& status, bool offer_ended) {
  const bool has_code = status.pairing_code && !status.pairing_code->empty();
  if (has_code && !offer_ended) return PairingCodeShown::Code;
  if (offer_ended || status.pairing_attempts_left == 0) return PairingCodeShown::Ended;
  return PairingCodeShown::NoneOffered;
}

// The switch is asked first, so a status left over from before sync was turned off is ignored. No
// message means that sync is on and `status` holds a running service; render_status relies on this
// when it dereferences the status.
std::optional<std::string> lan_status_message(bool enabled,
                                              const std::optional<LanSyncStatus>& status) {
  if (!enabled) return i18n::i18n_text("preferences:lanSync.off");
  if (!status) return i18n::i18n_text("preferences:lanSync.starting");
  if (!status->running) {
    // A service that is not running and has given no error is taken to be still starting.
    return status->last_error.value_or(i18n::i18n_text("preferences:lanSync.starting"));
  }
  return std::nullopt;
}

LanSyncSection::LanSyncSection(Preferences& view, QWidget* parent) : QWidget(parent), view_(view) {
  setObjectName(QStringLiteral("lan-sync-section"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(px(1.0F));
  build_settings_box();
  column->addWidget(settings_box_);
  status_ = new QWidget(this);
  status_->setObjectName(QStringLiteral("lan-sync-status"));
  status_column_ = new QVBoxLayout(status_);
  status_column_->setContentsMargins(0, 0, 0, 0);
  status_column_->setSpacing(px(1.0F));
  column->addWidget(status_);

  // Both connections have the section as their receiver, so Qt ends them when it is destroyed.
  connect(&view_.settings_copy(), &SettingsCopy::changed, this, &LanSyncSection::refresh);
  connect(&view_, &Preferences::lan_status_changed, this, &LanSyncSection::render_status);
  const auto retranslate = [this] {
    retranslate_settings();
    render_status();
  };
  connect(&ui::ComponentStringsNotifier::instance(), &ui::ComponentStringsNotifier::changed, this,
          retranslate);
  // A new theme needs the redraw as well, because colours, fonts and sizes are read while the
  // status part is built.
  connect(&ui::ThemeNotifier::instance(), &ui::ThemeNotifier::applied, this, retranslate);
  // Also makes the first drawing of the status part, as rendered_ is still false.
  refresh();
}

void LanSyncSection::build_settings_box() {
  enabled_ = new ui::Switch(QStringLiteral("lan-sync-enabled"));
  enabled_->set_on_click([target = &view_](bool on) {
    preferences_set_value(*target, "sync.lan.enabled", Document(on));
  });

  // The two fields live in the view and are merely placed here. That is why the commit functions
  // take the view and not the section.
  ui::TextInput* name = view_.device_name_input();
  name->set_width_rems(kInputWidthRems);
  connect(name, &QLineEdit::editingFinished, this, [this] { lan_device_name_commit(view_); });
  ui::NumberInput* max_image = view_.max_image_input();
  with_unit_suffix(max_image, QStringLiteral("MB"));
  max_image->set_width_rems(kInputWidthRems);
  connect(max_image, &ui::NumberInput::committed, this,
          [this] { lan_max_image_input_commit(view_); });

  // Their states and labels follow in refresh() and retranslate_settings().
  std::vector<QWidget*> controls{enabled_, name};
  for (const std::string_view key : kContentSwitchKeys) {
    ui::Switch* toggle = toggle_setting_switch(key, false, {}, view_);
    content_switches_.push_back(toggle);
    controls.push_back(toggle);
  }
  // Has to follow the loop, since the image size is the last of kSettingRows.
  controls.push_back(max_image);

  std::vector<QWidget*> rows;
  for (std::size_t i = 0; i < std::size(kSettingRows); ++i) {
    SettingSectionBox* row = setting_row(i == 0, {}, std::nullopt, controls[i]);
    row->setObjectName(QStringLiteral("lan-setting-") + qs(kSettingRows[i].key));
    controls[i]->show();
    // Kept by row index so that retranslate_settings can replace the texts without rebuilding the
    // row.
    setting_labels_.push_back(row->findChild<SettingLabelBlock*>());
    rows.push_back(row);
  }
  settings_box_ = titled_group_box(std::nullopt, nullptr, rows, this);
  settings_box_->setObjectName(QStringLiteral("lan-sync-settings"));
  // Comes last because it indexes setting_labels_ and content_switches_, which the loops above
  // fill.
  retranslate_settings();
}

// Changes labels, accessible names and the placeholder in place. The controls stay the same
// objects, so a half-typed device name survives a change of language.
void LanSyncSection::retranslate_settings() {
  for (std::size_t i = 0; i < std::size(kSettingRows); ++i) {
    const auto& row = kSettingRows[i];
    setting_labels_[i]->set_texts(
        setting_title(row.key),
        row.described ? std::optional(setting_description(row.key)) : std::nullopt);
  }
  enabled_->set_accessible_label(setting_title(kSettingRows[0].key));
  for (std::size_t i = 0; i < content_switches_.size(); ++i) {
    content_switches_[i]->set_accessible_label(setting_title(kContentSwitchKeys[i]));
  }
  ui::TextInput* name = view_.device_name_input();
  name->setAccessibleName(setting_title(kDeviceNameKey));
  name->set_placeholder(
      tr_key("preferences:schema.settings." + std::string(kDeviceNameKey) + ".placeholder"));
  view_.max_image_input()->setAccessibleName(setting_title(kMaxImageKey));
}

void LanSyncSection::refresh() {
  const auto& lan = view_.settings().sync.lan;
  // Read before the next line overwrites it; the test at the end compares the old state with the
  // stored one.
  const bool was_enabled = enabled_->isChecked();
  enabled_->set_checked(lan.enabled);
  // Must keep the order of kContentSwitchKeys, because the loop pairs flags and switches by index.
  const bool flags[] = {lan.text, lan.image, lan.write_clipboard};
  for (std::size_t i = 0; i < content_switches_.size(); ++i) {
    content_switches_[i]->set_checked(flags[i]);
  }
  // Of the settings, only the switch decides what the status part shows.
  if (!rendered_ || was_enabled != lan.enabled) render_status();
}

// The box goes into status_column_, the layout that render_status empties; a widget placed
// elsewhere would outlive the next drawing.
TitledGroupBox* LanSyncSection::add_box(const QString& title, QWidget* trailing) {
  TitledGroupBox* box = titled_group_box(title, trailing, {}, status_);
  status_column_->addWidget(box);
  return box;
}

// Empties the status part, then fills it with either a single message or the full set of boxes,
// and puts the keyboard focus back. It reads its input from the view, so it can be called at any
// time after the constructor has made status_column_.
void LanSyncSection::render_status() {
  rendered_ = true;
  // The status part is drawn anew; the focused button is found again by
  // its element id.
  QString focused;
  // Focus outside the status part is left alone, since nothing there is destroyed.
  if (QWidget* focus = QApplication::focusWidget();
      focus != nullptr && status_->isAncestorOf(focus)) {
    focused = focus->objectName();
  }
  // takeAt hands over the layout item but not its widget, so the two are disposed of separately.
  while (QLayoutItem* item = status_column_->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      // Deleted later, since a click on one of its buttons may be what
      // redraws; until then hidden and without element ids.
      widget->hide();
      // The old widgets remain children of status_ until they are deleted. With their names
      // intact, the findChild at the end could return an old button in place of the new one.
      widget->setObjectName({});
      for (QWidget* child : widget->findChildren<QWidget*>()) child->setObjectName({});
      widget->deleteLater();
    }
    delete item;
  }
  const auto& status = view_.lan_status();
  if (const auto message = lan_status_message(view_.settings().sync.lan.enabled, status)) {
    TitledGroupBox* box = add_box(tr_key("preferences:lanSync.devices.title"), nullptr);
    box->rows()->addWidget(message_row(qs(*message), QStringLiteral("lan-status-message")));
  } else {
    // No message implies a status that holds a value, so the dereference has something to read.
    render_full(*status);
  }
  // Shown now, with everything they hold, rather than on a later turn.
  for (int i = 0; i < status_column_->count(); ++i) {
    if (QWidget* widget = status_column_->itemAt(i)->widget()) widget->show();
  }
  retranslate_settings();
  if (!focused.isEmpty()) {
    // Device buttons carry the device id in their name, so the focus follows a device whose row
    // has moved. If the device is gone, nothing is found and no focus is set.
    if (auto* again = status_->findChild<QWidget*>(focused)) {
      again->setFocus(Qt::OtherFocusReason);
    }
  }
}

// Expects the status of a running service. The click handlers capture the view and copies of the
// devices, not references into `status`, because a newer status can replace this one before a
// button is clicked.
void LanSyncSection::render_full(const LanSyncStatus& status) {
  const ui::Palette& palette = ui::theme_palette();
  Preferences* view = &view_;

  // This device: its addresses and the pairing code.
  TitledGroupBox* device_box = add_box(tr_key("preferences:lanSync.thisDevice.title"), nullptr);
  device_box->setObjectName(QStringLiteral("lan-this-device"));
  const std::string addresses = lan_addresses_text(status.addresses, status.listen_port);
  SettingSectionBox* device_row = setting_row(
      true, qs(status.device_name),
      addresses.empty() ? tr_key("preferences:lanSync.thisDevice.noAddress") : qs(addresses),
      nullptr);
  device_row->setObjectName(QStringLiteral("lan-this-device-row"));
  device_box->rows()->addWidget(device_row);

  const PairingCodeShown shown = pairing_code_shown(status, view_.pairing_offer_ended());
  const bool has_code = shown == PairingCodeShown::Code;
  const bool hidden = view_.pairing_code_hidden();
  auto* code_controls = new QWidget();
  auto* code_line = new QHBoxLayout(code_controls);
  code_line->setContentsMargins(0, 0, 0, 0);
  code_line->setSpacing(px(0.25F));
  auto* code = new QLabel(code_controls);
  code->setObjectName(QStringLiteral("lan-code"));
  QFont code_font = ui::text_size_font(ui::TextSize::Large, true);
  code_font.setWeight(QFont::DemiBold);
  code_font.setLetterSpacing(QFont::AbsoluteSpacing, ui::rems(0.125F));
  code->setFont(code_font);
  // The dots stand both for a hidden code and for no code at all; the hint below and the disabled
  // toggle tell the two apart.
  const bool code_visible = has_code && !hidden;
  code->setText(code_visible ? qs(*status.pairing_code) : qs(kMaskedCode));
  // A reader hears the code the screen shows, and only the title while it
  // is masked.
  const QString code_title = tr_key("preferences:lanSync.pairingCode.title");
  code->setAccessibleName(code_visible ? code_title + QLatin1Char(' ') + qs(*status.pairing_code)
                                       : code_title);
  set_color(code, QPalette::WindowText, palette.text);
  code_line->addWidget(code, 0, Qt::AlignVCenter);
  code_line->addSpacing(px(0.5F));
  // The label names what a click will do, not the present state: a hidden code gets "show".
  const QString toggle_label = tr_key(hidden ? "preferences:lanSync.pairingCode.show"
                                             : "preferences:lanSync.pairingCode.hide");
  ui::Button* toggle = icon_button(QStringLiteral("lan-code-toggle"),
                                   hidden ? ui::IconName::Eye : ui::IconName::LucideEyeOff,
                                   toggle_label, code_controls);
  // Without a code there is nothing to reveal.
  toggle->set_disabled(!has_code);
  // Holds the state as it was drawn, so the click asks for the opposite of what this button was
  // drawn for.
  toggle->set_on_click([view, hidden] { view->set_pairing_code_hidden(!hidden); });
  code_line->addWidget(toggle, 0, Qt::AlignVCenter);
  // Stays enabled without a code, since it is the control in this row that asks for another one.
  ui::Button* refresh =
      icon_button(QStringLiteral("lan-code-refresh"), ui::IconName::RotateCw,
                  tr_key("preferences:lanSync.pairingCode.refresh"), code_controls);
  refresh->set_on_click([view] { pairing_code_refresh_task(*view); });
  code_line->addWidget(refresh, 0, Qt::AlignVCenter);
  QString hint;
  // The hint is where an ended offer and one that never began differ on screen. For a code it
  // gives the attempts left, with the wording chosen by their number.
  switch (shown) {
    case PairingCodeShown::Code:
      hint = qs(i18n::i18n_text_count("preferences:lanSync.pairingCode.hint",
                                      status.pairing_attempts_left));
      break;
    case PairingCodeShown::Ended:
      hint = tr_key("preferences:lanSync.pairingCode.exhausted");
      break;
    case PairingCodeShown::NoneOffered:
      hint = tr_key("preferences:lanSync.pairingCode.none");
      break;
  }
  SettingSectionBox* code_row =
      setting_row(false, tr_key("preferences:lanSync.pairingCode.title"), hint, code_controls);
  code_row->setObjectName(QStringLiteral("lan-pairing-code"));
  device_box->rows()->addWidget(code_row);

  // The paired devices.
  ui::Button* connect =
      small_button(QStringLiteral("lan-connect"), tr_key("preferences:lanSync.connect.manual"),
                   ui::ButtonVariant::Link);
  connect->set_size(ui::ButtonSize::XSmall);
  connect->set_on_click([view] { lan_connect_dialog(*view); });
  TitledGroupBox* paired = add_box(tr_key("preferences:lanSync.devices.title"), connect);
  paired->setObjectName(QStringLiteral("lan-paired-devices"));
  bool first = true;
  // The id goes into the names of the row and its button, which keeps them distinct when two
  // devices share a display name.
  for (const PairedDeviceStatus& device : status.paired_devices) {
    ui::Button* remove =
        small_button(QStringLiteral("lan-remove-") + qs(device.device_id),
                     tr_key("preferences:lanSync.devices.remove"), ui::ButtonVariant::Default);
    // Copies the device: the loop variable refers to the status's list, which may be replaced
    // while the button exists.
    remove->set_on_click([view, device] { lan_remove_device_confirm(*view, device); });
    SettingSectionBox* row =
        setting_row(first, qs(device.name), qs(paired_device_description(device)), remove);
    row->setObjectName(QStringLiteral("lan-paired-") + qs(device.device_id));
    paired->rows()->addWidget(row);
    first = false;
  }
  if (status.paired_devices.empty()) {
    paired->rows()->addWidget(message_row(tr_key("preferences:lanSync.devices.empty"),
                                          QStringLiteral("lan-paired-empty")));
  }

  // The devices on this network.
  ui::Button* manual =
      small_button(QStringLiteral("lan-manual-pair"), tr_key("preferences:lanSync.nearby.manual"),
                   ui::ButtonVariant::Link);
  manual->set_size(ui::ButtonSize::XSmall);
  manual->set_on_click([view] { lan_pair_manually(*view); });
  TitledGroupBox* nearby = add_box(tr_key("preferences:lanSync.nearby.title"), manual);
  nearby->setObjectName(QStringLiteral("lan-nearby-devices"));
  // Reset for the second list, as the loop over the paired devices may have cleared it.
  first = true;
  for (const NearbyUnpairedDevice& device : status.nearby_devices) {
    ui::Button* pair =
        small_button(QStringLiteral("lan-pair-") + qs(device.device_id),
                     tr_key(device.compatible ? "preferences:lanSync.nearby.pair"
                                              : "preferences:lanSync.nearby.incompatible"),
                     device.compatible ? ui::ButtonVariant::Primary : ui::ButtonVariant::Default);
    // An incompatible device stays in the list. Its button turns into a plain label for the
    // reason, so caption, variant and disabled state all hang on the same flag.
    pair->set_disabled(!device.compatible);
    pair->set_on_click([view, device] { lan_sync_pair_modal(*view, device); });
    SettingSectionBox* row =
        setting_row(first, qs(device.name), qs(nearby_device_description(device)), pair);
    row->setObjectName(QStringLiteral("lan-nearby-") + qs(device.device_id));
    nearby->rows()->addWidget(row);
    first = false;
  }
  if (status.nearby_devices.empty()) {
    nearby->rows()->addWidget(message_row(tr_key("preferences:lanSync.nearby.empty"),
                                          QStringLiteral("lan-nearby-empty")));
  }

#ifdef Q_OS_WIN
  // The hint names the Windows firewall; other desktops have none of it.
  QLabel* firewall =
      small_line(tr_key("preferences:lanSync.firewallHint"), palette.tertiary, status_);
  firewall->setObjectName(QStringLiteral("lan-firewall-hint"));
  // Added straight to the column without a box. The next drawing removes it all the same, because
  // the clean-up takes out whatever the column holds.
  status_column_->addWidget(firewall);
#endif
}

void lan_sync_section_fill(Preferences& view, QWidget* host) {
  // The host's placeholder box gives way to the section.
  for (QWidget* child : host->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    child->hide();
  }
  // The host must already have a layout; the placeholder stays in it, hidden, and takes no room.
  host->layout()->addWidget(new LanSyncSection(view, host));
}

// A pairing made by another device gives a toast and a new reading of the status, a plain change
// gives the reading alone, and other events are ignored.
void lan_sync_on_core_event(Preferences& view, const core::root::CoreEvent& event) {
  namespace ev = core::root::core_event;
  if (const auto* paired = std::get_if<ev::LanDevicePaired>(&event)) {
    lan_toast(view, ui::ToastKind::Success,
              tr_name("preferences:lanSync.pairedByOther", paired->name));
  }
  if (std::holds_alternative<ev::LanSyncChanged>(event) ||
      std::holds_alternative<ev::LanDevicePaired>(event)) {
    lan_status_reload(view);
  }
}

void lan_status_reload(Preferences& view) {
  const auto root = view.core();
  // Without a core the status shown stays as it is.
  if (!root) return;
  // A newer reading replaces one still on its way.
  view.lan_status_task().drop();
  // The task is stored in the view so that the next reload can drop it.
  view.lan_status_task() =
      bridge::UiTask::start(root->runtime, &view, core::sync::lan_sync_status(root),
                            [target = &view](Result<LanSyncStatus> status) {
                              // A failed reading is passed over without a message, and the last
                              // status remains on screen.
                              if (status) target->preferences_set_lan_status(std::move(*status));
                            });
}

// Runs when editing finishes, which Qt signals on Return and on loss of focus, so it often meets
// an unchanged name.
void lan_device_name_commit(Preferences& view) {
  ui::TextInput& input = *view.device_name_input();
  const std::string typed = input.text().toStdString();
  const std::string name(core::text::trim_unicode_whitespace(typed));
  // The field shows what will be stored: " Desk " turns into "Desk". An unchanged text is not set
  // again.
  if (name != typed) input_set_text(input, qs(name));
  // From here the field follows the stored name again (refresh_inputs).
  input.setModified(false);
  // An unchanged name is not written, so leaving the field causes no settings change.
  if (name == view.settings().sync.lan.device_name) return;
  preferences_set_value(view, kDeviceNameKey, Document(name));
}

// Just tells the limit, which also picks the wording by number; neither the field nor the stored
// name is touched here.
void lan_device_name_cut(Preferences& view) {
  ui::Toast toast(
      ui::ToastKind::Warning,
      qs(i18n::i18n_text_count("preferences:lanSync.deviceNameCut",
                               static_cast<std::int64_t>(core::settings::kMaxDeviceNameChars))));
  toast.key = QStringLiteral("device-name-cut");
  ui::overlays(std::move(toast), view.window());
}

void lan_max_image_input_commit(Preferences& view) {
  ui::NumberInput& input = *view.max_image_input();
  // Clamped to 1 to 100: a typed 250 gives 100, and since "250" differs from "100" the field is
  // rewritten below.
  const std::uint64_t value = ui::parse_clamped_integer(input.text(), kMaxImageMin, kMaxImageMax);
  const QString text = QString::number(value);
  if (input.text() != text) input_set_text(input, text);
  // Cleared after the text is corrected, so the field counts as unedited with its final content.
  input.setModified(false);
  if (value == view.settings().sync.lan.max_image_mb) return;
  view.set_lan_max_image_mb(value);
}

// Opens the pairing dialog for a discovered device, or for a typed address when `device` is empty.
// The address field is created in both cases, so the OK handler reads the same two fields either
// way.
void lan_sync_pair_modal(Preferences& view, const std::optional<NearbyUnpairedDevice>& device) {
  if (!view.core()) return;
  auto body = std::make_unique<QWidget>();
  auto* column = new QVBoxLayout(body.get());
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(px(0.5F));
  ui::TextInput* address =
      dialog_input(QStringLiteral("lan-pair-address"),
                   tr_key("preferences:lanSync.pairModal.addressPlaceholder"), body.get());
  ui::TextInput* code = dialog_input(QStringLiteral("lan-pair-code"),
                                     tr_key("preferences:lanSync.pairModal.code"), body.get());
  if (device) {
    // A discovered device is reached by its id; its address only informs.
    address->hide();
    column->addWidget(small_line(qs(nearby_device_description(*device)),
                                 ui::theme_palette().secondary, body.get()));
  } else {
    column->addWidget(address);
  }
  column->addWidget(code);

  // Shared by the OK handler, which fills it, and lan_pair_task, which reads it after the dialog
  // and its fields are gone. It stays empty when OK is not accepted.
  auto typed = std::make_shared<std::optional<LanPairTyped>>();
  // QPointers turn null when the dialog destroys its fields, and the handler then takes empty
  // texts.
  const QPointer<ui::TextInput> address_field(address);
  const QPointer<ui::TextInput> code_field(code);
  ui::DialogRequest request;
  request.title = device ? tr_name("preferences:lanSync.pairModal.title", device->name)
                         : tr_key("preferences:lanSync.pairModal.manualTitle");
  request.ok_label = tr_key("preferences:lanSync.pairModal.ok");
  request.cancel_label = tr_key("common:actions.cancel");
  // The body moves into the request, but `address` and `code` still point at the same widgets,
  // since just the ownership changes hands.
  request.body = std::move(body);
  // The texts are read as OK accepts them: the inputs go with the dialog.
  request.on_ok = [typed, address_field, code_field] {
    *typed = LanPairTyped{address_field ? address_field->text().toStdString() : std::string(),
                          code_field ? code_field->text().toStdString() : std::string()};
    return true;
  };
  auto answer = ui::open_dialog(view.window(), std::move(request));
  // Focus goes to the first field the user has to fill in, and the address field is hidden for a
  // discovered device.
  focus_when_shown(device ? code : address);
  lan_pair_task(view, std::move(answer), device, std::move(typed));
}

void lan_pair_manually(Preferences& view) { lan_sync_pair_modal(view, std::nullopt); }

// Waits for the dialog's answer, then pairs and shows the result as a toast. `device` has to be
// the one the dialog was opened for, because it decides whether the typed address is used.
void lan_pair_task(Preferences& view, ui::OneShot<bool>::Receiver answer,
                   std::optional<NearbyUnpairedDevice> device,
                   std::shared_ptr<std::optional<LanPairTyped>> typed) {
  // The dialog can stay open for a long time; the guard tells whether the view still exists when
  // the answer arrives.
  const QPointer<Preferences> guarded(&view);
  answer.then(&view, [guarded, device = std::move(device),
                      typed = std::move(typed)](std::optional<bool> ok) {
    // A dialog that ends without an answer gives nullopt and counts as cancelled.
    if (!guarded || !ok.value_or(false)) return;
    const LanPairTyped texts = typed->value_or(LanPairTyped{});
    core::sync::PairTarget target;
    if (device) {
      target.kind = core::sync::PairTarget::Nearby{device->device_id};
    } else {
      // The address is trimmed, whereas the code goes to the core as typed. Neither is checked
      // here: a wrong entry comes back as an error and is shown as a toast.
      target.kind = core::sync::PairTarget::Address{
          std::string(core::text::trim_unicode_whitespace(texts.address))};
    }
    const auto root = guarded->core();
    (void)bridge::UiTask::start(
        root->runtime, guarded.data(),
        core::sync::pair_with_device(root, std::move(target), texts.code),
        [guarded](Result<std::string> paired) {
          if (paired) {
            lan_toast(*guarded, ui::ToastKind::Success,
                      tr_name("preferences:lanSync.pairModal.paired", *paired));
          } else {
            // The dialog has closed by now, so another try means opening it again.
            lan_toast(*guarded, ui::ToastKind::Error, qs(paired.error().message()));
          }
        });
  });
}

void lan_connect_dialog(Preferences& view) {
  if (!view.core()) return;
  auto body = std::make_unique<QWidget>();
  auto* column = new QVBoxLayout(body.get());
  column->setContentsMargins(0, 0, 0, 0);
  ui::TextInput* input =
      dialog_input(QStringLiteral("lan-connect-address"),
                   tr_key("preferences:lanSync.connect.addressPlaceholder"), body.get());
  column->addWidget(input);
  ui::DialogRequest request;
  request.title = tr_key("preferences:lanSync.connect.title");
  request.ok_label = tr_key("preferences:lanSync.connect.ok");
  request.cancel_label = tr_key("common:actions.cancel");
  request.body = std::move(body);
  // Returns the answer together with the shared text that lan_connect_task reads once the dialog
  // is gone. `input` stays valid although the body has moved, as the request now owns it.
  auto dialog = open_text_input_dialog(view.window(), std::move(request), input);
  lan_connect_task(view, std::move(dialog.answer), std::move(dialog.text));
}

// The same two stages as in pairing, but with an address alone: it connects without asking for a
// code.
void lan_connect_task(Preferences& view, ui::OneShot<bool>::Receiver answer,
                      std::shared_ptr<std::optional<std::string>> address) {
  const QPointer<Preferences> guarded(&view);
  answer.then(&view, [guarded, address = std::move(address)](std::optional<bool> ok) {
    if (!guarded || !ok.value_or(false)) return;
    // Read after the OK check; if no text was recorded, an empty address goes to the core, whose
    // error then appears as a toast.
    const std::string typed = address->value_or(std::string());
    const auto root = guarded->core();
    (void)bridge::UiTask::start(
        root->runtime, guarded.data(),
        core::sync::connect_by_address(root,
                                       std::string(core::text::trim_unicode_whitespace(typed))),
        [guarded](Result<std::string> connected) {
          if (connected) {
            lan_toast(*guarded, ui::ToastKind::Success,
                      tr_name("preferences:lanSync.connect.success", *connected));
          } else {
            lan_toast(*guarded, ui::ToastKind::Error, qs(connected.error().message()));
          }
        });
  });
}

std::unique_ptr<QWidget> lan_device_remove_body() {
  return message_detail_body(tr_key("preferences:lanSync.devices.removeConfirmContent"));
}

// Asks before a pairing is removed. The device is needed for the title, but just its id is passed
// on, so the status may change while the dialog is open.
void lan_remove_device_confirm(Preferences& view, const PairedDeviceStatus& device) {
  if (!view.core()) return;
  ui::DialogRequest request;
  request.title = tr_name("preferences:lanSync.devices.removeConfirmTitle", device.name);
  request.ok_label = tr_key("preferences:lanSync.devices.remove");
  request.cancel_label = tr_key("common:actions.cancel");
  request.body = lan_device_remove_body();
  request.danger = true;
  lan_device_unpair_task(view, ui::open_dialog(view.window(), std::move(request)),
                         device.device_id);
}

void lan_device_unpair_task(Preferences& view, ui::OneShot<bool>::Receiver answer,
                            std::string device_id) {
  const QPointer<Preferences> guarded(&view);
  // The id is moved into the handler because the caller's device may no longer exist when the
  // answer arrives.
  answer.then(&view, [guarded, device_id = std::move(device_id)](std::optional<bool> ok) {
    if (!guarded || !ok.value_or(false)) return;
    const auto root = guarded->core();
    (void)bridge::UiTask::start(
        root->runtime, guarded.data(), core::sync::unpair_device(root, device_id),
        [guarded](Result<void> done) {
          if (done) {
            lan_toast(*guarded, ui::ToastKind::Success,
                      tr_key("preferences:lanSync.devices.removed"));
          } else {
            lan_toast(*guarded, ui::ToastKind::Error, qs(done.error().message()));
          }
          // Reloads after a failure as well, so the list shows the core's present state whatever
          // the outcome.
          lan_status_reload(*guarded);
        });
  });
}

// The core answers with a whole status, so it goes to the view directly and no separate reload is
// needed.
void pairing_code_refresh_task(Preferences& view) {
  const auto root = view.core();
  if (!root) return;
  const QPointer<Preferences> guarded(&view);
  (void)bridge::UiTask::start(
      root->runtime, &view, core::sync::refresh_pairing_code(root),
      [guarded](Result<LanSyncStatus> status) {
        if (status) {
          guarded->preferences_set_lan_status(std::move(*status));
          return;
        }
        // The log receives the full error, the toast just its message. The status is left
        // untouched, so the previous code stays on display.
        core::log::warn(kViewTarget, "refresh LAN pairing code failed: {}", status.error().full());
        lan_toast(*guarded, ui::ToastKind::Error, qs(status.error().message()));
      });
}

}  // namespace sv::app::preferences::view::sync
