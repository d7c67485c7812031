#include "app/preferences/view/actions.h"

#include <array>

#include "app/preferences/view/preferences_view.h"
#include "app/preferences/view/shortcuts/panel_editor.h"
#include "core/log/log.h"

namespace sv::app::preferences::view {
namespace {

// The pages that start work add their entries here.
constexpr std::array<PreferencesAction, 1> kActions{{
    {"panel-keys-reset-all", &shortcuts::panel_bindings_reset_all},
}};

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
