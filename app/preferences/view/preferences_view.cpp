/*
 * Holds the preferences view together: it builds the setting inputs once, switches pages, and
 * keeps inputs, sidebar and body in step with the settings, the language and the core. An edit
 * goes from an input's signal to a handler that sets the value; when the settings copy reports a
 * change, refresh_inputs writes the stored values back into the inputs and refreshes the body.
 * Core events replace the settings copy and start reloads, whose results return through the
 * setters that store them and emit a signal. Inputs must exist before the frame is rendered, and
 * the frame before a page is selected.
 */
#include "app/preferences/view/preferences_view.h"

#include <QCoreApplication>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <utility>

#include "app/clipboard/list/image_cache.h"
#include "app/i18n/core_messages.h"
#include "app/i18n/i18n.h"
#include "app/preferences/view/body.h"
#include "app/preferences/view/data/export_dialog.h"
#include "app/preferences/view/extensions/extensions.h"
#include "app/preferences/view/frame.h"
#include "app/preferences/view/capture/retention.h"
#include "app/preferences/view/controls/rows.h"
#include "app/preferences/view/shortcuts/recording.h"
#include "app/preferences/view/capture/source_apps.h"
#include "app/preferences/view/sync/sync.h"
#include "app/preferences/view/view_text.h"
#include "core/log/log.h"
#include "core/ops/groups.h"
#include "core/root/core_root.h"
#include "core/settings/validate.h"
#include "ui/component_strings.h"
#include "ui/input_state.h"
#include "ui/number_input.h"
#include "ui/overlay.h"
#include "ui/scroll_area.h"
#include "ui/select.h"
#include "ui/slider.h"
#include "ui/text_input.h"
#include "ui/theme.h"
#include "ui/toggle.h"

