/*
 * Builds the run-as-administrator switch and carries a click on it to the stored setting or to a
 * relaunch. Switching off writes at once; switching on opens a confirmation whose answer reaches
 * admin_restart_confirm_task() later through a one-shot. The switch is set from the settings on
 * refresh, so a cancelled question leaves no value to restore.
 */
#include "app/preferences/view/general/run_as_admin.h"

#include <string>

#include "app/platform/admin_restart.h"
#include "app/preferences/settings_values.h"
#include "app/preferences/view/preferences_view.h"
#include "app/preferences/view/controls/rows.h"
#include "app/preferences/view/view_text.h"
#include "ui/confirm.h"
#include "ui/toggle.h"

namespace sv::app::preferences::view {
namespace {

constexpr std::string_view kPermissionKey = "preferences:schema.settings.permissions.";

QString permission_text(std::string_view suffix) {
  return tr_key(std::string(kPermissionKey) + std::string(suffix));
}

// The description, a blank and the status; Chinese sentences follow each
// other without the blank.
QString described_with_status(const QString& description, const QString& status) {
  // Without a description the status stands alone, with no blank before it.
  if (description.isEmpty()) return status;
  if (description.endsWith(QChar(0x3002))) return description + status;
  return description + QLatin1Char(' ') + status;
}

}  // namespace

QWidget* run_as_admin_widget(const Control& control, Preferences& view, SettingRow& row) {
  auto* toggle = new ui::Switch(QStringLiteral("run-as-admin"), &row);
  toggle->set_on_click([&view](bool on) { run_as_admin_switched(view, on); });
  row.on_refresh([toggle, &view](const Document&) {
    toggle->set_checked(view.settings().general.run_as_admin);
  });
  // Holds references to the control, the view and the row, so all three must live as long as this
  // callback can run. The elevation is read here and not on refresh; without a restart host the
  // status is the normal one.
  row.on_retranslate([&row, &control, &view, toggle] {
    const QString title = qs(control_title(control));
    const auto& admin = view.context().admin_restart;
    const QString status = permission_text(admin && platform::admin_process_is_elevated(*admin)
                                               ? "runAsAdministrator.statusElevated"
                                               : "runAsAdministrator.statusNormal");
    row.labels()->set_texts(
        title, described_with_status(qs(control_description(control).value_or("")), status));
    toggle->set_accessible_label(title);
  });
  return toggle;
}

void run_as_admin_switched(Preferences& view, bool on) {
  if (!on) {
    preferences_set_value(view, "general.runAsAdmin", Document(false));
    return;
  }
  // Without a restart host nothing could carry out the relaunch, so no question is asked.
  if (!view.context().admin_restart) return;
  admin_restart_confirm_task(
      view,
      ui::open_confirm(view.window(), {.title = permission_text("adminRestartConfirm.title"),
                                       .message = permission_text("adminRestartConfirm.content"),
                                       .ok_text = permission_text("adminRestartConfirm.ok"),
                                       .cancel_text = tr_key("common:actions.cancel"),
                                       .danger = false}));
}

void admin_restart_confirm_task(Preferences& view, ui::OneShot<bool>::Receiver answer) {
  answer.then(&view, [target = &view](std::optional<bool> confirmed) {
    const auto& admin = target->context().admin_restart;
    // An answer that never came counts as a cancel.
    if (!confirmed || !*confirmed || !admin) return;
    platform::admin_restart(admin, target, [target](Result<void> restarted) {
      // Only a failure is reported here; success needs no further step in the view.
      if (!restarted) {
        preferences_error_toast(*target, "commands:labels.restartApp", restarted.error().message());
      }
    });
  });
}

}  // namespace sv::app::preferences::view
