/*
 * Two settings writes frame one attempt to start an elevated process. admin_restart checks its
 * host, stores the setting as on, and continues in a callback on the UI thread: a successful start
 * leads to quit, a refused one to a second write that turns the setting off. Both callbacks share
 * the host and one answer function, which reports the outcome once on whichever path ends the
 * attempt.
 */
#include "app/platform/admin_restart.h"

#include <QCoreApplication>
#include <QPointer>
#include <utility>

#include "app/bridge/ui_task.h"
#include "app/health/crash.h"
#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/ops/settings.h"
#include "core/root/core_root.h"
#include "os/process.h"

namespace sv::app::platform {
namespace {

// The member names match those that read_early_settings looks up, so the two change together. For
// on = true this is {"general": {"runAsAdmin": true}}.
core::json::Document run_as_admin_patch(bool on) {
  return core::json::Document{{"general", {{"runAsAdmin", on}}}};
}

// Stores `on` and hands the outcome to `next` on the UI thread, whatever
// became of the view that started the relaunch.
void store_run_as_admin(const AdminRestartHost& host, bool on,
                        std::function<void(Result<core::settings::Settings>)> next) {
  bridge::UiTask::start(host.core->runtime, QCoreApplication::instance(),
                        core::ops::root_update_settings_task(host.core, run_as_admin_patch(on)),
                        std::move(next));
}

}  // namespace

bool admin_process_is_elevated(const AdminRestartHost& host) {
  return host.elevation && host.elevation->process_is_elevated();
}

void admin_restart(std::shared_ptr<const AdminRestartHost> host, QObject* context,
                   std::function<void(Result<void>)> done) {
  // Copied into each later callback. The QPointer turns null when the context is destroyed, so a
  // late outcome is dropped instead of reaching a dead view.
  const auto answer = [context = QPointer<QObject>(context),
                       done = std::move(done)](Result<void> outcome) {
    if (context && done) done(std::move(outcome));
  };
  const auto not_started = [answer](const Error& error) {
    core::log::warn(core::log::target::kPlatform, "administrator restart was not started: {}",
                    error.full());
    answer(fail(error));
  };
  // Comes before the first write, because store_run_as_admin dereferences the core unchecked.
  if (!host->core || !host->elevation) {
    return not_started(Error("no core or elevation is available"));
  }
  auto executable = os::current_executable_path();
  if (!executable) return not_started(executable.error());

  store_run_as_admin(
      *host, true,
      [host, answer, executable = *executable](Result<core::settings::Settings> stored) {
        if (!stored) {
          core::log::error(core::log::target::kPlatform,
                           "the run-as-admin setting could not be saved: {}",
                           stored.error().full());
          return answer(fail(stored.error()));
        }
        auto started =
            os::relaunch_elevated(*host->elevation, host->task, executable, host->instance);
        if (started) {
          // The external watchdog is not to bring this process back.
          health::write_watchdog_stop();
          if (host->quit) host->quit();
          return answer({});
        }
        core::log::warn(core::log::target::kPlatform, "administrator restart was not started: {}",
                        started.error().full());
        // The caller hears nothing until this write has ended, so it finds the setting already
        // settled.
        store_run_as_admin(
            *host, false,
            [answer, refused = started.error()](Result<core::settings::Settings> restored) {
              if (!restored) {
                core::log::error(core::log::target::kPlatform,
                                 "the run-as-admin setting could not be switched back off: {}",
                                 restored.error().full());
              }
              // Reports why the start was refused, even if switching back failed too; that second
              // error is only logged.
              answer(fail(refused));
            });
      });
}

}  // namespace sv::app::platform