namespace sv::app::preferences::view {
namespace {

constexpr std::size_t kImageCacheCapacity = 128;
constexpr std::string_view kRetentionValueId = "history.retention.value";
constexpr std::string_view kRetentionUnitId = "history.retention.unit";
constexpr std::string_view kStartupGroupId = "window.selectGroupOnOpen";
// The order must match the unit enum of the retention setting: create_inputs uses the enum's
// number as an index into this list.
constexpr std::array<std::string_view, 6> kRetentionUnits{"minutes", "hours",  "days",
                                                          "weeks",   "months", "forever"};

// The two fixed choices come first, then the user's groups. The "group:" prefix is part of the
// stored value and keeps a group's id from being mistaken for "all" or "preserve". The fixed
// labels are translated, while group names are shown as they are.
std::vector<ui::SelectOption> startup_group_options(
    std::string_view key, const std::vector<core::db::ClipboardGroupRow>& groups) {
  std::vector<ui::SelectOption> options;
  for (const std::string_view value : {"all", "preserve"}) {
    options.push_back({qs(value), tr_key(std::string("preferences:schema.settings.") +
                                         std::string(key) + ".options." + std::string(value))});
  }
  for (const auto& group : groups) {
    options.push_back({qs("group:" + group.id), qs(group.name)});
  }
  return options;
}

// Chinese first; "English" is the same in every language.
std::vector<ui::SelectOption> language_options() {
  return {{QStringLiteral("zh-CN"),
           tr_key("preferences:schema.settings.appearance.language.options.zh-CN")},
          {QStringLiteral("en-US"), QStringLiteral("English")}};
}

// The labels are looked up at each call, so calling it again after a language change gives the
// options in the new language.
std::vector<ui::SelectOption> control_select_options(const Control& control) {
  std::vector<ui::SelectOption> options;
  for (auto& [value, label] : control_option_labels(control)) {
    options.push_back({qs(value), qs(label)});
  }
  return options;
}

std::vector<ui::SelectOption> retention_unit_options() {
  std::vector<ui::SelectOption> units;
  for (const std::string_view unit : kRetentionUnits) {
    units.push_back(
        {qs(unit), tr_key(std::string("preferences:schema.retentionUnits.") + std::string(unit))});
  }
  return units;
}

// Returns the first control with this id, or null when the schema has none. The pointer leads into
// the schema and holds only as long as the schema is left unchanged.
const Control* find_control(const std::vector<Tab>& schema, std::string_view id) {
  for (const Tab& tab : schema) {
    for (const Section& section : tab.sections) {
      for (const Control& control : section.controls) {
        if (control.id == id) return &control;
      }
    }
  }
  return nullptr;
}

}  // namespace

// The variable counts only in a self-test, so a stray environment setting cannot move a normal
// start. "overview" is an extra name for the Data page and is tested before the tab ids; an
// unknown name falls back to General.
PreferenceTab start_page(bool selftest, const char* variable) {
  if (!selftest || variable == nullptr) return PreferenceTab::General;
  const std::string_view value(variable);
  if (value == "overview") return PreferenceTab::Data;
  return tab_of_id(value).value_or(PreferenceTab::General);
}

// The initialisers read context_ and not the parameter, which has been moved from by then. Without
// a core the view works on default settings, so it can be built and shown on its own.
Preferences::Preferences(PreferencesContext context, QWidget* parent)
    : QWidget(parent),
      context_(std::move(context)),
      schema_(preferences_schema_rows(context_.scope)),
      settings_(new SettingsCopy(context_.core,
                                 context_.core ? core::root::settings_snapshot(*context_.core)
                                               : core::settings::settings_default(),
                                 this)) {
  setObjectName(QStringLiteral("preferences"));
  image_cache_ = std::make_shared<clipboard::SvImageCache>(kImageCacheCapacity);
  reread_storage_location();
  // Kept apart from the setting, so that refresh_inputs can tell by comparing the two that the
  // setting was changed elsewhere.
  sidebar_collapsed_ = settings().appearance.preferences_sidebar_collapsed;
  // Has to come before the frame is rendered and a page is selected: preferences_select_page reads
  // the search input, and the pages place the inputs made here.
  create_inputs();
  page_ = start_page(context_.selftest, std::getenv("SV_PREFERENCES_TAB"));
  read_autostart();
  shortcut_state_ = new shortcuts::ShortcutState(*this);
  // Fills in sidebar_ and body_, which the page selection below uses at once.
  preferences_frame_render(*this, sidebar_, body_);
  preferences_select_page(page_);
  // Put off until the event loop runs, so the first page is not held up by the others. With body_
  // as the context object the call is dropped if the body is gone by then.
  QTimer::singleShot(0, body_, [this] { body_->build_pages_when_idle(); });

  connect(settings_, &SettingsCopy::changed, this, &Preferences::refresh_inputs);
  // The process changes its language and theme after the settings did; the
  // open window follows at once.
  connect(&ui::ComponentStringsNotifier::instance(), &ui::ComponentStringsNotifier::changed, this,
          &Preferences::apply_look);
  connect(&ui::ThemeNotifier::instance(), &ui::ThemeNotifier::applied, this,
          &Preferences::apply_look);
  connect(settings_, &SettingsCopy::refused, this, &Preferences::show_refusal);
  if (context_.core_events != nullptr) {
    connect(
        context_.core_events, &bridge::CoreEventBridge::coreEvent, this,
        [this](const core::root::CoreEvent& event) { preferences_on_core_event(*this, event); });
  }
  // Runs in the background. Until the groups arrive, the startup group select offers only its two
  // fixed choices.
  startup_groups_task(*this);
  sync::lan_status_reload(*this);
  // Heeded only in a self-test. The name is copied into a string because the call runs later, when
  // the pointer from getenv may no longer be valid.
  if (const char* demo = std::getenv("SV_PREFERENCES_DEMO"); demo != nullptr && context_.selftest) {
    QTimer::singleShot(0, this,
                       [this, name = std::string(demo)] { preferences_demo_task(*this, name); });
  }
}

void Preferences::reread_storage_location() {
  if (!context_.core) return;
  // If the location cannot be read, the one known before is kept.
  if (auto location = core::retention::storage_location_info(context_.core->paths)) {
    set_storage_location(std::move(*location));
  }
}

// True only when a location is known and it names a folder that cannot be reached; an unread
// location gives no notice.
bool Preferences::storage_location_notice() const {
  return storage_location_ && storage_location_->unavailable_dir.has_value();
}

// Makes one lasting input for each setting that is typed, chosen or slid, all from a single image
// of the settings. They are children of this view and registered under the control's id, through
// which later updates find them. Texts that depend on the language are set inside follow_look, so
// they are renewed without building the inputs again.
void Preferences::create_inputs() {
  const Document image = settings_to_json(settings());

  search_input_ = ui::TextInput::search(QStringLiteral("preferences-search"), this);
  follow_look([this] {
    search_input_->set_placeholder(tr_key("preferences:search.placeholder"));
    search_input_->setAccessibleName(tr_key("preferences:search.placeholder"));
  });
  connect(search_input_, &QLineEdit::textChanged, this, [this] { search_input_changed(*this); });

  // Null when the schema for this scope has no such control. The select is made anyway and only
  // goes without its accessible label.
  const Control* language = find_control(schema_, "appearance.language");
  language_select_ = new ui::Select(QStringLiteral("appearance.language"), language_options(),
                                    settings().appearance.language == core::InterfaceLanguage::EnUS
                                        ? QStringLiteral("en-US")
                                        : QStringLiteral("zh-CN"),
                                    this);
  follow_look([this, language] {
    language_select_->set_options(language_options());
    if (language != nullptr) language_select_->set_accessible_label(qs(control_title(*language)));
  });
  connect(language_select_, &ui::Select::value_activated, this,
          [this](const QString& value) { language_select_changed(*this, value); });

  device_name_input_ = new ui::TextInput(QStringLiteral("lan-device-name"), this);
  auto* device_name_limit =
      new ui::MaxCharactersValidator(core::settings::kMaxDeviceNameChars, device_name_input_);
  device_name_input_->setValidator(device_name_limit);
  // A stored name always fits: a cut is the user's paste or typing.
  connect(device_name_limit, &ui::MaxCharactersValidator::cut, this,
          [this] { sync::lan_device_name_cut(*this); });
  device_name_input_->setText(qs(settings_value_text(image, "sync.lan.deviceName").value_or("")));
  max_image_input_ = new ui::NumberInput(QStringLiteral("lan-max-image"), 1, 100, this);
  max_image_input_->set_value(settings_u64_at_path(image, "sync.lan.maxImageMb"));

  // The look callbacks below keep references to these controls. schema_ must therefore not be
  // rebuilt, or its vectors changed, while the view lives.
  for (const Tab& tab : schema_) {
    for (const Section& section : tab.sections) {
      for (const Control& control : section.controls) {
        const QString id = qs(control.id);
        const std::string key(control.key.value_or(""));
        switch (control.kind) {
          case ControlKind::Select: {
            // Already made above with its own options. It is not in select_inputs_ either, which
            // is why refresh_inputs sets it separately.
            if (control.id == "appearance.language") break;
            auto* select = new ui::Select(id, control_select_options(control),
                                          qs(settings_value_text(image, key).value_or("")), this);
            follow_look([select, &control] {
              select->set_options(control_select_options(control));
              select->set_accessible_label(qs(control_title(control)));
            });
            // The key is captured as a string of its own, since the handler runs long after this
            // pass of the loop has ended.
            connect(select, &ui::Select::value_activated, this, [this, key](const QString& value) {
              schema_select_changed(*this, key, value);
            });
            // Registered under the control's id and not under its settings key; every later lookup
            // has to use the id as well.
            select_inputs_[std::string(control.id)] = select;
            break;
          }
          case ControlKind::Number: {
            auto* input = new ui::NumberInput(id, control.min, control.max, this);
            const Document* stored = json_value_at_path(image, key);
            // A setting missing from the image starts at the control's lower bound, which is sure
            // to lie within the input's range.
            input->set_value(stored != nullptr ? settings_u64_at_path(image, key) : control.min);
            follow_look([input, &control] {
              input->setAccessibleName(qs(control_title(control)));
              with_unit_suffix(input, tr_key(std::string("preferences:schema.numberSuffixes.") +
                                             std::string(control.unit)));
            });
            connect(input, &ui::NumberInput::committed, this,
                    [this, input, key] { numeric_setting_input_commit(*this, *input, key); });
            number_inputs_[std::string(control.id)] = input;
            break;
          }
          case ControlKind::Slider: {
            // The slider works on 8-bit values, so a slider control's bounds must lie within 0 to
            // 255.
            const auto min = static_cast<std::uint8_t>(control.min);
            const auto max = static_cast<std::uint8_t>(control.max);
            const std::uint64_t stored = settings_u64_at_path(image, key);
            // The stored number is capped before it is narrowed: with a maximum of 100 a stored
            // 300 becomes 100, while a bare cast would wrap it to 44.
            auto* slider = new ui::IntegerSlider(
                id, {}, min, max, static_cast<std::uint8_t>(std::min<std::uint64_t>(stored, max)),
                this);
            follow_look(
                [slider, &control] { slider->setAccessibleName(qs(control_title(control))); });
            // Each edit is passed on directly; unlike the number inputs there is no separate
            // commit.
            connect(slider, &ui::IntegerSlider::value_edited, this,
                    [this, key](std::uint8_t value) {
                      preferences_set_value(*this, key, Document(value));
                    });
            slider_inputs_[std::string(control.id)] = slider;
            break;
          }
          case ControlKind::GroupSelect: {
            // groups_ is still empty when the constructor gets here.
            // preferences_set_startup_groups fills in the real groups and then sets the value
            // again.
            auto* select =
                new ui::Select(id, startup_group_options(key, groups_),
                               qs(settings_value_text(image, key).value_or("all")), this);
            // A group that was deleted matches no option.
            follow_look([this, select, key, &control] {
              // Reads groups_ at the time of the call, so a language change keeps the groups
              // loaded since.
              select->set_options(startup_group_options(key, groups_));
              select->set_accessible_label(qs(control_title(control)));
              select->set_placeholder(
                  tr_key("preferences:schema.settings." + key + ".options.missingGroup"));
            });
            connect(select, &ui::Select::value_activated, this, [this, key](const QString& value) {
              preferences_set_value(*this, key, Document(value.toStdString()));
            });
            select_inputs_[std::string(control.id)] = select;
            break;
          }
          default:
            break;
        }
      }
    }
  }

  // Retention is one setting spread over two inputs, a number and a unit. They have ids of their
  // own and are made outside the loop, and refresh_inputs leaves them to retention_inputs_update.
  const auto& retention = settings().clipboard.history.retention;
  auto* retention_value = new ui::NumberInput(qs(kRetentionValueId), 0,
                                              std::numeric_limits<std::uint32_t>::max(), this);
  retention_value->set_value(retention.value);
  number_inputs_[std::string(kRetentionValueId)] = retention_value;
  // The enum's number picks the unit's name. A number beyond the list throws here instead of
  // reading past its end.
  auto* retention_unit =
      new ui::Select(qs(kRetentionUnitId), retention_unit_options(),
                     qs(kRetentionUnits.at(static_cast<std::size_t>(retention.unit))), this);
  follow_look([retention_unit] { retention_unit->set_options(retention_unit_options()); });
  select_inputs_[std::string(kRetentionUnitId)] = retention_unit;
  connect(retention_value, &ui::NumberInput::committed, this,
          [this, retention_value] { retention_value_input_commit(*this, *retention_value); });
  connect(retention_unit, &ui::Select::value_activated, this,
          [this](const QString& value) { retention_unit_changed(*this, value); });

  // Inputs wait hidden until a page row places them.
  for (QWidget* input : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    input->hide();
  }
}

// Runs the callback now and again at every apply_look, so a text is written in one place for both
// cases. Callbacks are never taken out of the list: whatever they capture must live as long as the
// view.
void Preferences::follow_look(std::function<void()> apply) {
  apply();
  looks_.push_back(std::move(apply));
}

// The inputs go first, so the sidebar and the body are retranslated around inputs that already
// have their new texts.
void Preferences::apply_look() {
  for (const auto& apply : looks_) apply();
  sidebar_->retranslate();
  body_->retranslate();
}

// Goes to a page and, if an anchor is given, scrolls to that control's row. The order matters: the
// page is set first, anything folded that hides the anchor is opened, and only then is the body
// refreshed, because the anchor's widget is looked up in the refreshed body.
void Preferences::preferences_select_page(PreferenceTab page,
                                          std::optional<std::string_view> anchor) {
  // Called while page_ still names the page being left.
  shortcuts::shortcuts_page_left(*this);
  // Kept to tell an arrival on a page from selecting the page already shown, which matters for the
  // extensions below.
  const PreferenceTab previous = page_;
  page_ = page;
  // Clearing the search refreshes the body at the top of the new page.
  if (!search_input_->text().isEmpty()) input_clear_text(*search_input_);
  if (anchor) {
    // The page's number is its index in the schema, so the tabs must stand in the order of the
    // PreferenceTab enum.
    for (const Section& section : schema_.at(static_cast<std::size_t>(page)).sections) {
      for (const Control& control : section.controls) {
        if (control.id == *anchor &&
            control_is_folded(control, settings().clipboard.history.rules.size())) {
          expanded_tabs_.insert(page);
        }
      }
    }
    // This row lies inside an extension's folded part, which the search through the schema's
    // controls does not open.
    if (*anchor == "ocr.status") expand_extension("ocr");
  }
  sidebar_->show_page(page);
  body_->refresh();
  // A page starts at the top. For an anchor the delayed call below scrolls on from there.
  body_->scroll()->set_offset(0);
  if (anchor) {
    // The guarded pointer turns null if another refresh deletes the row before the delayed call
    // runs. An anchor without a widget simply leaves the page at its top.
    if (QPointer<QWidget> target = body_->anchor(page, *anchor)) {
      // Once the frame is laid out: the rows' layouts settle over several
      // posted layout requests, and a position read before the last of them
      // can leave the row partly below the fold.
      QTimer::singleShot(0, this, [this, target] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (target) body_->scroll()->ensureWidgetVisible(target, 0, 0);
      });
    }
  }
  // The Data page is reloaded at each selection, even when it was already shown. The extension
  // catalog and the OCR status are asked for only on arrival.
  if (page == PreferenceTab::Data) preferences_reload_task(*this);
  if (page == PreferenceTab::Extensions && previous != page) {
    extensions::refresh_extension_catalog(*this);
    image_text::refresh_ocr_status(*this);
  }
  // Comes last, so that listeners find the new page selected and its content refreshed.
  Q_EMIT page_changed(page);
}

