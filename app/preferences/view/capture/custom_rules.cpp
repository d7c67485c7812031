/*
 * Turns user edits into new versions of the list of text matching rules and sends each version out
 * as one whole document. A row or an opening call hands a rule to the editor widget, which
 * recompiles the pattern and reruns the test whenever its text inputs change. On Save the dialog
 * first checks the list as it would become, then parks the edited rule in a shared slot, and the
 * continuation of the dialog's answer merges it and writes. The list functions work on copies and
 * return the result, so each writer must start from the view's current settings, or it would
 * overwrite newer changes.
 */
#include "app/preferences/view/capture/custom_rules.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QStringList>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <utility>

#include <re2/re2.h>

#include "app/i18n/i18n.h"
#include "app/preferences/settings_values.h"
#include "app/preferences/view/controls/elided_label.h"
#include "app/preferences/view/preferences_view.h"
#include "app/preferences/view/controls/rows.h"
#include "app/preferences/view/view_text.h"
#include "core/clipboard/regex_support.h"
#include "core/json/record.h"
#include "core/settings/validate.h"
#include "core/text/utf8.h"
#include "ui/button.h"
#include "ui/dialog.h"
#include "ui/divided_row.h"
#include "ui/select.h"
#include "ui/text_area.h"
#include "ui/text_input.h"
#include "ui/theme.h"
#include "ui/toggle.h"

