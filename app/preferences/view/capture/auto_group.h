#pragma once

// The auto-group rules of the capture page: the rows of the list, the rule
// editor (a group, chosen or made on the spot, and the source applications
// whose copies go into it) and the writes of "clipboard.autoGroupRules".

#include <QObject>
#include <QWidget>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/db/models.h"
#include "core/ops/apps.h"
#include "core/settings/auto_group.h"
#include "ui/one_shot.h"

class QLabel;

namespace sv::core::root {
struct CoreRoot;
}

namespace sv::ui {
class Select;
}

namespace sv::app::preferences::view {

class Preferences;
class SourceAppsDialog;

using core::settings::AutoGroupRule;

inline constexpr std::string_view kAutoGroupTarget = "Skelvoran::preferences::view::auto_group";

// "preferences:autoGroup." + key, translated.
[[nodiscard]] QString auto_group_text(std::string_view key);

// The source applications the rows name their applications by: listed
// once through the core, and replaced by the editor's list after a save
// (which holds the programs Add App brought). Kept on the view.
class AutoGroupApps final : public QObject {
  Q_OBJECT

 public:
  explicit AutoGroupApps(QObject* parent = nullptr);
  [[nodiscard]] const std::vector<core::ops::SourceAppEntry>& apps() const { return apps_; }
  void store_auto_group_apps(std::vector<core::ops::SourceAppEntry> apps);

 Q_SIGNALS:
  void changed();

 private:
  std::vector<core::ops::SourceAppEntry> apps_;
};

// The view's list, made on first use.
[[nodiscard]] AutoGroupApps& auto_group_apps(Preferences& view);
// Lists the source applications into the view's list; a failure logs WARN
// "auto group apps could not be loaded: " and the rows show ids.
void load_auto_group_apps(Preferences& view);

// "auto-group-" + the first n from 1 that no rule has as its id.
[[nodiscard]] std::string new_auto_group_rule_id(const std::vector<AutoGroupRule>& rules);

// The name of the group the rule puts into, or "Deleted group".
[[nodiscard]] QString auto_group_rule_group_name(
    const AutoGroupRule& rule, const std::vector<core::db::ClipboardGroupRow>& groups);
// The applications' names joined with "、": a known application's name, else
// the id's last path part without a trailing ".exe".
[[nodiscard]] QString auto_group_rule_app_names(const AutoGroupRule& rule,
                                                const std::vector<core::ops::SourceAppEntry>& apps);

// The list with the rule in the place of the first rule of its id, or
// appended; the first rule of the id switched; every rule of the id removed.
[[nodiscard]] std::vector<AutoGroupRule> auto_group_rules_upserted(std::vector<AutoGroupRule> rules,
                                                                   AutoGroupRule rule);
[[nodiscard]] std::vector<AutoGroupRule> auto_group_rules_enabled(std::vector<AutoGroupRule> rules,
                                                                  std::string_view id,
                                                                  bool enabled);
[[nodiscard]] std::vector<AutoGroupRule> auto_group_rules_removed(std::vector<AutoGroupRule> rules,
                                                                  std::string_view id);

// Writes the whole list as "clipboard.autoGroupRules".
void preferences_set_auto_group_rules(Preferences& view, const std::vector<AutoGroupRule>& rules);
// The row switch and delete button, on the list as last sent.
void auto_group_enabled_changed(Preferences& view, std::string_view id, bool enabled);
void auto_group_delete_clicked(Preferences& view, std::string_view id);
// After a save: the picker's applications become the rows' names, and the
// rule goes into the list.
void upsert_auto_group_rule(Preferences& view, AutoGroupRule rule,
                            std::vector<core::ops::SourceAppEntry> apps);

namespace auto_group {

// The editor of one rule: the group select with "auto-group-new-group"
// beside it, the application picker, and after a refused Save the
// "required" message.
class RuleEditor final : public QWidget {
  Q_OBJECT

 public:
  RuleEditor(AutoGroupRule rule, std::vector<std::pair<std::string, std::string>> groups,
             std::vector<core::ops::SourceAppEntry> apps,
             std::shared_ptr<core::root::CoreRoot> core, QWidget* parent = nullptr);

  [[nodiscard]] const AutoGroupRule& rule() const { return rule_; }
  [[nodiscard]] ui::Select* group_select() const { return group_select_; }
  [[nodiscard]] SourceAppsDialog* app_picker() const { return app_picker_; }
  [[nodiscard]] QLabel* required_line() const { return required_; }
  [[nodiscard]] bool submitted() const { return submitted_; }

  // A group is chosen and at least one application ticked.
  [[nodiscard]] bool rule_editor_is_valid() const;
  // Save: marks the form submitted and answers whether it may close.
  [[nodiscard]] bool rule_editor_save();
  // The rule with the chosen group and the ticked applications, in the
  // picker's order; its id and switch as opened.
  [[nodiscard]] AutoGroupRule read_rule_editor() const;
  // A group made with "New group": offered and chosen at once.
  void take_new_group(std::string id, std::string name);
  void show_state();

 private:
  AutoGroupRule rule_;
  std::vector<std::pair<std::string, std::string>> groups_;
  std::shared_ptr<core::root::CoreRoot> core_;
  ui::Select* group_select_;
  SourceAppsDialog* app_picker_;
  QLabel* required_;
  bool submitted_ = false;
};

}  // namespace auto_group

// Add ("auto-group-add", no rule) and Edit: lists the source applications,
// then opens the editor. Nothing without a core; a failed listing logs
// WARN "could not load source apps: " and opens nothing.
void open_auto_group_rule_editor(Preferences& view, std::optional<AutoGroupRule> rule);
void open_rule_editor_dialog(Preferences& view, AutoGroupRule rule, bool editing,
                             std::vector<core::ops::SourceAppEntry> apps);

// One rule of the list: its switch "auto-group-enabled-" + index, the group
// name over the applications, "auto-group-edit-" and "auto-group-delete-" +
// index. The handlers act on the rule's id.
[[nodiscard]] QWidget* auto_group_rule_row(const AutoGroupRule& rule, std::size_t index,
                                           const std::vector<core::db::ClipboardGroupRow>& groups,
                                           const std::vector<core::ops::SourceAppEntry>& apps,
                                           Preferences& view, QWidget* parent = nullptr);

}  // namespace sv::app::preferences::view