void Preferences::more_options_toggle(PreferenceTab page) {
  // erase returns how many entries it removed: 0 means that the page was folded and has to be
  // added.
  if (!expanded_tabs_.erase(page)) expanded_tabs_.insert(page);
  body_->refresh();
}

// Changes only what the view shows; the setting itself is not written here.
void Preferences::set_sidebar_collapsed(bool collapsed, bool animated) {
  sidebar_collapsed_ = collapsed;
  sidebar_->set_collapsed(collapsed, animated);
}

QScrollArea* Preferences::body_scroll() const { return body_->scroll(); }

void Preferences::read_autostart() {
  // Cleared first, so that a missing hook or a failed query leaves the state unknown instead of
  // keeping an old answer.
  autostart_.reset();
  if (!context_.autostart_is_enabled) return;
  if (const auto registered = context_.autostart_is_enabled()) {
    // The setting is stored along with the system's answer, so the two can be compared as they
    // stood at the same moment.
    autostart_ =
        AutostartReading{.registered = *registered, .setting = settings().general.auto_start};
  }
}

void Preferences::set_number_setting(std::string_view key, std::uint64_t value) {
  preferences_set_value(*this, key, Document(value));
}

void Preferences::set_lan_max_image_mb(std::uint64_t value) {
  set_number_setting("sync.lan.maxImageMb", value);
}

