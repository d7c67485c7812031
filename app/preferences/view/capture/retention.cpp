/*
 * Builds the settings controls that decide how long clipboard history is kept: a default duration,
 * an ordered list of rules and a dialog that edits one rule. Edits to the list are worked out on
 * copies by plain functions and end in preferences_set_retention_rules. When the view has a core,
 * both kinds of change take the same path: a candidate history section is previewed on the core's
 * runtime, the user is asked if records would go, and the change is written on a yes. Two busy
 * flags on the view, one for the default and one for the rules, go up before the preview and come
 * down when the flow ends; a change that arrives in between is dropped.
 */
#include "app/preferences/view/capture/retention.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>
#include <memory>
#include <utility>

#include "app/bridge/ui_task.h"
#include "app/i18n/i18n.h"
#include "app/preferences/settings_values.h"
#include "app/preferences/view/preferences_view.h"
#include "app/preferences/view/controls/rows.h"
#include "app/preferences/view/view_text.h"
#include "core/json/record.h"
#include "core/ops/cleanup.h"
#include "core/ops/settings.h"
#include "core/root/core_root.h"
#include "ui/divided_row.h"
#include "ui/button.h"
#include "ui/confirm.h"
#include "ui/dialog.h"
#include "ui/input_state.h"
#include "ui/number_input.h"
#include "ui/overlay.h"
#include "ui/select.h"
#include "ui/theme.h"

namespace sv::app::preferences::view {
namespace {

// These two names are keys into the view's maps of number and select inputs; the two clipboard
// paths below them address settings.
constexpr std::string_view kRetentionValueInput = "history.retention.value";
constexpr std::string_view kRetentionUnitInput = "history.retention.unit";
constexpr std::string_view kRulesKey = "clipboard.history.rules";
constexpr std::string_view kRetentionKey = "clipboard.history.retention";
// Reserved for RetentionRuleList: set_retention_rules_busy casts every widget it finds under this
// name to that class.
constexpr char kRuleListName[] = "retention-rules";

// The option values are the enum's JSON names, the same texts retention_unit_from_text reads back.
// Each unit also needs a translation under retentionUnits.
std::vector<ui::SelectOption> editor_unit_options() {
  std::vector<ui::SelectOption> units;
  for (const std::string_view unit : core::json::EnumNames<RetentionUnit>::json) {
    units.push_back(
        {qs(unit), tr_key(std::string("preferences:schema.retentionUnits.") + std::string(unit))});
  }
  return units;
}

// Gives null when the view holds no such input, so callers test the result before using it.
ui::NumberInput* retention_value_input(const Preferences& view) {
  const auto found = view.number_inputs().find(std::string(kRetentionValueInput));
  return found == view.number_inputs().end() ? nullptr : found->second;
}

ui::Select* retention_unit_select(const Preferences& view) {
  const auto found = view.select_inputs().find(std::string(kRetentionUnitInput));
  return found == view.select_inputs().end() ? nullptr : found->second;
}

// A select with no value shows the value input too.
bool select_says_forever(const ui::Select& unit) {
  const auto value = unit.selected_value();
  // Text that names no unit also counts as Forever, because retention_unit_from_text falls back to
  // it.
  return value && retention_unit_from_text(value->toStdString()) == RetentionUnit::Forever;
}

// The row's layout follows the unit the select shows; both inputs rest
// while a change is being applied.
void retention_row_layout(const Preferences& view) {
  ui::NumberInput* value = retention_value_input(view);
  ui::Select* unit = retention_unit_select(view);
  if (value == nullptr || unit == nullptr) return;
  const bool forever = select_says_forever(*unit);
  // Only once a row holds them; until then they wait hidden in the view.
  if (unit->parentWidget() != &view) value->setVisible(!forever);
  value->set_width_rems(4.5F);
  // With Forever the select stands alone and takes 12 rem; otherwise it shrinks to 7 rem to sit
  // beside the 4.5 rem value input.
  unit->set_width_rems(forever ? 12.0F : 7.0F);
  value->set_disabled(view.retention_busy());
  unit->set_disabled(view.retention_busy());
}

// The flag has to be stored first, because retention_row_layout reads it back from the view to
// enable or disable both inputs.
void set_retention_busy(Preferences& view, bool busy) {
  view.set_retention_busy(busy);
  retention_row_layout(view);
}

// After a retention change: the controls show what is stored.
void retention_done(Preferences& view, std::optional<Result<core::settings::Settings>> saved) {
  // Every end of the flow comes through here: a finished save, a refused question and a failed
  // preview. Lowering the flag is what makes the inputs usable again.
  set_retention_busy(view, false);
  // The view's copy is refreshed before the inputs are filled from the settings, so a change that
  // was refused or failed to save gives way to the stored value.
  if (const auto& core = view.core()) {
    view.settings_copy().replace_from_core(core::root::settings_snapshot(*core));
  }
  retention_inputs_update(view);
  // An unset `saved` means no save was tried, which needs no message here; a failed preview has
  // already shown its own toast.
  if (saved && !*saved) {
    preferences_error_toast(view, "commands:labels.saveSettings", saved->error().message());
  }
}

void retention_save(Preferences& view, core::settings::Retention retention) {
  const auto core = view.core();
  // The patch names the retention path alone, so the rest of the history section, rules included,
  // is not sent along with it.
  Document patch = settings_patch_from_path(kRetentionKey, core::json::write_document(retention));
  (void)bridge::UiTask::start(core->runtime, &view,
                              core::ops::root_update_settings_task(core, std::move(patch)),
                              [target = &view](Result<core::settings::Settings> saved) {
                                retention_done(*target, std::move(saved));
                              });
}

// Runs `then` with the number of records `proposed` would delete now, or
// shows the "Estimate cleanup" toast and runs `failed`.
template <class Then, class Failed>
void preview_removed_count(Preferences& view, core::settings::History proposed, Then then,
                           Failed failed) {
  // A core is a precondition, since the runtime is taken from it below. retention_change and
  // preferences_set_retention_rules both turn back earlier when the view has none.
  const auto core = view.core();
  (void)bridge::UiTask::start(
      core->runtime, &view, core::ops::root_cleanup_preview_task(core, std::move(proposed)),
      [target = &view, then = std::move(then),
       failed = std::move(failed)](Result<core::retention::CleanupPreview> preview) mutable {
        if (!preview) {
          preferences_error_toast(*target, "commands:labels.previewHistoryCleanup",
                                  preview.error().message());
          // A finished preview runs either `failed` or `then`, not both, so the caller has to end
          // its busy state on each of the two paths.
          failed();
          return;
        }
        then(preview->would_remove.removed);
      });
}

// Asks when `count` records would go; runs `decided` with the answer. A
// question closed unanswered counts as no.
template <class Decided>
void confirm_if_removing(Preferences& view, std::uint64_t count, Decided decided) {
  // With nothing to delete the answer is yes at once, without a dialog. `decided` then runs inside
  // this call, while after a question it runs later.
  if (count == 0) {
    decided(true);
    return;
  }
  retention_confirm(count, view.window())
      .then(&view, [decided = std::move(decided)](std::optional<bool> confirmed) mutable {
        decided(confirmed.value_or(false));
      });
}

// ---- rule list ----

class RetentionRuleList final : public QWidget {
 public:
  RetentionRuleList(Preferences& view, QWidget* parent) : QWidget(parent), view_(view) {
    setObjectName(QLatin1String(kRuleListName));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(px(0.5F));
    // The card stays empty until the first refresh().
    card_ = info_card(this);
    card_->column()->setSpacing(0);
    column->addWidget(card_);
    // Made without a label; refresh() sets it, so a language change reaches the button as well as
    // the rows.
    add_ = new ui::Button(QStringLiteral("retention-add"), {}, this);
    add_->set_size(ui::ButtonSize::Small);
    add_->set_icon(ui::IconName::Plus);
    add_->set_on_click([this] { open_new_retention_rule(view_); });
    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addWidget(add_);
    buttons->addStretch(1);
    column->addLayout(buttons);
  }

