#include "app/preferences/view/actions.h"

#include <array>

#include "app/preferences/view/data/backup_import.h"
#include "app/preferences/view/data/export_dialog.h"
#include "app/preferences/view/preferences_view.h"
#include "core/log/log.h"

namespace sv::app::preferences::view {
namespace {

// The pages that start work add their entries here.
constexpr std::array kActions{
    PreferencesAction{"backup.export", &data::open_backup_export_dialog},
    PreferencesAction{"backup.importHistory", &data::backup_file_chosen_task},
};

}  // namespace

std::span<const PreferencesAction> preferences_actions() { return kActions; }

void preferences_run_action(Preferences& view, std::string_view id) {
  for (const PreferencesAction& action : preferences_actions()) {
    if (action.id == id) {
      action.run(view);
      return;
    }
  }
  core::log::info(kViewTarget, "preferences action requested: {}", id);
}

}  // namespace sv::app::preferences::view