void Preferences::preferences_set_startup_groups(std::vector<core::db::ClipboardGroupRow> groups) {
  groups_ = std::move(groups);
  Q_EMIT groups_changed();
  const Control* control = find_control(schema_, kStartupGroupId);
  const auto select = select_inputs_.find(std::string(kStartupGroupId));
  // A schema for another scope may have no startup group control. The groups are stored and
  // announced all the same.
  if (control == nullptr || select == select_inputs_.end()) return;
  // The options come before the value: a stored group can only be shown as chosen once it is among
  // the options.
  select->second->set_options(startup_group_options(*control->key, groups_));
  select->second->set_value(
      qs(settings_value_text(settings_to_json(settings()), *control->key).value_or("all")));
}

void Preferences::set_storage_overview(core::retention::StorageOverview overview) {
  storage_overview_ = std::move(overview);
  Q_EMIT storage_overview_changed();
}

void Preferences::set_storage_migrating(bool migrating) {
  storage_migrating_ = migrating;
  Q_EMIT storage_changed();
}

void Preferences::set_storage_location(core::retention::StorageLocation location) {
  storage_location_ = std::move(location);
  Q_EMIT storage_changed();
}

void Preferences::drop_storage_overview() {
  storage_overview_.reset();
  Q_EMIT storage_overview_changed();
}

