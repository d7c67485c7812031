#pragma once

// Preferences: the root view of the preferences window. It holds the
// window's copy of the settings, one input for every editable control of the
// schema (made once, placed by the rows), the current page, the sidebar's
// state, the search field, the unfolded pages and the data the pages show
// from the core. Its frame (frame.h) is the sidebar beside the page body
// (body.h).

#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/bridge/core_event_bridge.h"
#include "app/bridge/ui_task.h"
#include "app/preferences/schema.h"
#include "app/preferences/view/extensions/image_text.h"
#include "app/preferences/settings_values.h"
#include "core/db/models.h"
#include "core/retention/overview.h"
#include "core/retention/storage_usage.h"
#include "core/sync/status.h"
#include "ui/delay.h"

class QScrollArea;

namespace sv::app::clipboard {
class SvImageCache;
}

namespace sv::app::platform {
struct AdminRestartHost;
}

namespace sv::app::preferences::view::extensions {
struct ExtensionHost;
}

namespace sv::ui {
class NumberInput;
class IntegerSlider;
class Select;
class Switch;
class TextInput;
}  // namespace sv::ui

namespace sv::app::preferences::view {

inline constexpr std::string_view kViewTarget = "Skelvoran::preferences::view";

// The first page: with a self-test run, the page SV_PREFERENCES_TAB names
// (exactly; "overview" is the data page); otherwise, and for any other
// value, the general page.
[[nodiscard]] PreferenceTab start_page(bool selftest, const char* variable);

struct PreferencesContext {
  std::shared_ptr<core::root::CoreRoot> core;
  bridge::CoreEventBridge* core_events = nullptr;
  SchemaScope scope;
  // A "--selftest-" argument was given with the self-test gate open.
  bool selftest = false;
  // Whether start at log-on is registered with the desktop; none when it
  // cannot be read (or no desktop is there).
  std::function<std::optional<bool>()> autostart_is_enabled;
  // Opens a web address with the desktop's opener.
  std::function<Result<void>(std::string_view address)> open_link;
  // The relaunch as administrator; none where the desktop has no elevation.
  std::shared_ptr<const platform::AdminRestartHost> admin_restart;
  // Where the extensions page reads its states and sends its commands;
  // none: the updater.
  std::shared_ptr<const extensions::ExtensionHost> extension_host;
};

// Start at log-on as the desktop had it when the window was shown, with the
// setting of that moment.
struct AutostartReading {
  bool registered = false;
  bool setting = false;
};

class PreferencesSidebar;
class PreferencesBody;
namespace shortcuts {
class ShortcutState;
}

class Preferences final : public QWidget {
  Q_OBJECT

 public:
  explicit Preferences(PreferencesContext context, QWidget* parent = nullptr);

  [[nodiscard]] SettingsCopy& settings_copy() const { return *settings_; }
  [[nodiscard]] const core::settings::Settings& settings() const { return settings_->settings(); }
  [[nodiscard]] const std::shared_ptr<core::root::CoreRoot>& core() const { return context_.core; }
  [[nodiscard]] const PreferencesContext& context() const { return context_; }
  [[nodiscard]] PreferenceTab page() const { return page_; }
  [[nodiscard]] const std::vector<Tab>& schema() const { return schema_; }