namespace sv::app::preferences::view {
namespace {

constexpr std::string_view kCustomRulesKey = "clipboard.customRules";
constexpr std::string_view kNewRuleNameKey = "preferences:customRules.templates.new";

QString custom_rules_text(std::string_view key) {
  return tr_key(std::string("preferences:customRules.") + std::string(key));
}

// Each option's value is the action's JSON name, the same string that rule_editor_read_rule turns
// back into an action.
std::vector<ui::SelectOption> custom_rule_action_options() {
  std::vector<ui::SelectOption> options;
  for (const CustomRuleAction action :
       {CustomRuleAction::Snippet, CustomRuleAction::Sensitive, CustomRuleAction::Ignore}) {
    options.push_back({qs(core::json::enum_name(action)), custom_rule_action_label(action)});
  }
  return options;
}

QLabel* rule_field_caption(std::string_view key, QWidget* parent) {
  QLabel* caption = wrapping_label(ui::TextSize::Small, parent);
  caption->setText(custom_rules_text(key));
  set_color(caption, QPalette::WindowText, ui::theme_palette().secondary);
  return caption;
}

// The test field shows three lines and grows with its text up to five.
void fit_test_input(ui::TextArea& input) {
  // The frame is what the widget adds around its viewport, counted as at least half a line. With a
  // line of 16, a frame of 2 and a document margin of 4, one line of text gives 3 * 16 + 8 + 8 =
  // 64 pixels, and nine lines stop at 5 * 16 + 16 = 96.
  const int line = input.fontMetrics().lineSpacing();
  const int frame = input.height() - input.viewport()->height();
  const int lines = std::clamp(input.document()->lineCount(), 3, 5);
  input.setFixedHeight(lines * line + std::max(frame, line / 2) +
                       static_cast<int>(input.document()->documentMargin() * 2));
}

// The first `limit` characters of a match.
QString first_characters(std::string_view text, std::size_t limit) {
  // `end` is a byte offset that moves by whole characters, so the cut cannot split one. With a
  // limit of 2, "é漢x" moves it from 0 to 2 to 5, and the first five bytes are kept.
  std::size_t end = 0;
  for (std::size_t count = 0; end < text.size() && count < limit; ++count) {
    const std::size_t before = end;
    (void)core::text::decode_utf8(text, end);
    // Steps over a byte that the decoder did not consume, so the loop makes progress on malformed
    // text.
    if (end == before) ++end;
  }
  return qs(text.substr(0, end));
}

}  // namespace

std::string new_custom_rule_id(const std::vector<CustomRule>& rules) {
  // The loop ends after at most one try more than there are rules. The number of a deleted rule
  // becomes free and is given out again.
  for (std::size_t n = 1;; ++n) {
    std::string id = "text-rule-" + std::to_string(n);
    const bool taken = std::any_of(rules.begin(), rules.end(),
                                   [&](const CustomRule& rule) { return rule.id == id; });
    if (!taken) return id;
  }
}

CustomRule new_custom_rule(const std::vector<CustomRule>& rules,
                           std::optional<std::size_t> template_index) {
  CustomRule rule;
  rule.id = new_custom_rule_id(rules);
  rule.enabled = true;
  // With five templates the last valid index is 4; an index of 5 falls through to the blank rule
  // instead of reading past the array.
  if (template_index && *template_index < kCustomRuleTemplates.size()) {
    const CustomRuleTemplate& chosen = kCustomRuleTemplates[*template_index];
    // The translated text itself is stored, so a later change of language leaves the names of
    // existing rules alone.
    rule.name = i18n::i18n_text(std::string("preferences:customRules.templates.") +
                                std::string(chosen.name));
    rule.pattern = std::string(chosen.pattern);
    rule.action = chosen.action;
  } else {
    rule.name = i18n::i18n_text(kNewRuleNameKey);
    rule.action = CustomRuleAction::Snippet;
  }
  return rule;
}

QString custom_rule_action_label(CustomRuleAction action) {
  return custom_rules_text(std::string("actions.") + std::string(core::json::enum_name(action)));
}

// The list comes in by value, so the caller's list stays as it was. Keeping the position of a
// known id means that an edit does not reorder the rows.
std::vector<CustomRule> custom_rule_upsert(std::vector<CustomRule> rules, CustomRule rule) {
  const auto same = std::find_if(rules.begin(), rules.end(),
                                 [&](const CustomRule& known) { return known.id == rule.id; });
  if (same != rules.end()) {
    *same = std::move(rule);
  } else {
    rules.push_back(std::move(rule));
  }
  return rules;
}

std::vector<CustomRule> custom_rules_enabled(std::vector<CustomRule> rules, std::string_view id,
                                             bool enabled) {
  const auto same = std::find_if(rules.begin(), rules.end(),
                                 [&](const CustomRule& rule) { return rule.id == id; });
  // An unknown id changes nothing, and the list comes back equal to the one passed in.
  if (same != rules.end()) same->enabled = enabled;
  return rules;
}

std::vector<CustomRule> custom_rules_removed(std::vector<CustomRule> rules, std::string_view id) {
  std::erase_if(rules, [&](const CustomRule& rule) { return rule.id == id; });
  return rules;
}

// The value replaces the stored list as a whole. A caller that passes a list built from an older
// state would undo what was changed since.
void preferences_set_custom_rules(Preferences& view, const std::vector<CustomRule>& rules) {
  preferences_set_value(view, kCustomRulesKey, core::json::write_document(rules));
}

// The list is read at the moment of the call, not when the row was built.
void custom_rule_set_enabled(Preferences& view, std::string_view id, bool enabled) {
  preferences_set_custom_rules(
      view, custom_rules_enabled(view.settings().clipboard.custom_rules(), id, enabled));
}

void custom_rule_delete(Preferences& view, std::string_view id) {
  preferences_set_custom_rules(view,
                               custom_rules_removed(view.settings().clipboard.custom_rules(), id));
}

namespace custom_rules {

// rule_ is the first member declared, so it is filled before action_select_ reads its action. The
// parameter has been moved from by then, which is why the body reads rule_ and not `rule`.
RuleEditor::RuleEditor(CustomRule rule, QWidget* parent)
    : QWidget(parent),
      rule_(std::move(rule)),
      name_input_(new ui::TextInput(QStringLiteral("custom-rule-name"), this)),
      pattern_input_(new ui::TextInput(QStringLiteral("custom-rule-pattern"), this)),
      action_select_(new ui::Select(QStringLiteral("custom-rule-action"),
                                    custom_rule_action_options(),
                                    qs(core::json::enum_name(rule_.action)), this)),
      test_input_(new ui::TextArea(QStringLiteral("custom-rule-test"), this)),
      error_(wrapping_label(ui::TextSize::XSmall, this)),
      matches_(wrapping_label(ui::TextSize::XSmall, this)),
      previews_(wrapping_label(ui::TextSize::Small, this)) {
  setObjectName(QStringLiteral("custom-rule-editor"));
  name_input_->setText(qs(rule_.name));
  name_input_->set_placeholder(custom_rules_text("name"));
  name_input_->setAccessibleName(custom_rules_text("name"));
  pattern_input_->setText(qs(rule_.pattern));
  pattern_input_->set_placeholder(custom_rules_text("pattern"));
  pattern_input_->setAccessibleName(custom_rules_text("pattern"));
  action_select_->set_accessible_label(custom_rules_text("action"));
  test_input_->setPlaceholderText(custom_rules_text("test"));
  test_input_->setAccessibleName(custom_rules_text("test"));
  error_->setObjectName(QStringLiteral("custom-rule-error"));
  matches_->setObjectName(QStringLiteral("custom-rule-matches"));
  previews_->setObjectName(QStringLiteral("custom-rule-previews"));
  // Previews hold arbitrary sample text. Without this the label would guess the format, and a
  // match such as "<b>x</b>" could be drawn as markup.
  previews_->setTextFormat(Qt::PlainText);
  const ui::Palette& palette = ui::theme_palette();
  set_color(error_, QPalette::WindowText, palette.error);
  set_color(matches_, QPalette::WindowText, palette.secondary);
  // At most three lines of previews; the rest is cut off.
  previews_->setMaximumHeight(previews_->fontMetrics().lineSpacing() * 3);

  auto* form = new QVBoxLayout(this);
  form->setContentsMargins(0, 0, 0, 0);
  form->setSpacing(px(0.75F));
  // Stacks a caption and its widgets in one column. The error line is passed along with the
  // pattern input, which places every refusal directly under the pattern, also one about the name.
  const auto field = [this, form](std::string_view key, std::initializer_list<QWidget*> parts) {
    auto* column = new QVBoxLayout();
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(px(0.25F));
    column->addWidget(rule_field_caption(key, this));
    for (QWidget* part : parts) column->addWidget(part);
    form->addLayout(column);
  };
  field("name", {name_input_});
  field("pattern", {pattern_input_, error_});
  field("action", {action_select_});
  field("test", {test_input_});
  auto* results = new QVBoxLayout();
  results->setContentsMargins(0, 0, 0, 0);
  results->setSpacing(px(0.25F));
  results->addWidget(matches_);
  results->addWidget(previews_);
  form->addLayout(results);

  // The signals are connected after the inputs were filled above, so loading the rule does not run
  // a refresh per field.
  connect(name_input_, &QLineEdit::textChanged, this, [this] { rule_editor_refresh(); });
  connect(pattern_input_, &QLineEdit::textChanged, this, [this] { rule_editor_refresh(); });
  // The height is fitted to the new text before the matches are counted and shown.
  connect(test_input_, &QPlainTextEdit::textChanged, this, [this] {
    fit_test_input(*test_input_);
    rule_editor_refresh();
  });
  fit_test_input(*test_input_);

  // The opened rule's pattern is checked at once; the test text is empty.
  const auto compiled = core::settings::compile_custom_rule(rule_.pattern);
  // Only the error is kept here; the compiled pattern is dropped and built again by the next
  // refresh.
  if (!compiled) pattern_check_ = compiled.error();
  show_state();
}

void RuleEditor::rule_editor_refresh() {
  // The old results go first, because a pattern that fails to compile returns early and must not
  // leave the matches of the previous one on display. The list refusal goes too, since it was
  // about the rule before this change.
  match_previews_.clear();
  match_count_ = 0;
  list_refusal_.reset();
  const std::string pattern = pattern_input_->text().toStdString();
  const auto compiled = core::settings::compile_custom_rule(pattern);
  if (!compiled) {
    pattern_check_ = compiled.error();
    show_state();
    return;
  }
  pattern_check_.reset();
  // The matching runs on UTF-8 bytes, and the string has to outlive the callback because the
  // groups are views into it.
  const std::string text = test_input_->toPlainText().toStdString();
  // The callback counts past the preview limit and returns true to go on: 40 matches give a count
  // of 40 and 32 previews. Group 0 is the whole match, and its start is copied into a QString
  // before the text goes away.
  core::clipboard::for_each_match(**compiled, text, [this](const auto& groups) {
    ++match_count_;
    if (match_previews_.size() < kRuleTestPreviews) {
      const std::string_view whole = groups[0];
      match_previews_.push_back(first_characters(whole, kRuleTestPreviewChars));
    }
    return true;
  });
  show_state();
}

std::optional<CustomRuleError> RuleEditor::rule_input_nonempty_flag() const {
  // The name is checked first, so a blank name together with the pattern "(" reports Name, and the
  // pattern's error appears once the name is filled.
  if (name_input_->text().trimmed().isEmpty()) return CustomRuleError::Name;
  return pattern_check_;
}

// A list refusal does not count here, so Save can be pressed again and the list is then checked
// anew.
bool RuleEditor::rule_editor_save_allowed() const { return !rule_input_nonempty_flag(); }

CustomRule RuleEditor::rule_editor_read_rule() const {
  // Starting from the opened rule carries over the id and the switch, which have no input in the
  // editor. The id is what lets the save replace the right entry.
  CustomRule rule = rule_;
  rule.name = name_input_->text().trimmed().toStdString();
  // The pattern is not trimmed, because a leading or trailing space is part of what it matches.
  rule.pattern = pattern_input_->text().toStdString();
  const std::optional<QString> chosen = action_select_->selected_value();
  // No selection, or a value that names no action, falls back to Snippet.
  rule.action =
      core::json::enum_from_name<CustomRuleAction>(chosen ? chosen->toStdString() : std::string())
          .value_or(CustomRuleAction::Snippet);
  return rule;
}

void RuleEditor::show_list_refusal(CustomRuleError error) {
  list_refusal_ = error;
  show_state();
}

void RuleEditor::show_state() {
  // Problems in the inputs come before the refusal of the list. The message is looked up on each
  // call, so it follows the current language.
  std::optional<CustomRuleError> shown = rule_input_nonempty_flag();
  if (!shown) shown = list_refusal_;
  error_->setVisible(shown.has_value());
  if (shown) {
    error_->setText(qs(core::settings::settings_error_text(*shown, i18n::current_language())));
  }
  matches_->setText(qs(i18n::i18n_text_count("preferences:customRules.matches",
                                             static_cast<std::int64_t>(match_count_))));
  previews_->setText(
      QStringList(match_previews_.begin(), match_previews_.end()).join(QStringLiteral(" · ")));
  previews_->setVisible(!match_previews_.empty());
}

}  // namespace custom_rules

void open_custom_rule_editor(Preferences& view, std::optional<CustomRule> existing,
                             bool from_template, std::size_t template_index) {
  // A new rule gets its id from the list as it is at opening, while an existing rule keeps its
  // own.
  CustomRule rule =
      existing ? std::move(*existing)
               : new_custom_rule(view.settings().clipboard.custom_rules(),
                                 from_template ? std::optional(template_index) : std::nullopt);
  auto editor = std::make_unique<custom_rules::RuleEditor>(std::move(rule));
  // Taken before the editor moves into the request. The pointer turns null when the widget is
  // destroyed, so on_ok can test it instead of using a dead editor.
  const QPointer<custom_rules::RuleEditor> guarded(editor.get());
  // The slot is shared by on_ok, which fills it, and the save task, which reads it after the
  // dialog has closed and the editor may be gone.
  auto saved = std::make_shared<std::optional<CustomRule>>();
  ui::DialogRequest request;
  request.title = custom_rules_text("edit");
  request.ok_label = tr_key("common:actions.save");
  request.cancel_label = tr_key("common:actions.cancel");
  request.body = std::move(editor);
  request.on_ok = [guarded, saved, target = &view] {
    // Returning false leaves the dialog open; the editor's own error line already tells the
    // reason.
    if (!guarded || !guarded->rule_editor_save_allowed()) return false;
    // The check gets a copy of the edited rule merged into the current list, so the original can
    // still be moved into the slot afterwards.
    CustomRule edited = guarded->rule_editor_read_rule();
    // The store checks the whole list; a refusal keeps the dialog open
    // with its reason instead of losing the rule.
    const auto refusal = core::settings::check_custom_rules(
        custom_rule_upsert(target->settings().clipboard.custom_rules(), edited));
    if (refusal) {
      guarded->show_list_refusal(*refusal);
      return false;
    }
    *saved = std::move(edited);
    return true;
  };
  custom_rule_save_task(view, ui::open_dialog(view.window(), std::move(request)), saved);
}

void custom_rule_save_task(Preferences& view, ui::OneShot<bool>::Receiver answer,
                           std::shared_ptr<std::optional<CustomRule>> saved) {
  answer.then(&view, [target = &view, saved](std::optional<bool> accepted) {
    // A missing answer, a Cancel or an empty slot all end here without a write.
    if (!accepted || !*accepted || !*saved) return;
    // The rule is merged again into the list of this moment, not the one checked in on_ok. If its
    // id has disappeared in between, the rule is appended.
    preferences_set_custom_rules(
        *target, custom_rule_upsert(target->settings().clipboard.custom_rules(), **saved));
  });
}

// The index only names the widgets and marks the first row. The handlers keep a copy of the id,
// because `rule` is a reference that may not outlive this call, and positions shift when rules are
// removed. They also hold the view by reference, so it must outlive the row.
QWidget* custom_rule_row(const CustomRule& rule, std::size_t index, Preferences& view,
                         QWidget* parent) {
  const QString suffix = QString::number(index);
  auto* row = new ui::DividedRow(index == 0, parent);
  row->setObjectName(QStringLiteral("custom-rule-") + suffix);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(px(0.75F), px(0.5F), px(0.75F), px(0.5F));
  line->setSpacing(px(0.5F));

  auto* toggle = new ui::Switch(QStringLiteral("custom-enabled-") + suffix, row);
  toggle->set_small(true);
  toggle->set_checked(rule.enabled);
  toggle->set_accessible_label(qs(rule.name));
  toggle->set_on_click([&view, id = rule.id](bool on) { custom_rule_set_enabled(view, id, on); });
  line->addWidget(toggle);

  auto* texts = new QWidget(row);
  auto* column = new QVBoxLayout(texts);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(px(0.125F));
  auto* name = new ElidedLabel(qs(rule.name), texts);
  name->setFont(ui::text_size_font(ui::TextSize::Small));
  QLabel* action = wrapping_label(ui::TextSize::XSmall, texts);
  action->setText(custom_rule_action_label(rule.action));
  set_color(action, QPalette::WindowText, ui::theme_palette().secondary);
  column->addWidget(name);
  column->addWidget(action);
  // The text column takes the spare width and may shrink to nothing, so a long name is elided
  // rather than pushing the buttons out of the row.
  texts->setMinimumWidth(0);
  line->addWidget(texts, 1);

  auto* edit =
      new ui::Button(QStringLiteral("custom-edit-") + suffix, custom_rules_text("edit"), row);
  edit->set_size(ui::ButtonSize::XSmall);
  edit->set_variant(ui::ButtonVariant::Ghost);
  // The rule is looked up at the click, so the editor opens on its current values. If it was
  // removed meanwhile, nothing opens.
  edit->set_on_click([&view, id = rule.id] {
    const auto& rules = view.settings().clipboard.custom_rules();
    const auto found = std::find_if(rules.begin(), rules.end(),
                                    [&](const CustomRule& known) { return known.id == id; });
    if (found != rules.end()) open_custom_rule_editor(view, *found);
  });
  auto* remove =
      new ui::Button(QStringLiteral("custom-delete-") + suffix, custom_rules_text("delete"), row);
  remove->set_size(ui::ButtonSize::XSmall);
  remove->set_variant(ui::ButtonVariant::DangerOutline);
  // Deletes at once, with no question asked first.
  remove->set_on_click([&view, id = rule.id] { custom_rule_delete(view, id); });
  line->addWidget(edit);
  line->addWidget(remove);
  return row;
}

}  // namespace sv::app::preferences::view