// Things may have changed while the window was hidden, so they are read again. The autostart state
// comes before the body's refresh, which then already shows the new reading. The catalog is asked
// for only if its page is open, since selecting that page later does it anyway.
void Preferences::preferences_window_shown() {
  read_autostart();
  body_->refresh_settings();
  preferences_reload_task(*this);
  sync::lan_status_reload(*this);
  if (page_ == PreferenceTab::Extensions) extensions::refresh_extension_catalog(*this);
  image_text::refresh_ocr_status(*this);
}

void Preferences::toggle_extension_expanded(const std::string& id) {
  if (!expanded_extensions_.erase(id)) expanded_extensions_.insert(id);
  Q_EMIT expanded_extensions_changed();
}

void Preferences::expand_extension(const std::string& id) {
  // insert tells whether the id was new; an extension that is already open causes no signal and so
  // no needless redraw.
  if (expanded_extensions_.insert(id).second) Q_EMIT expanded_extensions_changed();
}

// The context's host has precedence. The fallback is made at the first call and kept for the rest
// of the program, so the reference returned for it stays valid.
const extensions::ExtensionHost& Preferences::extension_host() const {
  if (context_.extension_host) return *context_.extension_host;
  static const extensions::ExtensionHost updater = extensions::extension_updater_host();
  return updater;
}