  [[nodiscard]] ui::TextInput* search_input() const { return search_input_; }
  [[nodiscard]] ui::Select* language_select() const { return language_select_; }
  [[nodiscard]] ui::TextInput* device_name_input() const { return device_name_input_; }
  [[nodiscard]] ui::NumberInput* max_image_input() const { return max_image_input_; }
  [[nodiscard]] const std::map<std::string, ui::Select*>& select_inputs() const {
    return select_inputs_;
  }
  [[nodiscard]] const std::map<std::string, ui::NumberInput*>& number_inputs() const {
    return number_inputs_;
  }
  [[nodiscard]] const std::map<std::string, ui::IntegerSlider*>& slider_inputs() const {
    return slider_inputs_;
  }
  [[nodiscard]] QScrollArea* body_scroll() const;
  [[nodiscard]] PreferencesBody* body() const { return body_; }
  [[nodiscard]] PreferencesSidebar* sidebar() const { return sidebar_; }
  // What the shortcut pages record, their open detail page and conflict.
  [[nodiscard]] shortcuts::ShortcutState& shortcut_state() const { return *shortcut_state_; }
  [[nodiscard]] const std::set<PreferenceTab>& expanded_tabs() const { return expanded_tabs_; }
  [[nodiscard]] bool sidebar_collapsed() const { return sidebar_collapsed_; }
  [[nodiscard]] const std::optional<AutostartReading>& autostart_registration() const {
    return autostart_;
  }
  void forget_autostart_registration() { autostart_.reset(); }
  [[nodiscard]] const std::set<std::string>& expanded_extensions() const {
    return expanded_extensions_;
  }
  // Opens the extension's card, or closes an open one; opens it.
  void toggle_extension_expanded(const std::string& id);
  void expand_extension(const std::string& id);
  [[nodiscard]] const extensions::ExtensionHost& extension_host() const;
  // The text-recognition section's counts and probe answer (image_text.h).
  [[nodiscard]] image_text::OcrPageState& ocr_status() { return ocr_status_; }
  [[nodiscard]] const image_text::OcrPageState& ocr_status() const { return ocr_status_; }
  [[nodiscard]] std::uint64_t ocr_request_generation() const { return ocr_request_generation_; }
  [[nodiscard]] std::uint64_t next_ocr_request_generation() { return ++ocr_request_generation_; }
  void ocr_status_updated() { Q_EMIT ocr_status_changed(); }
  [[nodiscard]] const std::vector<core::db::ClipboardGroupRow>& groups() const { return groups_; }
  [[nodiscard]] const std::optional<core::retention::StorageOverview>& storage_overview() const {
    return storage_overview_;
  }
  // The decoded images of the window's pages (the data page's app icons).
  [[nodiscard]] const std::shared_ptr<clipboard::SvImageCache>& image_cache() const {
    return image_cache_;
  }
  [[nodiscard]] const std::optional<core::retention::StorageLocation>& storage_location() const {
    return storage_location_;
  }
  // The configured data directory is unavailable and another one is in use.
  [[nodiscard]] bool storage_location_notice() const;
  // A change of the default retention, or a write of the clean-up rules, is
  // being checked or applied (retention.h).
  [[nodiscard]] bool retention_busy() const { return retention_busy_; }
  void set_retention_busy(bool busy) { retention_busy_ = busy; }
  [[nodiscard]] bool retention_rules_busy() const { return retention_rules_busy_; }
  void set_retention_rules_busy(bool busy) { retention_rules_busy_ = busy; }
  // A move or reset of the data directory runs (set by its start, cleared
  // when its answer has been applied).
  [[nodiscard]] bool storage_migrating() const { return storage_migrating_; }
  // The LAN-sync status the sync page shows; none until the core answered.
  [[nodiscard]] const std::optional<core::sync::LanSyncStatus>& lan_status() const {
    return lan_status_;
  }
  // Takes the status; while it offers a pairing code, the page changes by
  // itself when the offer ends.
  void preferences_set_lan_status(core::sync::LanSyncStatus status);
  // The offer of the code the page showed ran out while it was shown;
  // cleared by a status that offers a code and by a stopped service.
  [[nodiscard]] bool pairing_offer_ended() const { return pairing_offer_ended_; }
  // Whether the sync page masks the pairing code; kept while the window lives.
  [[nodiscard]] bool pairing_code_hidden() const { return pairing_code_hidden_; }
  void set_pairing_code_hidden(bool hidden);

  // Switches the page: ends a shortcut recording, clears the search, scrolls
  // to the top and, with an anchor, unfolds and scrolls to that control.
  void preferences_select_page(PreferenceTab page, std::optional<std::string_view> anchor = {});
  // Folds or unfolds the "More options" of `page`.
  void more_options_toggle(PreferenceTab page);
  // The sidebar's state, animated or at once.
  void set_sidebar_collapsed(bool collapsed, bool animated);
  // Writes the JSON number at the key.
  void set_number_setting(std::string_view key, std::uint64_t value);
  void set_lan_max_image_mb(std::uint64_t value);
  // Keeps the user groups and offers them in "window.selectGroupOnOpen".
  void preferences_set_startup_groups(std::vector<core::db::ClipboardGroupRow> groups);
  void set_storage_overview(core::retention::StorageOverview overview);
  // The data-directory row follows these through storage_changed.
  void set_storage_migrating(bool migrating);
  void set_storage_location(core::retention::StorageLocation location);
  // Reads the data directory's place from the core again; nothing without one.
  void reread_storage_location();
  // Forgets the figures so that the next reload reads them for a new place.
  void drop_storage_overview();
  // Each time the opener shows the window.
  void preferences_window_shown();
  // The inputs follow the settings copy.
  void refresh_inputs();

