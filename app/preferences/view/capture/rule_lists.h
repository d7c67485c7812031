#pragma once

// The two rule lists of the capture page: the text matching rules and the
// auto grouping rules. Each is a card of its rules, or of its empty text,
// with the add buttons under it. The add buttons and the template entries
// hand their ids to preferences_run_action.

#include <QWidget>
#include <string_view>
#include <vector>

#include "ui/popup_menu.h"

namespace sv::app::preferences::view {

class Preferences;
class SettingRow;

// The menu of "Add from template": one entry "custom-template-" + index per
// template (kCustomRuleTemplates), disabled while the list holds
// kMaxCustomRules rules or more.
[[nodiscard]] std::vector<ui::MenuEntry> custom_rule_template_entries(Preferences& view);

// The widgets of the rows "customRules" and "autoGroupRules"; they follow
// the row's refreshes.
[[nodiscard]] QWidget* custom_rules_widget(Preferences& view, SettingRow& row);
[[nodiscard]] QWidget* auto_group_rules_widget(Preferences& view, SettingRow& row);

}  // namespace sv::app::preferences::view