// Stores a new status and follows the end of its pairing offer. At most one delayed call is
// pending, and an id of 0 means none.
void Preferences::preferences_set_lan_status(core::sync::LanSyncStatus status) {
  ui::DelayScheduler& delays = ui::DelayScheduler::instance();
  // The earlier call is cancelled first, or the end of an old offer would mark the new one as
  // ended.
  delays.cancel(pairing_offer_end_);
  pairing_offer_end_ = 0;
  if (status.pairing_code && !status.pairing_code->empty()) {
    pairing_offer_ended_ = false;
    if (status.pairing_offered_until) {
      // An offer until 12:05 seen at 12:03 leaves two minutes. One whose time has already passed
      // gets a delay of zero, not a negative one, and ends through the same path.
      const auto left = std::max(*status.pairing_offered_until - core::time::now_utc(),
                                 core::time::UtcTime::duration::zero());
      pairing_offer_end_ = delays.schedule(this, left, [this] {
        pairing_offer_end_ = 0;
        // The view shows the end at once, and the reload then fetches what the service itself
        // says.
        pairing_offer_ended_ = true;
        Q_EMIT lan_status_changed();
        sync::lan_status_reload(*this);
      });
    }
  } else if (!status.running) {
    pairing_offer_ended_ = false;
  }
  // Moved only now, because the branches above still read the status.
  lan_status_ = std::move(status);
  Q_EMIT lan_status_changed();
}

void Preferences::set_pairing_code_hidden(bool hidden) {
  pairing_code_hidden_ = hidden;
  Q_EMIT lan_status_changed();
}

