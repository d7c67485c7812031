#pragma once

// The actions of the about page and of its diagnostics section: the two
// addresses, the onboarding, the manual update check and the reset of every
// preference. The log directory is open_app_directory (app_directory.h).

#include <string_view>

#include "core/error.h"
#include "core/settings/settings.h"
#include "ui/one_shot.h"

namespace sv::app::preferences::view {

class Preferences;

// "about.website" and "about.github": hands the address to the desktop's
// opener; a refusal is logged at WARN "could not open the link: ".
void open_about_address(Preferences& view, std::string_view address);

// "control.reopenOnboarding": opens the onboarding window at its saved step,
// or brings it forward; a failure logs WARN "could not reopen onboarding: ".
void reopen_onboarding(Preferences& view);

// "about.checkUpdates": the update window with the updater's status, then a
// manual check in it; without an updater WARN "the updater is unavailable;
// the manual update check was skipped" under the updater's target.
void manual_update_check(Preferences& view);

// "diagnostics.resetPreferences": the confirmation "Reset all preferences?",
// then settings_reset_task. Nothing without a core.
void reset_preferences(Preferences& view);
// Waits for the answer; on OK the core puts the defaults of the user's
// locale in place of every setting (the history is untouched), and the
// view learns the outcome through settings_reset_finished.
void settings_reset_task(Preferences& view, ui::OneShot<bool>::Receiver answer);
// Failure: WARN "resetting preferences failed: " and the "commands:error"
// toast labelled "commands:labels.resetSettings". Success: the texts follow
// the (perhaps new) language, the settings copy becomes the defaults, so
// that every input shows them as after any settings change (the page, its
// scroll, its folds and the state of work under way stay), the data is
// read again and "commands:messages.settingsReset" is shown.
void settings_reset_finished(Preferences& view, Result<core::settings::Settings> result);

}  // namespace sv::app::preferences::view
