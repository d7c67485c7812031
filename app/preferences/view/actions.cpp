/*
 * Binds the ids of buttons to functions in one constant table and finds them by a linear search.
 * Entries that need more than the view are lambdas that fix the extra argument, such as which
 * directory to open or which template number to start from; the others name a function that takes
 * the view alone. Nothing is kept between calls, so all effects fall on the view that is passed
 * in. An id here must equal the one its button hands over, or a press ends as a log line.
 */
#include "app/preferences/view/actions.h"

#include <span>

#include "app/preferences/about_links.h"
#include "app/preferences/view/about/about_actions.h"
#include "app/preferences/view/data/app_directory.h"
#include "app/preferences/view/capture/auto_group.h"
#include "app/preferences/view/controls/checklist.h"
#include "app/preferences/view/capture/custom_rules.h"
#include "app/preferences/view/data/backup_import.h"
#include "app/preferences/view/data/export_dialog.h"
#include "app/preferences/view/about/feedback.h"
#include "app/preferences/view/overview/dashboard.h"
#include "app/preferences/view/preferences_view.h"
#include "app/preferences/view/shortcuts/panel_editor.h"
#include "app/preferences/view/data/storage.h"
#include "app/preferences/view/capture/source_apps.h"
#include "core/log/log.h"

namespace sv::app::preferences::view {
namespace {

// The pages that start work add their entries here.
// A plain array: its size follows the entries.
constexpr PreferencesAction kActions[]{
    {"localData.logDirectory", [](Preferences& view) { open_app_directory(view, true); }},
    {"control.reopenOnboarding", reopen_onboarding},
    {"about.checkUpdates", manual_update_check},
    {"about.website", [](Preferences& view) { open_about_address(view, kWebsiteAddress); }},
    {"about.github", [](Preferences& view) { open_about_address(view, kSourceAddress); }},
    {"diagnostics.resetPreferences", reset_preferences},
    {"diagnostics.reportProblem", &feedback::open_report_problem},
    {"backup.export", &data::open_backup_export_dialog},
    {"backup.importHistory", &data::backup_file_chosen_task},
    {"panel-keys-reset-all", &shortcuts::panel_bindings_reset_all},
    {"localData.cleanCache", clean_cache},
    {"history.cleanupStatus", history_cleanup_task},
    {"localData.clearHistory", clear_history},
    {"organizing.customGroups", &overview::open_group_manager},
    {"localData.dataDirectory", [](Preferences& view) { open_app_directory(view, false); }},
    {"actions.visible", open_item_actions_checklist},
    {"appearance.groupBar", open_group_bar_checklist},
    {"source.excludedApps",
     [](Preferences& view) { open_source_apps_dialog(view, "source.excludedApps"); }},
    {"shortcuts.pauseApps",
     [](Preferences& view) { open_source_apps_dialog(view, "shortcuts.pauseApps"); }},
    {"auto-group-add", [](Preferences& view) { open_auto_group_rule_editor(view, std::nullopt); }},
    {"custom-add", [](Preferences& view) { open_custom_rule_editor(view, std::nullopt); }},
    {"custom-template-0", [](Preferences& view) { open_custom_rule_editor(view, {}, true, 0); }},
    {"custom-template-1", [](Preferences& view) { open_custom_rule_editor(view, {}, true, 1); }},
    {"custom-template-2", [](Preferences& view) { open_custom_rule_editor(view, {}, true, 2); }},
    {"custom-template-3", [](Preferences& view) { open_custom_rule_editor(view, {}, true, 3); }},
    {"custom-template-4", [](Preferences& view) { open_custom_rule_editor(view, {}, true, 4); }},
};

}  // namespace

// The span refers to an array with static storage, so it stays valid for the whole run and may be
// kept.
std::span<const PreferencesAction> preferences_actions() { return kActions; }

void preferences_run_action(Preferences& view, std::string_view id) {
  for (const PreferencesAction& action : preferences_actions()) {
    // The first match wins, so a second entry with the same id would never run.
    // "custom-template-2", for example, opens the rule editor with template 2.
    if (action.id == id) {
      action.run(view);
      return;
    }
  }
  // Reached by an id that is in no entry, the empty one included; the view is left untouched.
  core::log::info(kViewTarget, "preferences action requested: {}", id);
}

}  // namespace sv::app::preferences::view