// Writes the stored settings into all kept inputs. It runs after every change of the settings
// copy, the view's own edits included, so it must not disturb a field that is being typed in.
void Preferences::refresh_inputs() {
  const Document image = settings_to_json(settings());
  for (const Tab& tab : schema_) {
    for (const Section& section : tab.sections) {
      for (const Control& control : section.controls) {
        // Controls without a settings key have no stored value to show.
        if (!control.key) continue;
        const std::string id(control.id);
        if (const auto select = select_inputs_.find(id); select != select_inputs_.end()) {
          // If the setting has no text value, the select keeps what it shows.
          if (const auto text = settings_value_text(image, *control.key)) {
            select->second->set_value(qs(*text));
          }
        }
        if (const auto number = number_inputs_.find(id); number != number_inputs_.end()) {
          number->second->set_value(settings_u64_at_path(image, *control.key));
        }
        if (const auto slider = slider_inputs_.find(id); slider != slider_inputs_.end()) {
          // Capped before narrowing to 8 bits, for the same reason as when the slider is made.
          slider->second->set_value(static_cast<std::uint8_t>(
              std::min<std::uint64_t>(settings_u64_at_path(image, *control.key), 100)));
        }
      }
    }
  }
  if (const auto language = settings_value_text(image, "appearance.language")) {
    language_select_->set_value(qs(*language));
  }
  // The LAN inputs are written when editing ends; until then they keep
  // what is being typed. Once written (or refused) they show what is stored.
  const QString device = qs(settings_value_text(image, "sync.lan.deviceName").value_or(""));
  // An unchanged text is not set again, because setText moves the cursor to the end and drops the
  // undo history.
  if (!(device_name_input_->hasFocus() && device_name_input_->isModified()) &&
      device_name_input_->text() != device) {
    input_set_text(*device_name_input_, device);
  }
  if (!(max_image_input_->hasFocus() && max_image_input_->isModified())) {
    max_image_input_->set_value(settings_u64_at_path(image, "sync.lan.maxImageMb"));
  }
  retention_inputs_update(*this);
  // A change from elsewhere (another window, a reset) moves the sidebar at
  // once.
  if (settings().appearance.preferences_sidebar_collapsed != sidebar_collapsed_) {
    // Without animation: the user did not click here. set_sidebar_collapsed also updates the
    // view's own copy, so the next refresh finds the two equal.
    set_sidebar_collapsed(settings().appearance.preferences_sidebar_collapsed, false);
  }
  body_->refresh_settings();
}

void Preferences::show_refusal(const QString& message) {
  // The log gets the message as it came, while the toast goes through the translated error text.
  core::log::error(kViewTarget, "preferences update failed: {}", message.toStdString());
  preferences_error_toast(*this, "commands:labels.saveSettings", message.toStdString());
}

void preferences_error_toast(const QWidget& view, std::string_view label_key,
                             std::string_view message) {
  ui::overlays(ui::Toast(ui::ToastKind::Error, qs(i18n::error_text(label_key, message))), &view);
}

ui::Switch* toggle_setting_switch(std::string_view key, bool on, const QString& label,
                                  Preferences& view) {
  auto* toggle = new ui::Switch(qs(key));
  // Set before the click handler is installed, so that showing the stored state can never be taken
  // for an edit and written back.
  toggle->set_checked(on);
  toggle->set_accessible_label(label);
  // Keeps a plain pointer to the view, which must outlive the switch. The key is copied because
  // the caller's text may be gone by the time of a click.
  toggle->set_on_click([target = &view, key = std::string(key)](bool value) {
    preferences_set_value(*target, key, Document(value));
  });
  return toggle;
}

void schema_select_changed(Preferences& view, std::string_view key,
                           const std::optional<QString>& value) {
  // No value means that nothing was chosen, so the setting stays as it is.
  if (!value) return;
  preferences_set_value(view, key, Document(value->toStdString()));
}

void language_select_changed(Preferences& view, const std::optional<QString>& value) {
  schema_select_changed(view, "appearance.language", value);
}

// Brings the typed text into the input's bounds, shows the result and stores it: with bounds of 1
// and 100, a typed 250 becomes 100 in the field and in the setting. Without a key only the field
// is tidied and nothing is stored.
void numeric_setting_input_commit(Preferences& view, ui::NumberInput& input,
                                  std::optional<std::string_view> key) {
  const auto& bounds = input.state();
  const std::uint64_t value = ui::parse_clamped_integer(input.text(), bounds.min, bounds.max);
  const QString text = QString::number(value);
  if (input.text() != text) input_set_text(input, text);
  if (key) view.set_number_setting(*key, value);
}

