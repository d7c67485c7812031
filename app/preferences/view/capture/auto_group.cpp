/*
 * Shows the rules that put copies from chosen applications into a group, lets the user edit them,
 * and writes the changed list back as one setting. Opening the editor first lists the source
 * applications on the core; the dialog then holds a rule editor, and an accepted Save passes its
 * rule and application list on to be stored. Each list edit takes the rules by value and returns
 * the new list, which is written whole. Row handlers keep only the rule's id and read the current
 * rules from the view's settings at the click. The rows' application names come from one list
 * owned by the view, which signals when it is replaced.
 */
#include "app/preferences/view/capture/auto_group.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QStringList>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "app/bridge/ui_task.h"
#include "app/clipboard/view/group_dialogs.h"
#include "app/clipboard/list/image_cache.h"
#include "app/i18n/i18n.h"
#include "app/preferences/settings_values.h"
#include "app/preferences/view/data/export_parts.h"
#include "app/preferences/view/controls/elided_label.h"
#include "app/preferences/view/preferences_view.h"
#include "app/preferences/view/controls/rows.h"
#include "app/preferences/view/capture/source_apps.h"
#include "app/preferences/view/view_text.h"
#include "core/json/record.h"
#include "core/log/log.h"
#include "core/root/core_root.h"
#include "ui/button.h"
#include "ui/dialog.h"
#include "ui/divided_row.h"
#include "ui/select.h"
#include "ui/theme.h"
#include "ui/toggle.h"

