#pragma once

// The sync page: the LAN-sync settings as rows, then, while the service
// runs, this device with its addresses and its pairing code, the paired
// devices with their online state, the devices seen on the network, and the
// dialogs that pair, connect and unpair. The page draws the last status the
// view holds; every change of it (a refresh, a core event) redraws the
// status part, while the settings rows stay, so typing keeps its caret.

#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/item_kinds.h"
#include "core/root/events.h"
#include "core/sync/nearby.h"
#include "core/sync/status.h"
#include "ui/one_shot.h"

class QLabel;
class QVBoxLayout;

namespace sv::ui {
class Button;
class Switch;
class TextInput;
}  // namespace sv::ui

namespace sv::app::preferences::view {

class Preferences;
class SettingLabelBlock;
class TitledGroupBox;

namespace sync {

// The port shown for an address when the status names none.
inline constexpr std::uint16_t kDefaultLanPort = 41573;

// One address with the port: an IPv6 address (a ":" and no "[") in
// brackets, "[fe80::1%12]:41573"; any other as it is, "192.168.1.8:41573".
[[nodiscard]] std::string lan_address_text(std::string_view address, std::uint16_t port);
// The addresses in order, each with the port, joined by " · "; empty
// without addresses.
[[nodiscard]] std::string lan_addresses_text(const std::vector<std::string>& addresses,
                                             std::optional<std::uint16_t> port);
// "Windows", "macOS" or "Linux".
[[nodiscard]] std::string_view lan_platform_label(core::db::Platform platform);
// A paired device's line: its address, or "Offline" without one, then
// " · " and "Online" or "Offline".
[[nodiscard]] std::string paired_device_description(const core::sync::PairedDeviceStatus& device);
// A nearby device's line: its address, " · ", its platform.
[[nodiscard]] std::string nearby_device_description(const core::sync::NearbyUnpairedDevice& device);

// What stands in place of the full status: "off" while LAN sync is off,
// "starting" while no status came or the service is not up without an
// error, else the service's last error. None: the full status shows.
[[nodiscard]] std::optional<std::string> lan_status_message(
    bool enabled, const std::optional<core::sync::LanSyncStatus>& status);

// What the pairing-code row shows: the offered code; that its offer ended
// (it ran out while shown, or its attempts are used up); or that no code is
// offered (after a start or a pairing, before the first refresh).
enum class PairingCodeShown : std::uint8_t { Code, Ended, NoneOffered };
[[nodiscard]] PairingCodeShown pairing_code_shown(const core::sync::LanSyncStatus& status,
                                                  bool offer_ended);

// The section in the sync page's host.
class LanSyncSection final : public QWidget {
  Q_OBJECT

 public:
  explicit LanSyncSection(Preferences& view, QWidget* parent = nullptr);

  // The switches follow the settings copy; the status part is drawn anew.
  void refresh();

 private:
  void build_settings_box();
  void retranslate_settings();
  void render_status();
  void render_full(const core::sync::LanSyncStatus& status);
  TitledGroupBox* add_box(const QString& title, QWidget* trailing);

  Preferences& view_;
  TitledGroupBox* settings_box_ = nullptr;
  std::vector<SettingLabelBlock*> setting_labels_;
  ui::Switch* enabled_ = nullptr;
  std::vector<ui::Switch*> content_switches_;
  QWidget* status_ = nullptr;
  QVBoxLayout* status_column_ = nullptr;
  bool rendered_ = false;
};

// Fills the sync page's host with the section.
void lan_sync_section_fill(Preferences& view, QWidget* host);

// The view follows the LAN-sync events: a change reloads the status; a
// pairing the other device started shows "{{name}} paired with this device".
void lan_sync_on_core_event(Preferences& view, const core::root::CoreEvent& event);
// Reads the status from the core into the view; nothing without a core.
void lan_status_reload(Preferences& view);

// Enter or focus loss on the device name: the text trimmed, shown so, and
// written when it differs from the stored name.
void lan_device_name_commit(Preferences& view);
// The device name field cut a longer text (a paste, or a character typed
// at the limit) to kMaxDeviceNameChars: a warning toast says so, one at a
// time, as a number field or a group name does.
void lan_device_name_cut(Preferences& view);
// Enter or focus loss on the maximum image size: the text clamped to 1 to
// 100, shown normalised, and written when it differs from the stored value.
void lan_max_image_input_commit(Preferences& view);

// The pairing dialog, for a nearby device (its code only) or for a device
// typed by address (`device` none). Nothing without a core.
void lan_sync_pair_modal(Preferences& view,
                         const std::optional<core::sync::NearbyUnpairedDevice>& device);
void lan_pair_manually(Preferences& view);
// What the pairing dialog held when OK was pressed.
struct LanPairTyped {
  std::string address;
  std::string code;
};
// After OK: pairs with the device, or with the trimmed typed address, by
// the code as typed; a toast tells the outcome.
void lan_pair_task(Preferences& view, ui::OneShot<bool>::Receiver answer,
                   std::optional<core::sync::NearbyUnpairedDevice> device,
                   std::shared_ptr<std::optional<LanPairTyped>> typed);

// The connect-by-address dialog; nothing without a core.
void lan_connect_dialog(Preferences& view);
// After OK: connects to a paired device at the trimmed address.
void lan_connect_task(Preferences& view, ui::OneShot<bool>::Receiver answer,
                      std::shared_ptr<std::optional<std::string>> address);

// The body of the unpair confirmation.
[[nodiscard]] std::unique_ptr<QWidget> lan_device_remove_body();
// The unpair confirmation of a paired device; nothing without a core.
void lan_remove_device_confirm(Preferences& view, const core::sync::PairedDeviceStatus& device);
// After OK: unpairs the device; "Device unpaired", or the core's message.
void lan_device_unpair_task(Preferences& view, ui::OneShot<bool>::Receiver answer,
                            std::string device_id);

// A fresh pairing code; the core's refusal ("Turn on LAN sync first") is
// logged and shown in an error toast.
void pairing_code_refresh_task(Preferences& view);

}  // namespace sync
}  // namespace sv::app::preferences::view