// The refreshed body holds other rows, so an old scroll position would have no meaning in it.
void search_input_changed(Preferences& view) {
  view.body_scroll()->verticalScrollBar()->setValue(0);
  view.body_scroll()->horizontalScrollBar()->setValue(0);
  view.body()->refresh();
}

void input_set_text(ui::TextInput& input, const QString& text) { input.setText(text); }

void input_clear_text(ui::TextInput& input) { input.clear(); }

// Takes each core event in a fixed order: first the settings copy, then the startup groups, then
// the data of the open page. The LAN and image text parts get every event afterwards and pick out
// what concerns them.
void preferences_on_core_event(Preferences& view, const core::root::CoreEvent& event) {
  namespace ev = core::root::core_event;
  const auto& core = view.core();
  const bool settings_changed = std::holds_alternative<ev::SettingsUpdated>(event);
  if (settings_changed && core) {
    // Replaced before anything else, so the reloads started below already see the new settings.
    view.settings_copy().replace_from_core(core::root::settings_snapshot(*core));
  }
  // A settings change counts too, because it may choose another startup group.
  if (settings_changed || std::holds_alternative<ev::GroupsUpdated>(event) ||
      std::holds_alternative<ev::ClipboardReloaded>(event)) {
    startup_groups_task(view);
  }
  const bool reloaded = std::holds_alternative<ev::ClipboardReloaded>(event);
  const bool data_changed = std::holds_alternative<ev::ClipboardUpserted>(event) ||
                            std::holds_alternative<ev::ClipboardCleaned>(event) ||
                            std::holds_alternative<ev::GroupsUpdated>(event) || reloaded;
  // On the other pages the reload is left out: selecting the Data page starts one of its own.
  if (view.page() == PreferenceTab::Data) {
    // An imported backup may bring another place and other applications'
    // icons.
    if (reloaded) {
      view.reread_storage_location();
      view.image_cache()->clear();
    }
    if (data_changed) preferences_reload_task(view);
  }
  sync::lan_sync_on_core_event(view, event);
  image_text::image_text_on_core_event(view, event);
}

// Reads the groups in the background and hands them to the view. If that fails, the groups known
// before stay in place and only a warning is logged.
void startup_groups_task(Preferences& view) {
  const auto core = view.core();
  if (!core) return;
  view.groups_task() = bridge::UiTask::start(
      core->runtime, &view, core::ops::ops_list_groups_task(core),
      [target = &view](Result<std::vector<core::db::ClipboardGroupRow>> groups) {
        if (!groups) {
          core::log::warn(kViewTarget, "startup groups could not be loaded: {}",
                          groups.error().full());
          return;
        }
        target->preferences_set_startup_groups(std::move(*groups));
      });
}

// The table is built at the first call and shared from then on. It is returned by plain reference,
// so a caller can add openers of its own.
std::map<std::string, DemoOpener, std::less<>>& preferences_demo_openers() {
  static std::map<std::string, DemoOpener, std::less<>> openers = [] {
    std::map<std::string, DemoOpener, std::less<>> pages;
    data::add_export_demo_openers(pages);
    pages["rule"] = open_new_retention_rule;
    // Wrapped because this dialog needs the settings key of its list as a second argument, while
    // an opener takes only the view.
    pages["apps"] = [](Preferences& view) { open_source_apps_dialog(view, "source.excludedApps"); };
    return pages;
  }();
  return openers;
}

// Opens the named dialog; an unknown name is logged and otherwise ignored, so a mistyped demo
// leaves the window as it is.
void preferences_demo_task(Preferences& view, std::string name) {
  const auto& openers = preferences_demo_openers();
  if (const auto opener = openers.find(name); opener != openers.end()) {
    opener->second(view);
    return;
  }
  core::log::warn(kViewTarget, "unknown preferences demo {}", name);
}

}  // namespace sv::app::preferences::view
