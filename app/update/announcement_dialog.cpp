/*
 * Turns an announcement prompt into a native dialog and the user's choice into an outcome. The
 * labels go to the dialog in the prompt's order, and the index that comes back picks the button
 * whose kind decides the answer. The self-test sends a fixed sample down the same path.
 */
#include "app/update/announcement_dialog.h"

#include <string>
#include <vector>

#include "app/platform/task_dialog.h"
#include "core/log/log.h"
#include "core/log/targets.h"

namespace sv::app::update {

namespace announcement = sv::updater::announcement;
using announcement::ButtonKind;
using announcement::PromptOutcome;

PromptOutcome announcement_task_dialog(const announcement::AnnouncementPrompt& prompt) {
  std::vector<std::string> labels;
  labels.reserve(prompt.buttons.size());
  for (const announcement::PromptButton& button : prompt.buttons) labels.push_back(button.label);
  const std::optional<std::size_t> chosen =
      platform::task_dialog_show(prompt.title, prompt.body, labels);
  // The index is checked before it is used on the prompt's buttons: with two buttons, 0 and 1
  // select one, while 2 or no choice is Closed.
  if (!chosen || *chosen >= prompt.buttons.size()) return PromptOutcome::Closed;
  switch (prompt.buttons[*chosen].kind) {
    case ButtonKind::Action:
      return PromptOutcome::Clicked;
    case ButtonKind::DontRemind:
      return PromptOutcome::Dismissed;
    case ButtonKind::Later:
    case ButtonKind::Close:
    case ButtonKind::GotIt:
      break;
  }
  return PromptOutcome::Closed;
}

announcement::AnnouncementPrompt selftest_announcement_prompt() {
  return {.id = "selftest-announcement",
          .level = false,
          .title = "Skelvoran announcement",
          .body = "This is a native announcement dialog self-test.",
          .buttons = {{"Open details", ButtonKind::Action}, {"Later", ButtonKind::Later}}};
}

void announcement_dialog_selftest() {
  // The log line is the self-test's only result, so no dialog interrupts the user when that line
  // would be dropped.
  if (!core::log::logger_enabled(core::log::Level::Info, core::log::target::kPlatformUpdater)) {
    return;
  }
  const PromptOutcome outcome = announcement_task_dialog(selftest_announcement_prompt());
  core::log::info(core::log::target::kPlatformUpdater, "announcement self-test result: {}",
                  static_cast<int>(outcome));
}

}  // namespace sv::app::update
