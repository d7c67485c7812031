#pragma once

// The row of "permissions.runAsAdministrator" on the general page: its
// description ends in whether the program runs as administrator now, and
// its switch "run-as-admin" shows "general.runAsAdmin". Switching it on
// writes nothing by itself: a confirmation comes first, and only then the
// relaunch as administrator (app/platform/admin_restart.h), which stores the
// setting. Switching it off stores false at once.

#include <QWidget>

#include "app/preferences/schema.h"
#include "ui/one_shot.h"

namespace sv::app::preferences::view {

class Preferences;
class SettingRow;

[[nodiscard]] QWidget* run_as_admin_widget(const Control& control, Preferences& view,
                                           SettingRow& row);
// A click on the switch asking for `on`.
void run_as_admin_switched(Preferences& view, bool on);
// Waits for the confirmation's answer; on OK starts the relaunch, whose
// failure shows the "commands:error" toast labelled
// "commands:labels.restartApp".
void admin_restart_confirm_task(Preferences& view, ui::OneShot<bool>::Receiver answer);

}  // namespace sv::app::preferences::view
