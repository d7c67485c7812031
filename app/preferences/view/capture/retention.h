#pragma once

// Retention on the capture page: the default retention (a value and a unit
// that the view owns), the list of clean-up rules and the rule editor.
//
// Every change that can delete records is checked first: the proposed
// history settings go to the core's clean-up preview, and when records would
// go the user is asked with their number. A cancelled question, or a preview
// that failed, writes nothing.

#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings/history.h"
#include "ui/one_shot.h"
#include "ui/toggle.h"

namespace sv::ui {
class NumberInput;
class Select;
}  // namespace sv::ui

namespace sv::app::preferences::view {

class Preferences;
class SettingRow;

using core::settings::RetentionCategory;
using core::settings::RetentionRule;
using core::settings::RetentionUnit;

// The categories a rule can cover, in the editor's order.
inline constexpr RetentionCategory kRetentionCategories[] = {
    RetentionCategory::Text, RetentionCategory::Html,  RetentionCategory::Rtf,
    RetentionCategory::Url,  RetentionCategory::Email, RetentionCategory::Color,
    RetentionCategory::Path, RetentionCategory::Image, RetentionCategory::Files};

// "minutes" ... "forever"; any text but the first five names reads as
// forever.
[[nodiscard]] std::string_view retention_unit_text(RetentionUnit unit);
[[nodiscard]] RetentionUnit retention_unit_from_text(std::string_view text);
// "preferences:overview.categories.names." + the category, translated.
[[nodiscard]] QString retention_category_label(RetentionCategory category);

// ---- the default retention ----

// The widget of the "history.retention" row: the view's value input
// (4.5 rem) and unit select (7 rem), or the unit select alone (12 rem) for
// "forever"; both disabled while a retention change runs. Empty when the
// view has no such inputs.
[[nodiscard]] QWidget* retention_widget(Preferences& view, SettingRow& row);
// The inputs show the stored retention again.
void retention_inputs_update(Preferences& view);
// Enter or focus loss in the value input: the clamped value, the unit kept.
void retention_value_input_commit(Preferences& view, ui::NumberInput& input);
// A unit chosen in the select; a text that names no unit is "forever".
void retention_unit_changed(Preferences& view, const std::optional<QString>& value);
// A new value and/or unit (none: unchanged). Ignored while a change runs,
// without a core, and when nothing differs from the stored retention.
void retention_change(Preferences& view, std::optional<std::uint32_t> value,
                      std::optional<RetentionUnit> unit);
void retention_value_changed(Preferences& view, std::uint32_t value);
// Previews `candidate`, asks when records would go, saves the retention
// alone, and ends by showing what is stored.
void retention_change_task(Preferences& view, core::settings::History candidate);
// "Change retention policy": this many records would be deleted; OK in the
// danger tone.
[[nodiscard]] ui::OneShot<bool>::Receiver retention_confirm(std::uint64_t count, QWidget* window);

// ---- the rule list ----

// The widget of the "history.rules" row: a card of the rules (or of the
// empty text) and "retention-add" under it.
[[nodiscard]] QWidget* retention_rules_widget(Preferences& view, SettingRow& row);

// "Text、Images · Over 512 KB · Sensitive" and "7 days" / "Keep forever".
[[nodiscard]] QString retention_rule_summary(const RetentionRule& rule);
[[nodiscard]] QString retention_rule_duration(const RetentionRule& rule);

// One rule of the list: its switch "retention-enabled-" + index, the
// summary over the duration (or "Off"), and "retention-up-", "-down-",
// "-edit-" and "-delete-" + index.
[[nodiscard]] QWidget* retention_rule_row(const RetentionRule& rule, std::size_t index,
                                          std::size_t count, Preferences& view,
                                          QWidget* parent = nullptr);

// The list after a move, a removal or a switch; none when the move has no
// place to go.
[[nodiscard]] std::optional<std::vector<RetentionRule>> retention_rules_moved(
    std::vector<RetentionRule> rules, std::size_t index, int step);
[[nodiscard]] std::vector<RetentionRule> retention_rules_removed(std::vector<RetentionRule> rules,
                                                                 const std::string& id);
[[nodiscard]] std::vector<RetentionRule> retention_rules_enabled(std::vector<RetentionRule> rules,
                                                                 const std::string& id,
                                                                 bool enabled);

// Writes `rules` as "clipboard.history.rules" once the preview agrees: when
// records would go, after the user confirmed. Nothing while another rule
// write is being checked.
void preferences_set_retention_rules(Preferences& view, std::vector<RetentionRule> rules);

// ---- the editor ----

class RetentionRuleEditor final : public QWidget {
  Q_OBJECT

