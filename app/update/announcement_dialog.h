#pragma once

// The announcement as a native message box on the UI thread, and its
// self-test.

#include "updater/announcement/prompt.h"

namespace sv::app::update {

// Shows the prompt's title, body and buttons in their order (platform::task_dialog_show)
// and answers by the chosen button's kind: Action is Clicked, DontRemind is
// Dismissed, any other button, none, and a prompt without buttons (nothing
// is shown) are Closed.
[[nodiscard]] sv::updater::announcement::PromptOutcome announcement_task_dialog(
    const sv::updater::announcement::AnnouncementPrompt& prompt);

// The sample announcement of "--selftest-announcement": "Skelvoran
// announcement" with "Open details" and "Later".
[[nodiscard]] sv::updater::announcement::AnnouncementPrompt selftest_announcement_prompt();

// Shows the sample, only when INFO lines are logged, and logs at INFO
// "announcement self-test result: {action code}".
void announcement_dialog_selftest();

}  // namespace sv::app::update
