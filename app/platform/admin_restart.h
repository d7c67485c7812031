#pragma once

// The relaunch as administrator that the preferences' switch and the
// onboarding start once the user confirmed it: "general.runAsAdmin" is
// stored, the single instance is handed to an elevated process of this
// executable, and the program quits. A start that the user cancels or the
// system refuses takes the single instance back and stores the setting as
// false again, so that an unelevated program never keeps it on.
//
// The setting is written before the elevated process starts: that process
// reads it from "settings.json" as it comes up, and a write that came after
// could be lost to its own copy of the settings.

#include <QObject>
#include <functional>
#include <memory>
#include <string>

#include "core/error.h"
#include "os/autostart.h"
#include "os/elevated_relaunch.h"

namespace sv::core::root {
class CoreRoot;
}

namespace sv::app::platform {

// What the relaunch needs of the running program; the shell fills it in.
struct AdminRestartHost {
  std::shared_ptr<core::root::CoreRoot> core;
  std::shared_ptr<os::ElevationService> elevation;
  // The elevated task of this program (admin_task_name).
  std::string task;
  os::InstanceHandover instance;
  // Ends the program once the elevated process is started.
  std::function<void()> quit;
};

// Whether the process runs with administrator rights; false without an
// elevation service.
[[nodiscard]] bool admin_process_is_elevated(const AdminRestartHost& host);

// The relaunch. Failures are logged: ERROR "the run-as-admin setting could
// not be saved: " (nothing else happens), WARN "administrator restart was
// not started: " with the reason. `done` runs on the UI thread while
// `context` lives: success once the program is quitting, else the error.
// The relaunch goes on without `context`.
void admin_restart(std::shared_ptr<const AdminRestartHost> host, QObject* context,
                   std::function<void(Result<void>)> done);

}  // namespace sv::app::platform