 public:
  explicit RetentionRuleEditor(const RetentionRule& rule, QWidget* parent = nullptr);

  [[nodiscard]] const std::vector<RetentionCategory>& categories() const { return categories_; }
  [[nodiscard]] ui::NumberInput* min_size() const { return min_size_; }
  [[nodiscard]] ui::NumberInput* keep_value() const { return keep_value_; }
  [[nodiscard]] ui::Select* keep_unit() const { return keep_unit_; }
  [[nodiscard]] bool sensitive_only() const { return sensitive_only_; }
  [[nodiscard]] bool unused_only() const { return unused_only_; }

  // Checked: adds the category unless present; unchecked: removes it.
  void toggle_category(RetentionCategory category, bool checked);
  void set_sensitive_only(bool on);
  void set_unused_only(bool on);
  // The form follows the editor's fields.
  void retention_rule_form_render();

 private:
  std::vector<RetentionCategory> categories_;
  ui::NumberInput* min_size_;
  ui::NumberInput* keep_value_;
  ui::Select* keep_unit_;
  bool sensitive_only_;
  bool unused_only_;
  std::vector<ui::Checkbox*> category_boxes_;
  ui::Checkbox* sensitive_box_ = nullptr;
  ui::Checkbox* unused_box_ = nullptr;
};

// The checkbox "retention-category-" + the category's name, checked when
// `chosen` holds it; a click toggles it in the editor.
[[nodiscard]] ui::Checkbox* retention_category_checkbox(
    RetentionCategory category, const std::vector<RetentionCategory>& chosen,
    RetentionRuleEditor& editor);
void retention_rule_toggle_category(RetentionRuleEditor& editor, RetentionCategory category,
                                    bool checked);

// "custom-" + the first n from 1 that no rule has as its id.
[[nodiscard]] std::string new_retention_rule_id(const std::vector<RetentionRule>& rules);
// Enabled, every record, 7 days, no conditions.
[[nodiscard]] RetentionRule new_retention_rule(const std::vector<RetentionRule>& rules);

// `base` with the form's fields: the id, the switch and the source
// applications stay as they were.
[[nodiscard]] RetentionRule read_retention_rule(const RetentionRuleEditor& editor,
                                                RetentionRule base);

// The list with a saved rule in place: a new rule first (with a fresh id
// when its own was taken meanwhile), an edited one where the rule of its id
// is. None when the edited rule is no longer in the list.
[[nodiscard]] std::optional<std::vector<RetentionRule>> retention_rules_with_edit(
    std::vector<RetentionRule> rules, RetentionRule rule, bool is_new);

void open_new_retention_rule(Preferences& view);
// `index` is the rule's place when editing, none for a new rule.
void open_retention_rule_editor(Preferences& view, std::optional<std::size_t> index,
                                RetentionRule rule);
// After Save: the rule read from the form (none when the dialog was not
// accepted) goes into the list.
void retention_rule_save_task(Preferences& view, ui::OneShot<bool>::Receiver answer,
                              std::shared_ptr<std::optional<RetentionRule>> saved, bool is_new);
// Places the saved rule and writes the list; an edited rule that is gone
// writes nothing and says so.
void retention_rules_apply_edit(Preferences& view, RetentionRule rule, bool is_new);

}  // namespace sv::app::preferences::view
