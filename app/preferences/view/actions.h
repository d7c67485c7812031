#pragma once

// The one dispatcher of the preferences window's buttons that start
// something rather than change one setting: every action row, the
// application-list buttons, the checklists and the rule lists' buttons hand
// their control id here. Each id of the table runs its entry; any other id
// is only logged.

#include <span>
#include <string_view>

namespace sv::app::preferences::view {

class Preferences;

struct PreferencesAction {
  std::string_view id;
  void (*run)(Preferences& view);
};

// The entries, compared byte for byte in table order.
[[nodiscard]] std::span<const PreferencesAction> preferences_actions();

// Runs the entry of `id`, or logs INFO "preferences action requested: " and
// the id under the view's target. Returns at once; work goes on in dialogs
// and tasks.
void preferences_run_action(Preferences& view, std::string_view id);

}  // namespace sv::app::preferences::view