  [[nodiscard]] bridge::UiTask& reload_task() { return reload_task_; }
  [[nodiscard]] bridge::UiTask& groups_task() { return groups_task_; }
  [[nodiscard]] bridge::UiTask& lan_status_task() { return lan_status_task_; }

 Q_SIGNALS:
  void page_changed(sv::app::preferences::PreferenceTab page);
  void storage_changed();
  // The storage overview was replaced or dropped.
  void storage_overview_changed();
  void lan_status_changed();
  void groups_changed();
  void expanded_extensions_changed();
  void ocr_status_changed();

 private:
  void create_inputs();
  void read_autostart();
  void show_refusal(const QString& message);
  // Sets a widget's texts and colours now and again after every change of
  // the language or the theme.
  void follow_look(std::function<void()> apply);
  void apply_look();

  PreferencesContext context_;
  std::vector<Tab> schema_;
  SettingsCopy* settings_;
  PreferenceTab page_ = PreferenceTab::General;

  ui::TextInput* search_input_ = nullptr;
  ui::Select* language_select_ = nullptr;
  ui::TextInput* device_name_input_ = nullptr;
  ui::NumberInput* max_image_input_ = nullptr;
  std::map<std::string, ui::Select*> select_inputs_;
  std::map<std::string, ui::NumberInput*> number_inputs_;
  std::map<std::string, ui::IntegerSlider*> slider_inputs_;
  std::set<PreferenceTab> expanded_tabs_;
  std::set<std::string> expanded_extensions_;
  bool sidebar_collapsed_ = false;
  std::optional<AutostartReading> autostart_;
  bool retention_busy_ = false;
  bool retention_rules_busy_ = false;

  std::shared_ptr<clipboard::SvImageCache> image_cache_;
  std::vector<core::db::ClipboardGroupRow> groups_;
  std::optional<core::retention::StorageOverview> storage_overview_;
  std::optional<core::retention::StorageLocation> storage_location_;
  bool storage_migrating_ = false;
  std::optional<core::sync::LanSyncStatus> lan_status_;
  bool pairing_code_hidden_ = false;
  bool pairing_offer_ended_ = false;
  ui::DelayId pairing_offer_end_ = 0;
  image_text::OcrPageState ocr_status_;
  std::uint64_t ocr_request_generation_ = 0;

  PreferencesSidebar* sidebar_ = nullptr;
  PreferencesBody* body_ = nullptr;
  shortcuts::ShortcutState* shortcut_state_ = nullptr;
  // What sets the texts and colours of the inputs.
  std::vector<std::function<void()>> looks_;

  bridge::UiTask reload_task_;
  bridge::UiTask groups_task_;
  bridge::UiTask lan_status_task_;
};

// The "commands:error" toast in the view's window: the translation of
// `label_key` and `message` ("Save settings failed: ...").
void preferences_error_toast(const QWidget& view, std::string_view label_key,
                             std::string_view message);

// A switch whose element id is the key; a click writes the JSON boolean
// (the rows of the sync and WeType pages).
[[nodiscard]] ui::Switch* toggle_setting_switch(std::string_view key, bool on, const QString& label,
                                                Preferences& view);

// The listeners of the view's inputs.
void schema_select_changed(Preferences& view, std::string_view key,
                           const std::optional<QString>& value);
void language_select_changed(Preferences& view, const std::optional<QString>& value);
// Enter or focus loss: the text clamped to the input's bounds, shown
// normalised, then written as a JSON number.
void numeric_setting_input_commit(Preferences& view, ui::NumberInput& input,
                                  std::optional<std::string_view> key);
void search_input_changed(Preferences& view);
void input_set_text(ui::TextInput& input, const QString& text);
void input_clear_text(ui::TextInput& input);

// The view follows the core: settings, groups and the data page.
void preferences_on_core_event(Preferences& view, const core::root::CoreEvent& event);
// Reads the user groups into the view; a failure keeps what it had.
void startup_groups_task(Preferences& view);

// The dialogs SV_PREFERENCES_DEMO can open, by exact name. Later pages add
// theirs; an unknown name logs "unknown preferences demo <name>".
using DemoOpener = std::function<void(Preferences&)>;
[[nodiscard]] std::map<std::string, DemoOpener, std::less<>>& preferences_demo_openers();
// Once the view is in its window, opens the demo dialog of `name`.
void preferences_demo_task(Preferences& view, std::string name);

}  // namespace sv::app::preferences::view
