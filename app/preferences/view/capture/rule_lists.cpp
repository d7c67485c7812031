/*
 * Builds the two rule cards of the capture page, whose rows are deleted and made again rather than
 * updated in place. Both widgets start from the same frame, and their button labels and empty text
 * are set by the row's retranslate callback. The refresh callbacks compare the rules with a
 * remembered copy, so a refresh that leaves the rules alone keeps the existing row widgets. The
 * auto grouping list also rebuilds on signals, because its rows depend on data outside the
 * settings. Button clicks change no list here; they go out as action ids.
 */
#include "app/preferences/view/capture/rule_lists.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <memory>
#include <optional>
#include <vector>

#include "app/i18n/i18n.h"
#include "app/preferences/view/actions.h"
#include "app/preferences/view/capture/auto_group.h"
#include "app/preferences/view/capture/custom_rules.h"
#include "app/preferences/view/preferences_view.h"
#include "app/preferences/view/controls/rows.h"
#include "app/preferences/view/view_text.h"
#include "core/settings/custom_rules.h"
#include "ui/button.h"
#include "ui/theme.h"

namespace sv::app::preferences::view {
namespace {

// Plain pointers into one widget tree that Qt's parents own, so callbacks can copy the struct
// freely. The copies are usable only while that tree lives.
struct RuleList {
  QWidget* widget;
  InfoCard* card;
  QLabel* empty;
  QHBoxLayout* buttons;
};

// The card with its empty text and the row of buttons under it.
RuleList rule_list(SettingRow& row) {
  auto* widget = new QWidget(&row);
  auto* column = new QVBoxLayout(widget);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(static_cast<int>(ui::rems(0.5F)));
  InfoCard* card = info_card(widget);
  auto* empty = new QLabel(card);
  empty->setFont(ui::text_size_font(ui::TextSize::Small));
  empty->setWordWrap(true);
  // Added before any rule, the label takes index 0 of the card's column; show_rule_rows relies on
  // that when it clears the rows.
  card->column()->addWidget(empty);
  column->addWidget(card);
  auto* buttons = new QHBoxLayout();
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->setSpacing(static_cast<int>(ui::rems(0.5F)));
  column->addLayout(buttons);
  return {widget, card, empty, buttons};
}

// The label is left blank for the caller's retranslate callback, and the plus is a default that a
// caller may replace.
ui::Button* add_button(const QString& id, QWidget* parent) {
  auto* button = new ui::Button(id, {}, parent);
  button->set_size(ui::ButtonSize::Small);
  button->set_icon(ui::IconName::Plus);
  return button;
}

// The rows after the empty text, made anew.
template <class Rule, class MakeRow>
void show_rule_rows(const RuleList& list, const std::vector<Rule>& rules, MakeRow make_row) {
  QVBoxLayout* column = list.card->column();
  // Removing at index 1 until one item is left spares the empty text: with three rules the count
  // goes from 4 to 1. takeAt gives up the layout item but does not delete its widget, so both are
  // deleted.
  while (column->count() > 1) {
    QLayoutItem* item = column->takeAt(1);
    delete item->widget();
    delete item;
  }
  list.empty->setVisible(rules.empty());
  for (std::size_t i = 0; i < rules.size(); ++i) column->addWidget(make_row(rules[i], i));
}

void show_empty_text(const RuleList& list, std::string_view key) {
  list.empty->setText(tr_key(key));
  set_color(list.empty, QPalette::WindowText, ui::theme_palette().tertiary);
}

}  // namespace

std::vector<ui::MenuEntry> custom_rule_template_entries(Preferences& view) {
  // Read on each call, so the disabled state fits the rules held when the entries are made.
  const bool full =
      view.settings().clipboard.custom_rules().size() >= core::settings::kMaxCustomRules;
  std::vector<ui::MenuEntry> entries;
  for (std::size_t i = 0; i < kCustomRuleTemplates.size(); ++i) {
    // The same text serves as the entry's id and as its action. The callback copies it, since this
    // string ends with the loop pass.
    const std::string id = "custom-template-" + std::to_string(i);
    entries.push_back(ui::MenuEntry::item(tr_key(std::string("preferences:customRules.templates.") +
                                                 std::string(kCustomRuleTemplates[i].name)),
                                          [&view, id] { preferences_run_action(view, id); })
                          .id(QString::fromStdString(id))
                          .disabled(full));
  }
  return entries;
}

QWidget* custom_rules_widget(Preferences& view, SettingRow& row) {
  const RuleList list = rule_list(row);
  ui::Button* add = add_button(QStringLiteral("custom-add"), list.widget);
  add->set_on_click([&view] { preferences_run_action(view, "custom-add"); });
  ui::Button* from_template = add_button(QStringLiteral("custom-add-template"), list.widget);
  from_template->set_icon(ui::IconName::ChevronDown);
  // Passed as a function rather than a finished list, so entries can be made from the current
  // settings and language.
  ui::attach_dropdown_menu(*from_template, [&view] { return custom_rule_template_entries(view); });
  list.buttons->addWidget(add);
  list.buttons->addWidget(from_template);
  list.buttons->addStretch(1);
  // The rows are made again when the list or the language changed.
  auto shown = std::make_shared<std::optional<std::vector<CustomRule>>>();
  const auto show_rows = [list, shown, &view] {
    const auto& rules = view.settings().clipboard.custom_rules();
    if (*shown && **shown == rules) return;
    *shown = rules;
    show_rule_rows(list, rules, [&view, &list](const CustomRule& rule, std::size_t index) {
      return custom_rule_row(rule, index, view, list.card);
    });
  };
  row.on_refresh([list, add, show_rows, &view](const Document&) {
    const std::size_t count = view.settings().clipboard.custom_rules().size();
    // Only the plain add button is disabled here; the template button stays usable and its entries
    // are disabled instead. The comparison also covers a list already above the limit.
    add->set_disabled(count >= core::settings::kMaxCustomRules);
    show_rows();
  });
  row.on_retranslate([list, add, from_template, shown, show_rows] {
    // Must come before show_rows: with unchanged rules the comparison would return early and leave
    // the rows in the former language.
    shown->reset();
    show_rows();
    show_empty_text(list, "preferences:customRules.empty");
    add->set_label(tr_key("preferences:customRules.add"));
    from_template->set_label(tr_key("preferences:customRules.fromTemplate"));
  });
  return list.widget;
}

QWidget* auto_group_rules_widget(Preferences& view, SettingRow& row) {
  const RuleList list = rule_list(row);
  ui::Button* add = add_button(QStringLiteral("auto-group-add"), list.widget);
  add->set_on_click([&view] { preferences_run_action(view, "auto-group-add"); });
  list.buttons->addWidget(add);
  list.buttons->addStretch(1);
  // The rows name the groups and the applications: they are made again when
  // the list, the groups, the known applications or the language changed.
  const auto show_rows = [list, &view] {
    const std::vector<core::db::ClipboardGroupRow>& groups = view.groups();
    const std::vector<core::ops::SourceAppEntry>& apps = auto_group_apps(view).apps();
    show_rule_rows(list, view.settings().clipboard.auto_group_rules,
                   [&](const AutoGroupRule& rule, std::size_t index) {
                     return auto_group_rule_row(rule, index, groups, apps, view, list.card);
                   });
  };
  auto shown = std::make_shared<std::optional<std::vector<AutoGroupRule>>>();
  // Compares the rules alone, as changed groups and applications arrive through the signals
  // connected below.
  row.on_refresh([shown, show_rows, &view](const Document&) {
    const auto& rules = view.settings().clipboard.auto_group_rules;
    if (*shown && **shown == rules) return;
    *shown = rules;
    show_rows();
  });
  // With list.widget as context, both connections end when the widget is destroyed. They are made
  // before the load starts, so a change it reports reaches the rows.
  QObject::connect(&auto_group_apps(view), &AutoGroupApps::changed, list.widget, show_rows);
  QObject::connect(&view, &Preferences::groups_changed, list.widget, show_rows);
  load_auto_group_apps(view);
  row.on_retranslate([list, add, show_rows] {
    show_rows();
    show_empty_text(list, "preferences:autoGroup.empty");
    add->set_label(tr_key("preferences:autoGroup.add"));
  });
  return list.widget;
}

}  // namespace sv::app::preferences::view