namespace sv::app::preferences::view {
namespace {

constexpr std::string_view kAutoGroupRulesKey = "clipboard.autoGroupRules";
// Each rule editor makes its own image cache with this number for its picker; the cache is not
// shared between dialogs.
constexpr std::size_t kAutoGroupIconCache = 128;

// The group id is the option's value and the name its label, so the select's chosen value can be
// read back directly as a group id.
std::vector<ui::SelectOption> group_option_items(
    const std::vector<std::pair<std::string, std::string>>& groups) {
  std::vector<ui::SelectOption> options;
  for (const auto& [id, name] : groups) options.push_back({qs(id), qs(name)});
  return options;
}

// The last part of a path, "/" or "\" separated, without a trailing ".exe".
std::string app_id_short_name(std::string_view id) {
  // Both separators count on every platform, so "C:\Tools\Foo.exe" gives "Foo.exe" here and "Foo"
  // after the suffix is cut. An id without a separator is used whole.
  const std::size_t slash = id.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? id : id.substr(slash + 1);
  // The comparison is case-sensitive: "foo.EXE" keeps its ending.
  if (name.ends_with(".exe")) name.remove_suffix(4);
  return std::string(name);
}

QLabel* editor_field_caption(std::string_view key, QWidget* parent) {
  QLabel* caption = wrapping_label(ui::TextSize::Small, parent);
  caption->setText(auto_group_text(key));
  set_color(caption, QPalette::WindowText, ui::theme_palette().secondary);
  return caption;
}

}  // namespace

QString auto_group_text(std::string_view key) {
  return tr_key(std::string("preferences:autoGroup.") + std::string(key));
}

AutoGroupApps::AutoGroupApps(QObject* parent) : QObject(parent) {
  // auto_group_apps finds the list by this object name, so the two strings must stay equal;
  // otherwise each lookup would make another, empty list.
  setObjectName(QStringLiteral("auto-group-apps"));
}

// The signal comes after the replacement, so a slot that reads apps() gets the new list. It is
// sent even when the new list equals the old one.
void AutoGroupApps::store_auto_group_apps(std::vector<core::ops::SourceAppEntry> apps) {
  apps_ = std::move(apps);
  Q_EMIT changed();
}

AutoGroupApps& auto_group_apps(Preferences& view) {
  // Looks at direct children only, so an object of the same name deeper in the widget tree is not
  // taken for the view's list.
  if (auto* apps = view.findChild<AutoGroupApps*>(QStringLiteral("auto-group-apps"),
                                                  Qt::FindDirectChildrenOnly)) {
    return *apps;
  }
  // The view is the parent and deletes the list, so the returned reference must not be kept longer
  // than the view.
  return *new AutoGroupApps(&view);
}

void load_auto_group_apps(Preferences& view) {
  const std::shared_ptr<core::root::CoreRoot>& core = view.core();
  if (!core) return;
  // The listing ends later, when the view may already be destroyed. The guarded pointer is null by
  // then and the result is dropped.
  const QPointer<Preferences> target(&view);
  bridge::UiTask::start(core->runtime, &view, core::ops::ops_list_source_apps_task(core),
                        [target](Result<std::vector<core::ops::SourceAppEntry>> apps) {
                          // A failure leaves the stored list as it was and sends no signal.
                          if (!apps) {
                            core::log::warn(kAutoGroupTarget,
                                            "auto group apps could not be loaded: {}",
                                            apps.error().full());
                            return;
                          }
                          if (target) auto_group_apps(*target).store_auto_group_apps(*apps);
                        });
}

// Scans all rules for each candidate number and stops at the first gap: with "auto-group-1" and
// "auto-group-3" present it returns "auto-group-2". The loop needs no upper bound, because a
// finite list cannot take every number. The number of a removed rule may be given out again.
std::string new_auto_group_rule_id(const std::vector<AutoGroupRule>& rules) {
  for (std::size_t n = 1;; ++n) {
    std::string id = "auto-group-" + std::to_string(n);
    const bool taken = std::any_of(rules.begin(), rules.end(),
                                   [&](const AutoGroupRule& rule) { return rule.id == id; });
    if (!taken) return id;
  }
}

QString auto_group_rule_group_name(const AutoGroupRule& rule,
                                   const std::vector<core::db::ClipboardGroupRow>& groups) {
  const auto group =
      std::find_if(groups.begin(), groups.end(),
                   [&](const core::db::ClipboardGroupRow& row) { return row.id == rule.group_id; });
  // A rule stores only the id of its group, so it can point at a group that is not in the list;
  // the row then shows a fixed translated text.
  return group != groups.end() ? qs(group->name) : auto_group_text("missingGroup");
}

QString auto_group_rule_app_names(const AutoGroupRule& rule,
                                  const std::vector<core::ops::SourceAppEntry>& apps) {
  QStringList names;
  for (const std::string& id : rule.app_ids) {
    // Ids are compared with the core's own equality rather than ==, the same test the editor uses
    // when it merges ticked ids.
    const auto known = std::find_if(apps.begin(), apps.end(), [&](const auto& app) {
      return core::ops::app_ids_equal(app.id, id);
    });
    // A listed application with an empty name is treated like an unlisted one, so the row falls
    // back to the short id instead of a blank entry.
    names.push_back(known != apps.end() && !known->name.empty() ? qs(known->name)
                                                                : qs(app_id_short_name(id)));
  }
  return names.join(QStringLiteral("、"));
}

std::vector<AutoGroupRule> auto_group_rules_upserted(std::vector<AutoGroupRule> rules,
                                                     AutoGroupRule rule) {
  // The search reads rule.id, so it has to finish before the rule is moved into the list below.
  const auto same = std::find_if(rules.begin(), rules.end(),
                                 [&](const AutoGroupRule& known) { return known.id == rule.id; });
  if (same != rules.end()) {
    *same = std::move(rule);
  } else {
    rules.push_back(std::move(rule));
  }
  return rules;
}

std::vector<AutoGroupRule> auto_group_rules_enabled(std::vector<AutoGroupRule> rules,
                                                    std::string_view id, bool enabled) {
  const auto same = std::find_if(rules.begin(), rules.end(),
                                 [&](const AutoGroupRule& rule) { return rule.id == id; });
  // An id that no rule has leaves the list unchanged.
  if (same != rules.end()) same->enabled = enabled;
  return rules;
}

std::vector<AutoGroupRule> auto_group_rules_removed(std::vector<AutoGroupRule> rules,
                                                    std::string_view id) {
  std::erase_if(rules, [&](const AutoGroupRule& rule) { return rule.id == id; });
  return rules;
}

void preferences_set_auto_group_rules(Preferences& view, const std::vector<AutoGroupRule>& rules) {
  // The setting is one JSON document for the whole list, so a change to a single rule rewrites all
  // of them, and the caller must pass the complete list.
  preferences_set_value(view, kAutoGroupRulesKey, core::json::write_document(rules));
}

void auto_group_enabled_changed(Preferences& view, std::string_view id, bool enabled) {
  // The rules are passed by value: the edit works on a copy, and the view's settings object is not
  // touched here.
  preferences_set_auto_group_rules(
      view, auto_group_rules_enabled(view.settings().clipboard.auto_group_rules, id, enabled));
}

void auto_group_delete_clicked(Preferences& view, std::string_view id) {
  preferences_set_auto_group_rules(
      view, auto_group_rules_removed(view.settings().clipboard.auto_group_rules, id));
}

void upsert_auto_group_rule(Preferences& view, AutoGroupRule rule,
                            std::vector<core::ops::SourceAppEntry> apps) {
  // The names are stored before the rule is written, so a row built for the written rule already
  // finds the names of applications added in the picker.
  auto_group_apps(view).store_auto_group_apps(std::move(apps));
  preferences_set_auto_group_rules(
      view, auto_group_rules_upserted(view.settings().clipboard.auto_group_rules, std::move(rule)));
}

namespace auto_group {

// Members are initialised in the order the class declares them, which matters here: the select and
// the picker read rule_ and groups_, the members, because the parameters behind them have already
// been moved from. Declaring either widget before those members would have it read uninitialised
// data.
RuleEditor::RuleEditor(AutoGroupRule rule, std::vector<std::pair<std::string, std::string>> groups,
                       std::vector<core::ops::SourceAppEntry> apps,
                       std::shared_ptr<core::root::CoreRoot> core, QWidget* parent)
    : QWidget(parent),
      rule_(std::move(rule)),
      groups_(std::move(groups)),
      core_(std::move(core)),
      group_select_(new ui::Select(QStringLiteral("auto-group-group"), group_option_items(groups_),
                                   qs(rule_.group_id), this)),
      app_picker_(new SourceAppsDialog(
          std::move(apps), rule_.app_ids,
          std::make_shared<clipboard::SvImageCache>(kAutoGroupIconCache), this)),
      required_(wrapping_label(ui::TextSize::Small, this)) {
  setObjectName(QStringLiteral("auto-group-rule-editor"));
  group_select_->set_placeholder(auto_group_text("pickGroup"));
  group_select_->set_accessible_label(auto_group_text("group"));
  required_->setObjectName(QStringLiteral("auto-group-required"));
  required_->setText(auto_group_text("required"));
  set_color(required_, QPalette::WindowText, ui::theme_palette().error);

  auto* new_group =
      new ui::Button(QStringLiteral("auto-group-new-group"), auto_group_text("newGroup"), this);
  new_group->set_icon(ui::IconName::Plus);
  new_group->set_on_click([this] {
    // The core may be null; the editor still works, but this button then does nothing.
    if (!core_) return;
    clipboard::open_new_group_editor(this, core_, [this](const clipboard::Group& group) {
      take_new_group(group.id.str(), group.name.str());
    });
  });

  auto* form = new QVBoxLayout(this);
  form->setContentsMargins(0, 0, 0, 0);
  form->setSpacing(px(0.75F));
  auto* group_field = new QVBoxLayout();
  group_field->setContentsMargins(0, 0, 0, 0);
  group_field->setSpacing(px(0.25F));
  group_field->addWidget(editor_field_caption("group", this));
  auto* group_line = new QHBoxLayout();
  group_line->setContentsMargins(0, 0, 0, 0);
  group_line->setSpacing(px(0.5F));
  // Stretch 1 gives the spare width of the line to the select, while the button keeps its own
  // size.
  group_line->addWidget(group_select_, 1);
  group_line->addWidget(new_group);
  group_field->addLayout(group_line);
  form->addLayout(group_field);
  auto* apps_field = new QVBoxLayout();
  apps_field->setContentsMargins(0, 0, 0, 0);
  apps_field->setSpacing(px(0.25F));
  apps_field->addWidget(editor_field_caption("apps", this));
  apps_field->addWidget(app_picker_);
  form->addLayout(apps_field);
  form->addWidget(required_);

  // Both signals rerun the check, so after a refused Save the message goes away as soon as the
  // form is complete, without another Save.
  connect(group_select_, &ui::Select::value_activated, this, [this] { show_state(); });
  connect(app_picker_, &SourceAppsDialog::changed, this, [this] { show_state(); });
  // Hides the message at the start, since submitted_ is still false.
  show_state();
}

bool RuleEditor::rule_editor_is_valid() const {
  const std::optional<QString> group = group_select_->selected_value();
  // The select may hold no value or an empty one; both count as no group chosen.
  return group && !group->isEmpty() && !app_picker_->selected_ids().empty();
}

// submitted_ has to be set before show_state, which reads it. It is not reset anywhere, so from
// the first Save on the message follows the validity of the form.
bool RuleEditor::rule_editor_save() {
  submitted_ = true;
  show_state();
  return rule_editor_is_valid();
}

AutoGroupRule RuleEditor::read_rule_editor() const {
  // Starting from a copy of the opened rule carries over whatever the form does not edit; only the
  // group and the applications are replaced below.
  AutoGroupRule rule = rule_;
  const std::optional<QString> group = group_select_->selected_value();
  rule.group_id = group ? group->toStdString() : std::string();
  // In the picker's order; ticked ids the picker does not list stay last.
  rule.app_ids.clear();
  for (const auto& app : app_picker_->apps()) {
    if (app_picker_->is_selected(app.id)) rule.app_ids.push_back(app.id);
  }
  // The second pass adds the ticked ids that the first did not reach. With A and B listed and X
  // and B ticked, the first pass gives B and this one appends X. Comparing with app_ids_equal
  // keeps two spellings the core treats as equal from being stored twice.
  for (const std::string& id : app_picker_->selected_ids()) {
    const bool listed =
        std::any_of(rule.app_ids.begin(), rule.app_ids.end(),
                    [&](const std::string& known) { return core::ops::app_ids_equal(known, id); });
    if (!listed) rule.app_ids.push_back(id);
  }
  return rule;
}

void RuleEditor::take_new_group(std::string id, std::string name) {
  // The id is copied, not moved, because set_value still needs it. The options are replaced before
  // the value is set, so that the new id is among them when it is chosen.
  groups_.emplace_back(id, std::move(name));
  group_select_->set_options(group_option_items(groups_));
  group_select_->set_value(qs(id));
  show_state();
}

void RuleEditor::show_state() { required_->setVisible(submitted_ && !rule_editor_is_valid()); }

}  // namespace auto_group

void open_auto_group_rule_editor(Preferences& view, std::optional<AutoGroupRule> rule) {
  const std::shared_ptr<core::root::CoreRoot>& core = view.core();
  if (!core) return;
  const bool editing = rule.has_value();
  AutoGroupRule seed;
  // The id decides what Save does later: an edited rule keeps its own and replaces the stored one,
  // while a new rule gets a free id and is appended.
  if (rule) {
    seed = std::move(*rule);
  } else {
    seed.id = new_auto_group_rule_id(view.settings().clipboard.auto_group_rules);
    seed.enabled = true;
  }
  const QPointer<Preferences> target(&view);
  // The seed waits inside the callback while the listing runs; the lambda is mutable so that the
  // seed can be moved on to the dialog at the end.
  bridge::UiTask::start(
      core->runtime, &view, core::ops::ops_list_source_apps_task(core),
      [target, seed = std::move(seed),
       editing](Result<std::vector<core::ops::SourceAppEntry>> apps) mutable {
        if (!apps) {
          core::log::warn(kAutoGroupTarget, "could not load source apps: {}", apps.error().full());
          return;
        }
        if (target) open_rule_editor_dialog(*target, std::move(seed), editing, std::move(*apps));
      });
}

void open_rule_editor_dialog(Preferences& view, AutoGroupRule rule, bool editing,
                             std::vector<core::ops::SourceAppEntry> apps) {
  std::vector<std::pair<std::string, std::string>> groups;
  for (const core::db::ClipboardGroupRow& group : view.groups()) {
    groups.emplace_back(group.id, group.name);
  }
  // Created without a parent and handed to the dialog body below. The guarded pointer tells the
  // handlers whether the editor still exists.
  auto* editor =
      new auto_group::RuleEditor(std::move(rule), std::move(groups), std::move(apps), view.core());
  const QPointer<auto_group::RuleEditor> guarded(editor);

  auto add =
      std::make_unique<ui::Button>(QStringLiteral("source-app-add"),
                                   tr_key("preferences:schema.settings.source.appTransfer.addApp"));
  add->set_icon(ui::IconName::Plus);
  // This button sits in the dialog's footer, outside the editor, so it reaches the picker through
  // the guarded pointer and does nothing once the editor is gone.
  add->set_on_click([guarded, core = view.core()] {
    if (guarded && core) source_app_add_task(*guarded->app_picker(), core);
  });

  // Carries the result from on_ok, where the editor can still be read, to the step after the
  // dialog has closed. Both lambdas share it; it stays empty unless a Save was accepted.
  struct Saved {
    AutoGroupRule rule;
    std::vector<core::ops::SourceAppEntry> apps;
  };
  auto saved = std::make_shared<std::optional<Saved>>();
  ui::DialogRequest request;
  request.title = auto_group_text(editing ? "edit" : "add");
  request.ok_label = tr_key("common:actions.save");
  request.cancel_label = tr_key("common:actions.cancel");
  request.body = std::make_unique<data::ScrollingDialogBody>(editor);
  request.footer_extra = std::move(add);
  // Read as Save closes the dialog: the editor goes with it.
  request.on_ok = [guarded, saved] {
    // Returning false keeps the dialog open, now with the "required" message showing.
    if (!guarded || !guarded->rule_editor_save()) return false;
    *saved = Saved{guarded->read_rule_editor(), guarded->app_picker()->apps()};
    return true;
  };
  ui::open_dialog(view.window(), std::move(request))
      .then(&view, [target = &view, saved](std::optional<bool> accepted) {
        // An empty optional also compares unequal to true, so a dialog that ended without an
        // answer is handled like Cancel.
        if (accepted != true || !*saved) return;
        upsert_auto_group_rule(*target, std::move((*saved)->rule), std::move((*saved)->apps));
      });
}

QWidget* auto_group_rule_row(const AutoGroupRule& rule, std::size_t index,
                             const std::vector<core::db::ClipboardGroupRow>& groups,
                             const std::vector<core::ops::SourceAppEntry>& apps, Preferences& view,
                             QWidget* parent) {
  // Object names carry the row's position, but the handlers below use the rule's id, so they still
  // hit the right rule if the list has changed since the row was built.
  const QString suffix = QString::number(index);
  auto* row = new ui::DividedRow(index == 0, parent);
  row->setObjectName(QStringLiteral("auto-group-rule-") + suffix);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(px(0.75F), px(0.5F), px(0.75F), px(0.5F));
  line->setSpacing(px(0.5F));

  const QString group_name = auto_group_rule_group_name(rule, groups);
  auto* toggle = new ui::Switch(QStringLiteral("auto-group-enabled-") + suffix, row);
  toggle->set_small(true);
  toggle->set_checked(rule.enabled);
  toggle->set_accessible_label(group_name);
  // The id is copied into the handler because the rule reference need not outlive this call. The
  // view is held by reference, so the row must not outlive it.
  toggle->set_on_click(
      [&view, id = rule.id](bool on) { auto_group_enabled_changed(view, id, on); });
  line->addWidget(toggle);

  auto* texts = new QWidget(row);
  auto* column = new QVBoxLayout(texts);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(px(0.125F));
  auto* group = new ElidedLabel(group_name, texts);
  group->setObjectName(QStringLiteral("auto-group-name-") + suffix);
  group->setFont(ui::text_size_font(ui::TextSize::Small));
  auto* names = new ElidedLabel(auto_group_rule_app_names(rule, apps), texts);
  names->setObjectName(QStringLiteral("auto-group-apps-") + suffix);
  names->setFont(ui::text_size_font(ui::TextSize::XSmall));
  set_color(names, QPalette::WindowText, ui::theme_palette().secondary);
  column->addWidget(group);
  column->addWidget(names);
  // Allows the text column to become narrower than its contents, so that long names are elided
  // instead of pushing the buttons out.
  texts->setMinimumWidth(0);
  line->addWidget(texts, 1);

  auto* edit =
      new ui::Button(QStringLiteral("auto-group-edit-") + suffix, auto_group_text("edit"), row);
  edit->set_size(ui::ButtonSize::XSmall);
  edit->set_variant(ui::ButtonVariant::Ghost);
  // Finds the rule again at the click, so the editor opens on its current state and not on the one
  // this row was built from. If the rule is gone, nothing opens.
  edit->set_on_click([&view, id = rule.id] {
    const auto& rules = view.settings().clipboard.auto_group_rules;
    const auto found = std::find_if(rules.begin(), rules.end(),
                                    [&](const AutoGroupRule& known) { return known.id == id; });
    if (found != rules.end()) open_auto_group_rule_editor(view, *found);
  });
  auto* remove =
      new ui::Button(QStringLiteral("auto-group-delete-") + suffix, auto_group_text("delete"), row);
  remove->set_size(ui::ButtonSize::XSmall);
  remove->set_variant(ui::ButtonVariant::DangerOutline);
  remove->set_on_click([&view, id = rule.id] { auto_group_delete_clicked(view, id); });
  line->addWidget(edit);
  line->addWidget(remove);
  return row;
}

}  // namespace sv::app::preferences::view