  // Rebuilds the rows when the list, the language or the busy state
  // changed.
  void refresh(bool force = false) {
    const auto& rules = view_.settings().clipboard.history.rules;
    const bool busy = view_.retention_rules_busy();
    // shown_ is unset before the first build, so the first call always gets past this test. After
    // that, a refresh with the same rules and the same busy state leaves the rows alone.
    if (!force && shown_ && *shown_ == rules && busy == shown_busy_) return;
    shown_ = rules;
    shown_busy_ = busy;
    while (QLayoutItem* item = card_->column()->takeAt(0)) {
      delete item->widget();
      delete item;
    }
    if (rules.empty()) {
      QLabel* empty = wrapping_label(ui::TextSize::Small, card_);
      empty->setObjectName(QStringLiteral("retention-empty"));
      empty->setText(tr_key("preferences:retentionRules.empty"));
      set_color(empty, QPalette::WindowText, ui::theme_palette().tertiary);
      card_->column()->addWidget(empty);
    }
    for (std::size_t i = 0; i < rules.size(); ++i) {
      // The row's move and edit buttons hold on to the index given here, so a changed order must
      // rebuild the rows. Comparing whole lists above catches that, as it does any edited field.
      QWidget* row = retention_rule_row(rules[i], i, rules.size(), view_, card_);
      row->setEnabled(!busy);
      card_->column()->addWidget(row);
    }
    add_->set_label(tr_key("preferences:retentionRules.add"));
  }

