#pragma once

// The text matching rules of the capture page: the rule editor with its
// live test of the pattern on sample text, the built-in templates, the rows
// of the list and the writes of "clipboard.customRules".
//
// Patterns and test texts are never logged: a rule meant for secrets may
// spell one out.

#include <QWidget>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings/custom_rules.h"
#include "ui/one_shot.h"

class QLabel;

namespace sv::ui {
class Select;
class TextArea;
class TextInput;
}  // namespace sv::ui

namespace sv::app::preferences::view {

class Preferences;

using core::settings::CustomRule;
using core::settings::CustomRuleAction;
using core::settings::CustomRuleError;

// A built-in rule: "preferences:customRules.templates." + name is its
// label and the name it is stored with. The patterns use the engine's \b,
// an ASCII word boundary.
struct CustomRuleTemplate {
  std::string_view name;
  std::string_view pattern;
  CustomRuleAction action;
};

inline constexpr std::array<CustomRuleTemplate, 5> kCustomRuleTemplates{{
    {"tracking", R"(\b(?:SF|YT|JT|JDV?)[0-9]{10,15}\b)", CustomRuleAction::Snippet},
    {"identity",
     R"(\b[1-9][0-9]{5}(?:(?:19|20)[0-9]{2}(?:(?:0[13578]|1[02])(?:0[1-9]|[12][0-9]|3[01])|(?:0[469]|11)(?:0[1-9]|[12][0-9]|30)|02(?:0[1-9]|1[0-9]|2[0-8]))|(?:19(?:0[48]|[2468][048]|[13579][26])|20(?:00|0[48]|[2468][048]|[13579][26]))0229)[0-9]{3}[0-9Xx]\b)",
     CustomRuleAction::Sensitive},
    {"ipv4",
     R"(\b(?:(?:25[0-5]|2[0-4][0-9]|1[0-9]{2}|[1-9]?[0-9])\.){3}(?:25[0-5]|2[0-4][0-9]|1[0-9]{2}|[1-9]?[0-9])\b)",
     CustomRuleAction::Snippet},
    {"mac", R"(\b(?:[0-9A-Fa-f]{2}:){5}[0-9A-Fa-f]{2}\b|\b(?:[0-9A-Fa-f]{2}-){5}[0-9A-Fa-f]{2}\b)",
     CustomRuleAction::Snippet},
    {"ticket", R"(\b[A-Z]{2,5}-[0-9]{4,8}\b)", CustomRuleAction::Snippet},
}};

// The live test keeps this many matches of at most this many characters.
inline constexpr std::size_t kRuleTestPreviews = 32;
inline constexpr std::size_t kRuleTestPreviewChars = 200;

// "text-rule-" + the first n from 1 that no rule has as its id.
[[nodiscard]] std::string new_custom_rule_id(const std::vector<CustomRule>& rules);
// A new enabled rule: from the template of that index (its name translated
// now), or, without one or past the last template, the blank "New rule".
[[nodiscard]] CustomRule new_custom_rule(const std::vector<CustomRule>& rules,
                                         std::optional<std::size_t> template_index);

// "preferences:customRules.actions." + snippet, sensitive or ignore.
[[nodiscard]] QString custom_rule_action_label(CustomRuleAction action);

// The list operations: the first rule of the edited one's id replaced in
// place, else the rule appended; the first rule of the id switched; every
// rule of the id removed.
[[nodiscard]] std::vector<CustomRule> custom_rule_upsert(std::vector<CustomRule> rules,
                                                         CustomRule rule);
[[nodiscard]] std::vector<CustomRule> custom_rules_enabled(std::vector<CustomRule> rules,
                                                           std::string_view id, bool enabled);
[[nodiscard]] std::vector<CustomRule> custom_rules_removed(std::vector<CustomRule> rules,
                                                           std::string_view id);

// Writes the whole list as "clipboard.customRules"; a list the store
// refuses is reported by the view's settings copy.
void preferences_set_custom_rules(Preferences& view, const std::vector<CustomRule>& rules);
// The row switch and the delete button, on the list as last sent, so that
// quick changes in a row all land.
void custom_rule_set_enabled(Preferences& view, std::string_view id, bool enabled);
void custom_rule_delete(Preferences& view, std::string_view id);

namespace custom_rules {

// The editor of one rule: name, pattern, action and a test text, the
// reason the rule cannot be saved under the pattern, and the matches of the
// pattern in the test text.
class RuleEditor final : public QWidget {
  Q_OBJECT

 public:
  explicit RuleEditor(CustomRule rule, QWidget* parent = nullptr);

  [[nodiscard]] const CustomRule& rule() const { return rule_; }
  [[nodiscard]] ui::TextInput* name_input() const { return name_input_; }
  [[nodiscard]] ui::TextInput* pattern_input() const { return pattern_input_; }
  [[nodiscard]] ui::Select* action_select() const { return action_select_; }
  [[nodiscard]] ui::TextArea* test_input() const { return test_input_; }
  [[nodiscard]] QLabel* error_line() const { return error_; }
  [[nodiscard]] QLabel* matches_line() const { return matches_; }
  [[nodiscard]] QLabel* previews_line() const { return previews_; }

  [[nodiscard]] std::size_t match_count() const { return match_count_; }
  [[nodiscard]] const std::vector<QString>& match_previews() const { return match_previews_; }
  // None when the pattern compiled.
  [[nodiscard]] std::optional<CustomRuleError> pattern_check() const { return pattern_check_; }

  // Compiles the pattern again and runs the test; every change of the
  // name, the pattern or the test text calls it.
  void rule_editor_refresh();
  // Name: an empty name after trimming; else the pattern's check.
  [[nodiscard]] std::optional<CustomRuleError> rule_input_nonempty_flag() const;
  [[nodiscard]] bool rule_editor_save_allowed() const;
  // The rule as edited: its id and switch as opened, the name trimmed, the
  // pattern as typed.
  [[nodiscard]] CustomRule rule_editor_read_rule() const;
  // A refusal of the whole list the rule would go into, shown until the
  // next change.
  void show_list_refusal(CustomRuleError error);

 private:
  void show_state();

  CustomRule rule_;
  ui::TextInput* name_input_;
  ui::TextInput* pattern_input_;
  ui::Select* action_select_;
  ui::TextArea* test_input_;
  QLabel* error_;
  QLabel* matches_;
  QLabel* previews_;
  std::size_t match_count_ = 0;
  std::vector<QString> match_previews_;
  std::optional<CustomRuleError> pattern_check_;
  std::optional<CustomRuleError> list_refusal_;
};

}  // namespace custom_rules

// Opens the editor on `existing`, or on a new rule (from the template of
// `template_index` when `from_template`). Save is refused while the name or
// the pattern is refused, and while the list with the rule fails the
// store's checks (the reason shows under the pattern).
void open_custom_rule_editor(Preferences& view, std::optional<CustomRule> existing,
                             bool from_template = false, std::size_t template_index = 0);
// After Save: the saved rule goes into the list as last sent.
void custom_rule_save_task(Preferences& view, ui::OneShot<bool>::Receiver answer,
                           std::shared_ptr<std::optional<CustomRule>> saved);

// One rule of the list: its switch "custom-enabled-" + index, the name over
// the action, "custom-edit-" and "custom-delete-" + index. The buttons act
// on the rule's id.
[[nodiscard]] QWidget* custom_rule_row(const CustomRule& rule, std::size_t index, Preferences& view,
                                       QWidget* parent = nullptr);

}  // namespace sv::app::preferences::view
