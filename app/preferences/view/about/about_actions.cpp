/*
 * Carries out the actions of the about page: opening links, reopening onboarding, checking for
 * updates and resetting the preferences. A reset runs in three steps, from the confirm dialog
 * through the core's reset task to settings_reset_finished, which updates the view or reports the
 * error.
 */
#include "app/preferences/view/about/about_actions.h"

#include <utility>

#include "app/bridge/ui_integration.h"
#include "app/bridge/ui_task.h"
#include "app/update/update_client.h"
#include "app/preferences/onboarding/onboarding_window.h"
#include "app/preferences/view/preferences_view.h"
#include "app/preferences/view/view_text.h"
#include "core/log/log.h"
#include "core/ops/settings.h"
#include "core/root/core_root.h"
#include "ui/confirm.h"
#include "ui/overlay.h"

namespace sv::app::preferences::view {
namespace {

constexpr std::string_view kResetKey = "preferences:schema.settings.diagnostics.resetPreferences";

}  // namespace

void open_about_address(Preferences& view, std::string_view address) {
  const auto& open_link = view.context().open_link;
  // Without a link opener in the context the click does nothing.
  if (!open_link) return;
  if (auto opened = open_link(address); !opened) {
    core::log::warn(kViewTarget, "could not open the link: {}", opened.error().full());
  }
}

void reopen_onboarding(Preferences& /*view*/) {
  if (auto opened = onboarding::open_onboarding_window(); !opened) {
    core::log::warn(kViewTarget, "could not reopen onboarding: {}", opened.error().full());
  }
}

void manual_update_check(Preferences& /*view*/) { update::update_window_check_now(); }

void reset_preferences(Preferences& view) {
  // Checked before the dialog opens, so the user is not asked to confirm a reset that has no core
  // to run on.
  if (!view.core()) return;
  const std::string key(kResetKey);
  settings_reset_task(
      view, ui::open_confirm(view.window(), {.title = tr_key(key + ".confirmTitle"),
                                             .message = tr_key(key + ".confirmContent"),
                                             .ok_text = tr_key("common:actions.reset"),
                                             .cancel_text = tr_key("common:actions.cancel"),
                                             .danger = true}));
}

void settings_reset_task(Preferences& view, ui::OneShot<bool>::Receiver answer) {
  answer.then(&view, [target = &view](std::optional<bool> confirmed) {
    const auto core = target->core();
    // No answer at all counts as a refusal. The core is fetched again here, when the answer
    // arrives, and not captured when the dialog opened.
    if (!confirmed || !*confirmed || !core) return;
    bridge::UiTask::start(core->runtime, target, core::ops::root_reset_settings_task(core),
                          [target](Result<core::settings::Settings> result) {
                            settings_reset_finished(*target, std::move(result));
                          });
  });
}

void settings_reset_finished(Preferences& view, Result<core::settings::Settings> result) {
  if (!result) {
    // The log gets the full error and the toast its message; the settings copy is left as it was.
    core::log::warn(kViewTarget, "resetting preferences failed: {}", result.error().full());
    preferences_error_toast(view, "commands:labels.resetSettings", result.error().message());
    return;
  }
  if (const auto& core = view.core()) bridge::apply_message_language(*core);
  // Handled like any other snapshot: patches still outstanding in the copy are laid over the reset
  // record.
  view.settings_copy().replace_from_core(std::move(*result));
  preferences_reload_task(view);
  ui::overlays(ui::Toast(ui::ToastKind::Success, tr_key("commands:messages.settingsReset")), &view);
}

}  // namespace sv::app::preferences::view