 private:
  Preferences& view_;
  InfoCard* card_;
  ui::Button* add_;
  // What the rows on screen were built from, kept together with shown_busy_ so that refresh() can
  // tell whether a rebuild is due.
  std::optional<std::vector<RetentionRule>> shown_;
  bool shown_busy_ = false;
};

// The flag is stored before the lists are refreshed, because refresh() compares it with the state
// its rows were built in and rebuilds them enabled or disabled to match.
void set_retention_rules_busy(Preferences& view, bool busy) {
  view.set_retention_rules_busy(busy);
  // The list has no meta-object of its own: it is found by its name.
  for (QWidget* list : view.findChildren<QWidget*>(QLatin1String(kRuleListName))) {
    static_cast<RetentionRuleList*>(list)->refresh();
  }
}

ui::Button* rule_button(const QString& id, const QString& label, QWidget* parent) {
  auto* button = new ui::Button(id, label, parent);
  button->set_size(ui::ButtonSize::XSmall);
  button->set_variant(ui::ButtonVariant::Ghost);
  return button;
}

QLabel* form_caption(std::string_view key, QWidget* parent) {
  QLabel* caption = wrapping_label(ui::TextSize::Small, parent);
  caption->setText(tr_key(key));
  QFont font = caption->font();
  font.setWeight(QFont::DemiBold);
  caption->setFont(font);
  return caption;
}

}  // namespace

// The inverse of retention_unit_from_text. The selects' values and the translation keys for rule
// durations are built from this name, so renaming a unit touches both.
std::string_view retention_unit_text(RetentionUnit unit) { return core::json::enum_name(unit); }

// Text that matches no unit turns into Forever instead of an error, so an unknown name does not
// end up as a limited duration.
RetentionUnit retention_unit_from_text(std::string_view text) {
  const auto unit = core::json::enum_from_name<RetentionUnit>(text);
  return unit.value_or(RetentionUnit::Forever);
}

// The key is built from the enum's name, so a new category needs its own entry under
// overview.categories.names.
QString retention_category_label(RetentionCategory category) {
  return tr_key(std::string("preferences:overview.categories.names.") +
                std::string(core::json::enum_name(category)));
}

// ---- the default retention ----

QWidget* retention_widget(Preferences& view, SettingRow& row) {
  // The inputs already exist in the view and are moved into this row, not created here. If either
  // is missing the row gets no widget at all.
  ui::NumberInput* value = retention_value_input(view);
  ui::Select* unit = retention_unit_select(view);
  if (value == nullptr || unit == nullptr) return nullptr;
  auto* box = new QWidget(&row);
  box->setObjectName(QStringLiteral("retention-inputs"));
  auto* line = new QHBoxLayout(box);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(px(0.5F));
  value->setParent(box);
  unit->setParent(box);
  line->addWidget(value);
  line->addWidget(unit);
  // Qt hides a widget when setParent moves it, so the select has to be shown again. The value
  // input is left to retention_row_layout, which shows it unless the unit is Forever.
  unit->show();
  row.on_refresh([&view](const Document&) { retention_row_layout(view); });
  // Both inputs belong to one row title, so the select's accessible name adds the unit caption to
  // tell the two apart.
  row.on_retranslate([value, unit, &control = row.control()] {
    value->setAccessibleName(qs(control_title(control)));
    unit->set_accessible_label(qs(control_title(control)) + QStringLiteral(" · ") +
                               tr_key("preferences:retentionRules.form.unit"));
  });
  // Has to follow the reparenting: as long as the select's parent is the view,
  // retention_row_layout does not touch the value input's visibility.
  retention_row_layout(view);
  return box;
}

void retention_inputs_update(Preferences& view) {
  const auto& retention = view.settings().clipboard.history.retention;
  if (ui::NumberInput* value = retention_value_input(view)) value->set_value(retention.value);
  if (ui::Select* unit = retention_unit_select(view)) {
    unit->set_value(qs(retention_unit_text(retention.unit)));
  }
  // Comes last because the layout depends on the unit the select shows, which was only just set.
  retention_row_layout(view);
}

// The number read from the text is written back when it looks different, so the box shows what is
// really used. If "007" is read as 7, the text becomes "7".
void retention_value_input_commit(Preferences& view, ui::NumberInput& input) {
  const auto& bounds = input.state();
  const std::uint64_t value = ui::parse_clamped_integer(input.text(), bounds.min, bounds.max);
  const QString text = QString::number(value);
  if (input.text() != text) input.setText(text);
  // The parsed number has 64 bits and the setting 32. Without the limit a cast would wrap
  // 4294967296 round to 0; with it the result is 4294967295.
  retention_value_changed(view, static_cast<std::uint32_t>(std::min<std::uint64_t>(
                                    value, std::numeric_limits<std::uint32_t>::max())));
}

void retention_unit_changed(Preferences& view, const std::optional<QString>& value) {
  if (!value) return;
  // The value input appears or disappears as soon as the unit is picked, before anything is saved.
  // If the change is refused later, retention_done puts the stored unit and the matching layout
  // back.
  retention_row_layout(view);
  retention_change(view, std::nullopt, retention_unit_from_text(value->toStdString()));
}

void retention_value_changed(Preferences& view, std::uint32_t value) {
  retention_change(view, value, std::nullopt);
}

// Shared by both inputs: an argument left unset keeps the stored value or unit, so each input
// changes its own half only.
void retention_change(Preferences& view, std::optional<std::uint32_t> value,
                      std::optional<RetentionUnit> unit) {
  const auto core = view.core();
  if (view.retention_busy() || !core) return;
  // The candidate starts from the core's current settings, not from the view's copy, so the
  // preview also counts with the rules that are stored now.
  core::settings::History candidate = core::root::settings_snapshot(*core).clipboard.history;
  bool changed = false;
  if (value && *value != candidate.retention.value) {
    candidate.retention.value = *value;
    changed = true;
  }
  if (unit && *unit != candidate.retention.unit) {
    candidate.retention.unit = *unit;
    changed = true;
  }
  // Committing what is already stored, such as 7 over 7, stops here, before the inputs are
  // disabled or a preview is started.
  if (!changed) return;
  set_retention_busy(view, true);
  retention_change_task(view, std::move(candidate));
}

void retention_change_task(Preferences& view, core::settings::History candidate) {
  // Copied out before the candidate is moved into the preview. The preview needs the whole history
  // section, but the save needs just this part.
  const core::settings::Retention retention = candidate.retention;
  // A yes goes on to retention_save, whose callback calls retention_done. A no and a failed
  // preview call it directly, so the busy flag comes down on each path.
  preview_removed_count(
      view, std::move(candidate),
      [target = &view, retention](std::uint64_t removed) {
        confirm_if_removing(*target, removed, [target, retention](bool save) {
          if (save) {
            retention_save(*target, retention);
          } else {
            retention_done(*target, std::nullopt);
          }
        });
      },
      [target = &view] { retention_done(*target, std::nullopt); });
}

// Only opens the question; the answer comes later through the receiver. confirm_if_removing does
// not ask for a count of zero, so the message need not cover that case.
ui::OneShot<bool>::Receiver retention_confirm(std::uint64_t count, QWidget* window) {
  return ui::open_confirm(
      window, {.title = tr_key("preferences:retentionConfirm.title"),
               .message = qs(i18n::i18n_text_count("preferences:retentionConfirm.content",
                                                   static_cast<std::int64_t>(count))),
               .ok_text = tr_key("common:actions.save"),
               .cancel_text = tr_key("common:actions.cancel"),
               .danger = true});
}

// ---- the rule list ----

QWidget* retention_rules_widget(Preferences& view, SettingRow& row) {
  auto* list = new RetentionRuleList(view, &row);
  row.on_refresh([list](const Document&) { list->refresh(); });
  // Forced because the rules compare equal after a language change, and an ordinary refresh would
  // keep the rows with their old texts.
  row.on_retranslate([list] { list->refresh(true); });
  return list;
}

// A filter that is not set adds no part, except that an empty category list is spelled out as all.
// Two categories, min_size_kb 100 and unused_only give three parts: both names joined by "、", the
// size text with "100 KB" and the unused text.
QString retention_rule_summary(const RetentionRule& rule) {
  QStringList parts;
  if (rule.categories.empty()) {
    parts.push_back(tr_key("preferences:retentionRules.summary.all"));
  } else {
    QStringList names;
    for (const RetentionCategory category : rule.categories) {
      names.push_back(retention_category_label(category));
    }
    parts.push_back(names.join(QStringLiteral("、")));
  }
  if (rule.min_size_kb > 0) {
    const std::vector<i18n::TranslationArg> size{
        {"size", std::to_string(rule.min_size_kb) + " KB"}};
    parts.push_back(qs(i18n::i18n_text_args("preferences:retentionRules.summary.larger", size)));
  }
  if (rule.sensitive_only) parts.push_back(tr_key("preferences:retentionRules.summary.sensitive"));
  if (rule.unused_only) parts.push_back(tr_key("preferences:retentionRules.summary.unused"));
  return parts.join(QStringLiteral(" · "));
}

QString retention_rule_duration(const RetentionRule& rule) {
  // A value of 0 means no limit whatever the unit: 0 with Days reads as kept forever, while 7 with
  // Days gives the Days text for a count of 7.
  if (rule.keep.value == 0 || rule.keep.unit == RetentionUnit::Forever) {
    return tr_key("preferences:retentionRules.summary.keepForever");
  }
  return qs(i18n::i18n_text_count(std::string("preferences:retentionRules.durations.") +
                                      std::string(retention_unit_text(rule.keep.unit)),
                                  static_cast<std::int64_t>(rule.keep.value)));
}

QWidget* retention_rule_row(const RetentionRule& rule, std::size_t index, std::size_t count,
                            Preferences& view, QWidget* parent) {
  // Object names follow the row's position, not the rule's id, so after a move the same name
  // belongs to another rule.
  const QString suffix = QString::number(index);
  auto* row = new ui::DividedRow(index == 0, parent);
  row->setObjectName(QStringLiteral("retention-rule-") + suffix);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(px(0.75F), px(0.5F), px(0.75F), px(0.5F));
  line->setSpacing(px(0.5F));

  auto* toggle = new ui::Switch(QStringLiteral("retention-enabled-") + suffix, row);
  toggle->set_small(true);
  toggle->set_checked(rule.enabled);
  toggle->set_accessible_label(tr_key("preferences:retentionRules.enabled"));
  // Keeps the rule's id instead of its index, and reads the rules again at the click, so the
  // change goes to this rule even if its position has changed.
  toggle->set_on_click([&view, id = rule.id](bool on) {
    preferences_set_retention_rules(
        view, retention_rules_enabled(view.settings().clipboard.history.rules, id, on));
  });
  line->addWidget(toggle);

  auto* texts = new QWidget(row);
  auto* column = new QVBoxLayout(texts);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(px(0.125F));
  QLabel* summary = wrapping_label(ui::TextSize::Small, texts);
  summary->setText(retention_rule_summary(rule));
  QLabel* duration = wrapping_label(ui::TextSize::XSmall, texts);
  // A disabled rule shows that it is off in place of its duration.
  duration->setText(rule.enabled ? retention_rule_duration(rule)
                                 : tr_key("preferences:retentionRules.disabled"));
  set_color(duration, QPalette::WindowText, ui::theme_palette().tertiary);
  column->addWidget(summary);
  column->addWidget(duration);
  texts->setMinimumWidth(0);
  line->addWidget(texts, 1);

  ui::Button* up = rule_button(QStringLiteral("retention-up-") + suffix,
                               tr_key("preferences:retentionRules.moveUp"), row);
  up->set_disabled(index == 0);
  up->set_on_click([&view, index] {
    // retention_rules_moved checks the index against the rules as they are at the click and gives
    // no value at either end, so nothing is written then.
    if (auto moved = retention_rules_moved(view.settings().clipboard.history.rules, index, -1)) {
      preferences_set_retention_rules(view, std::move(*moved));
    }
  });
  ui::Button* down = rule_button(QStringLiteral("retention-down-") + suffix,
                                 tr_key("preferences:retentionRules.moveDown"), row);
  // With three rules the last row has index 2, and 2 + 1 >= 3 disables its button.
  down->set_disabled(index + 1 >= count);
  down->set_on_click([&view, index] {
    if (auto moved = retention_rules_moved(view.settings().clipboard.history.rules, index, 1)) {
      preferences_set_retention_rules(view, std::move(*moved));
    }
  });
  ui::Button* edit = rule_button(QStringLiteral("retention-edit-") + suffix,
                                 tr_key("preferences:retentionRules.edit"), row);
  edit->set_on_click([&view, index] {
    const auto& rules = view.settings().clipboard.history.rules;
    // The index dates from when the row was built, so it is checked against the present length
    // before it is used.
    if (index < rules.size()) open_retention_rule_editor(view, index, rules[index]);
  });
  ui::Button* remove = rule_button(QStringLiteral("retention-delete-") + suffix,
                                   tr_key("preferences:retentionRules.delete"), row);
  remove->set_variant(ui::ButtonVariant::DangerOutline);
  remove->set_on_click([&view, id = rule.id] {
    preferences_set_retention_rules(
        view, retention_rules_removed(view.settings().clipboard.history.rules, id));
  });
  for (ui::Button* button : {up, down, edit, remove}) line->addWidget(button);
  return row;
}

// Works on its own copy and swaps the rule with its neighbour: for a, b, c, index 2 with step -1
// gives a, c, b. No value means there is no such rule or no neighbour on that side.
std::optional<std::vector<RetentionRule>> retention_rules_moved(std::vector<RetentionRule> rules,
                                                                std::size_t index, int step) {
  if (index >= rules.size()) return std::nullopt;
  if (step < 0 && index == 0) return std::nullopt;
  if (step > 0 && index + 1 >= rules.size()) return std::nullopt;
  const std::size_t other = step < 0 ? index - 1 : index + 1;
  std::swap(rules[index], rules[other]);
  return rules;
}

// An id that is not in the list gives the same list back, which is not treated as an error.
std::vector<RetentionRule> retention_rules_removed(std::vector<RetentionRule> rules,
                                                   const std::string& id) {
  std::erase_if(rules, [&id](const RetentionRule& rule) { return rule.id == id; });
  return rules;
}

// Keeps the order and the length of the list; only the flag of the rule with this id is changed.
std::vector<RetentionRule> retention_rules_enabled(std::vector<RetentionRule> rules,
                                                   const std::string& id, bool enabled) {
  for (RetentionRule& rule : rules) {
    if (rule.id == id) rule.enabled = enabled;
  }
  return rules;
}

void preferences_set_retention_rules(Preferences& view, std::vector<RetentionRule> rules) {
  if (view.retention_rules_busy()) return;
  // Written out before `rules` is moved into the proposal below. The callbacks carry this
  // document, which is what gets stored in the end.
  Document list = core::json::write_document(rules);
  if (!view.core()) {
    // Without a core there is no preview to run, so the list is stored directly, with no question
    // and no busy state.
    preferences_set_value(view, kRulesKey, std::move(list));
    return;
  }
  // Only the rules are replaced in the stored history section, so the preview still works with the
  // stored default retention.
  core::settings::History proposed = core::root::settings_snapshot(*view.core()).clipboard.history;
  proposed.rules = std::move(rules);
  set_retention_rules_busy(view, true);
  preview_removed_count(
      view, std::move(proposed),
      [target = &view, list](std::uint64_t removed) {
        confirm_if_removing(*target, removed, [target, list](bool write) {
          // Lowered for a yes and a no alike. The rebuild this causes draws the rows from the
          // view's settings again, so after a no a flipped switch returns to its stored position.
          set_retention_rules_busy(*target, false);
          if (write) preferences_set_value(*target, kRulesKey, list);
        });
      },
      [target = &view] { set_retention_rules_busy(*target, false); });
}

// ---- the editor ----

RetentionRuleEditor::RetentionRuleEditor(const RetentionRule& rule, QWidget* parent)
    : QWidget(parent),
      categories_(rule.categories),
      min_size_(new ui::NumberInput(QStringLiteral("retention-min-size"), 0,
                                    std::numeric_limits<std::uint32_t>::max(), this)),
      keep_value_(new ui::NumberInput(QStringLiteral("retention-keep-value"), 0,
                                      std::numeric_limits<std::uint32_t>::max(), this)),
      keep_unit_(new ui::Select(QStringLiteral("retention-keep-unit"), editor_unit_options(),
                                qs(retention_unit_text(rule.keep.unit)), this)),
      sensitive_only_(rule.sensitive_only),
      unused_only_(rule.unused_only) {
  // The categories and the two conditions live in fields that the checkboxes mirror. The size, the
  // duration and its unit stay in their inputs until read_retention_rule reads them.
  setObjectName(QStringLiteral("retention-rule-editor"));
  min_size_->set_value(rule.min_size_kb);
  keep_value_->set_value(rule.keep.value);
  with_unit_suffix(min_size_, QStringLiteral("KB"));
  min_size_->set_width_rems(8.0F);
  keep_value_->set_width_rems(5.0F);
  keep_unit_->set_width_rems(8.0F);
  min_size_->setAccessibleName(tr_key("preferences:retentionRules.form.minSize"));
  keep_value_->setAccessibleName(tr_key("preferences:retentionRules.form.keep"));
  keep_unit_->set_accessible_label(tr_key("preferences:retentionRules.form.keep") +
                                   QStringLiteral(" · ") +
                                   tr_key("preferences:retentionRules.form.unit"));

  auto* form = new QVBoxLayout(this);
  form->setContentsMargins(0, 0, 0, 0);
  form->setSpacing(px(1.0F));
  // Each call adds a captioned column at the end of the form, so the order of the calls below is
  // the order on screen.
  const auto section = [this, form](std::string_view key) {
    auto* column = new QVBoxLayout();
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(px(0.5F));
    column->addWidget(form_caption(key, this));
    form->addLayout(column);
    return column;
  };

  auto* grid = new QGridLayout();
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(px(1.25F));
  grid->setVerticalSpacing(px(0.5F));
  int cell = 0;
  for (const RetentionCategory category : kRetentionCategories) {
    ui::Checkbox* box = retention_category_checkbox(category, categories_, *this);
    // Fills the grid three to a row: cell 4 lands in row 4 / 3 = 1 and column 4 % 3 = 1.
    grid->addWidget(box, cell / 3, cell % 3, Qt::AlignLeft);
    // Pushed in the order of kRetentionCategories, because retention_rule_form_render matches
    // boxes to categories by index.
    category_boxes_.push_back(box);
    ++cell;
  }
  // Column 3 holds no box. Its stretch takes the spare width, which keeps the three real columns
  // together on the left.
  grid->setColumnStretch(3, 1);
  section("preferences:retentionRules.form.categories")->addLayout(grid);

  auto* size_line = new QHBoxLayout();
  size_line->setContentsMargins(0, 0, 0, 0);
  size_line->addWidget(min_size_);
  size_line->addStretch(1);
  section("preferences:retentionRules.form.minSize")->addLayout(size_line);

  QVBoxLayout* conditions = section("preferences:retentionRules.form.conditions");
  sensitive_box_ = new ui::Checkbox(QStringLiteral("retention-sensitive"), this);
  sensitive_box_->set_label(tr_key("preferences:retentionRules.form.sensitiveOnly"));
  sensitive_box_->set_on_click([this](bool on) { set_sensitive_only(on); });
  unused_box_ = new ui::Checkbox(QStringLiteral("retention-unused"), this);
  unused_box_->set_label(tr_key("preferences:retentionRules.form.unusedOnly"));
  unused_box_->set_on_click([this](bool on) { set_unused_only(on); });
  conditions->addWidget(sensitive_box_);
  conditions->addWidget(unused_box_);

  QVBoxLayout* keep = section("preferences:retentionRules.form.keep");
  auto* keep_line = new QHBoxLayout();
  keep_line->setContentsMargins(0, 0, 0, 0);
  keep_line->setSpacing(px(0.5F));
  keep_line->addWidget(keep_value_);
  keep_line->addWidget(keep_unit_);
  keep_line->addStretch(1);
  keep->addLayout(keep_line);
  QLabel* hint = wrapping_label(ui::TextSize::XSmall, this);
  hint->setObjectName(QStringLiteral("retention-keep-hint"));
  hint->setText(tr_key("preferences:retentionRules.form.keepHint"));
  set_color(hint, QPalette::WindowText, ui::theme_palette().tertiary);
  keep->addWidget(hint);

  connect(keep_unit_, &ui::Select::value_activated, this, [this] { retention_rule_form_render(); });
  // The first render puts the rule's own conditions into the two condition boxes, which were made
  // without a state, and hides the duration's number if the rule starts out as Forever.
  retention_rule_form_render();
}

void RetentionRuleEditor::toggle_category(RetentionCategory category, bool checked) {
  const bool present =
      std::find(categories_.begin(), categories_.end(), category) != categories_.end();
  // Added only when absent, so a category is not listed twice. It goes to the end, which means the
  // rule's summary names categories in the order they were ticked.
  if (checked && !present) categories_.push_back(category);
  // Unticking the last box leaves an empty list, which stands for all categories, not for none.
  if (!checked) std::erase(categories_, category);
  retention_rule_form_render();
}

void RetentionRuleEditor::set_sensitive_only(bool on) {
  sensitive_only_ = on;
  retention_rule_form_render();
}

void RetentionRuleEditor::set_unused_only(bool on) {
  unused_only_ = on;
  retention_rule_form_render();
}

// Sets each checkbox from the fields, so whatever changes a field has to call this afterwards.
void RetentionRuleEditor::retention_rule_form_render() {
  for (std::size_t i = 0; i < category_boxes_.size(); ++i) {
    category_boxes_[i]->set_checked(std::find(categories_.begin(), categories_.end(),
                                              kRetentionCategories[i]) != categories_.end());
  }
  sensitive_box_->set_checked(sensitive_only_);
  unused_box_->set_checked(unused_only_);
  // Only the visibility changes. The number stays in the hidden input, so it is there again when
  // the user switches back from Forever, and read_retention_rule still reads it.
  keep_value_->setVisible(!select_says_forever(*keep_unit_));
}

// `chosen` only sets the starting state. Later clicks go to the editor, which keeps its own list
// and renders the box again.
ui::Checkbox* retention_category_checkbox(RetentionCategory category,
                                          const std::vector<RetentionCategory>& chosen,
                                          RetentionRuleEditor& editor) {
  auto* box = new ui::Checkbox(
      QStringLiteral("retention-category-") +
          qs(core::json::EnumNames<RetentionCategory>::rendered[core::json::enum_code(category)]),
      &editor);
  box->set_label(retention_category_label(category));
  box->set_checked(std::find(chosen.begin(), chosen.end(), category) != chosen.end());
  box->set_on_click([&editor, category](bool checked) {
    retention_rule_toggle_category(editor, category, checked);
  });
  return box;
}

void retention_rule_toggle_category(RetentionRuleEditor& editor, RetentionCategory category,
                                    bool checked) {
  editor.toggle_category(category, checked);
}

// Returns the lowest free number, so gaps are filled: with custom-1 and custom-3 in the list, 1 is
// taken and custom-2 is returned.
std::string new_retention_rule_id(const std::vector<RetentionRule>& rules) {
  const auto taken = [&rules](const std::string& id) {
    return std::any_of(rules.begin(), rules.end(),
                       [&id](const RetentionRule& rule) { return rule.id == id; });
  };
  // One candidate more than there are rules: two rules can use up at most two of custom-1 to
  // custom-3, so one is always free and the loop returns it.
  for (std::size_t n = 1; n <= rules.size() + 1; ++n) {
    std::string id = "custom-" + std::to_string(n);
    if (!taken(id)) return id;
  }
  return "custom-" + std::to_string(rules.size() + 1);
}

// Only starting values for the form; nothing is stored before Save. The initializers must stay in
// the order in which the struct declares its fields.
RetentionRule new_retention_rule(const std::vector<RetentionRule>& rules) {
  return RetentionRule{.id = new_retention_rule_id(rules),
                       .enabled = true,
                       .categories = {},
                       .min_size_kb = 0,
                       .source_app_ids = {},
                       .sensitive_only = false,
                       .unused_only = false,
                       .keep = {.value = 7, .unit = RetentionUnit::Days}};
}

// `base` supplies what the form has no field for: the id, the enabled flag and source_app_ids.
// Building a fresh rule here instead would lose them on every edit.
RetentionRule read_retention_rule(const RetentionRuleEditor& editor, RetentionRule base) {
  const auto clamped = [](const ui::NumberInput& input) {
    const auto& bounds = input.state();
    // The cast relies on the bounds the editor gave both inputs, 0 to the largest 32-bit value;
    // wider bounds would need a limit of their own.
    return static_cast<std::uint32_t>(
        ui::parse_clamped_integer(input.text(), bounds.min, bounds.max));
  };
  base.categories = editor.categories();
  base.min_size_kb = clamped(*editor.min_size());
  base.sensitive_only = editor.sensitive_only();
  base.unused_only = editor.unused_only();
  base.keep.value = clamped(*editor.keep_value());
  const auto unit = editor.keep_unit()->selected_value();
  base.keep.unit = unit ? retention_unit_from_text(unit->toStdString()) : RetentionUnit::Forever;
  return base;
}

std::optional<std::vector<RetentionRule>> retention_rules_with_edit(
    std::vector<RetentionRule> rules, RetentionRule rule, bool is_new) {
  const auto same_id = [&rule](const RetentionRule& other) { return other.id == rule.id; };
  // The rule is looked up by id because the list may have been reordered or shortened while the
  // dialog was open.
  const auto place = std::find_if(rules.begin(), rules.end(), same_id);
  if (is_new) {
    // Another window may have taken the id while this editor was open.
    if (place != rules.end()) rule.id = new_retention_rule_id(rules);
    // A new rule goes in front of all the others; the user can move it down from there.
    rules.insert(rules.begin(), std::move(rule));
    return rules;
  }
  // An edit whose rule has been deleted in the meantime gives no value instead of bringing the
  // rule back.
  if (place == rules.end()) return std::nullopt;
  *place = std::move(rule);
  return rules;
}

void open_new_retention_rule(Preferences& view) {
  open_retention_rule_editor(view, std::nullopt,
                             new_retention_rule(view.settings().clipboard.history.rules));
}

void open_retention_rule_editor(Preferences& view, std::optional<std::size_t> index,
                                RetentionRule rule) {
  // The index only tells an edit from a new rule. Where an edited rule goes is decided by its id
  // at saving time.
  const bool is_new = !index.has_value();
  // The form has to be built before `rule` is moved into the on_ok handler below.
  auto editor = std::make_unique<RetentionRuleEditor>(rule);
  // The dialog takes over the form, so a guarded pointer is kept, which turns null once the form
  // is deleted.
  const QPointer<RetentionRuleEditor> guarded(editor.get());
  // Shared by the on_ok handler, which fills it, and retention_rule_save_task, which empties it.
  // It stays unset if the dialog is cancelled.
  auto saved = std::make_shared<std::optional<RetentionRule>>();
  ui::DialogRequest request;
  request.title = tr_key(is_new ? "preferences:retentionRules.form.titleCreate"
                                : "preferences:retentionRules.form.titleEdit");
  request.ok_label = tr_key("common:actions.save");
  request.cancel_label = tr_key("common:actions.cancel");
  request.body = std::move(editor);
  // The form goes with the dialog: it is read as Save closes it.
  request.on_ok = [guarded, saved, base = std::move(rule)] {
    // The form is read into a copy of `base`, so the handler keeps its original rule. If the form
    // is gone, the slot stays empty and nothing is saved.
    if (guarded) *saved = read_retention_rule(*guarded, base);
    return true;
  };
  retention_rule_save_task(view, ui::open_dialog(view.window(), std::move(request)), saved, is_new);
}

void retention_rule_save_task(Preferences& view, ui::OneShot<bool>::Receiver answer,
                              std::shared_ptr<std::optional<RetentionRule>> saved, bool is_new) {
  answer.then(&view, [target = &view, saved, is_new](std::optional<bool> accepted) {
    // Goes on only with an explicit yes and a filled slot; a dialog that closed without an answer
    // counts as cancelled.
    if (!accepted || !*accepted || !*saved) return;
    retention_rules_apply_edit(*target, std::move(**saved), is_new);
  });
}

void retention_rules_apply_edit(Preferences& view, RetentionRule rule, bool is_new) {
  // Takes the rules as they are now, not as they were when the dialog opened, so changes made to
  // other rules in between are kept.
  auto rules =
      retention_rules_with_edit(view.settings().clipboard.history.rules, std::move(rule), is_new);
  if (!rules) {
    ui::overlays(ui::Toast(ui::ToastKind::Error, tr_key("preferences:retentionRules.ruleGone")),
                 &view);
    return;
  }
  // From here an edited rule takes the same path as a toggle, move or delete, including the
  // preview and the question before records go.
  preferences_set_retention_rules(view, std::move(*rules));
}

}  // namespace sv::app::preferences::view
