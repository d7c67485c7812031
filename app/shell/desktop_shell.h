#pragma once

// The desktop program on the UI thread: the platform start that wires the
// core, the single instance, the quit hooks and the UI watchdog into the Qt
// application, and the UI loop until the application quits.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/bridge/core_event_bridge.h"
#include "app/health/quit_signals.h"
#include "app/platform/core_host.h"
#include "app/platform/desktop.h"
#include "app/platform/instance.h"

class QApplication;

namespace sv::app::shell {

// What the pre-window start hands to the UI: all of it lives on the UI
// thread from here on.
struct ShellParts {
  std::vector<std::string> arguments;  // the program path first
  platform::CoreHost host;
  platform::Instance instance;
  platform::InstanceInbox* inbox = nullptr;
  health::QuitSignals quit_signals;
  // The `CoreEvents` object: the core posts to it from its own threads and
  // views connect to its signal on the UI thread.
  std::shared_ptr<bridge::CoreEventBridge> core_events;
  // The desktop of this build; it outlives the shell.
  platform::Desktop* desktop = nullptr;
  // The logs directory for the notice that automatic restart was paused,
  // when the previous-run check found a give-up to report.
  std::optional<std::filesystem::path> give_up_logs;
};

// Runs the platform start and the UI loop to its end and answers the exit
// status: the crash exit code when a relaunch after a crash was started,
// 1 when the connection to the display was lost, 0 otherwise. A quit whose
// hooks overrun their limit ends the process itself.
[[nodiscard]] int run_desktop_shell(QApplication& app, ShellParts parts);

}  // namespace sv::app::shell
