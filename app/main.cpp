// The executable: the helper modes ("--watchdog" and the desktop's own) and
// the normal start, which runs the core and clipboard capture headless until
// "--quit" arrives from a later launch or SIGTERM/SIGINT, and then shuts down
// in order.

#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "app/health/crash.h"
#include "app/health/crash_handlers.h"
#include "app/health/external_watchdog.h"
#include "app/health/quit_signals.h"
#include "app/platform/core_host.h"
#include "app/platform/desktop.h"
#include "app/platform/instance.h"
#include "app/platform/instance_commands.h"
#include "app/selftest/switches.h"
#include "core/log/file_logger.h"
#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/paths/app_paths.h"
#include "core/paths/environment.h"
#include "core/time/rfc3339.h"
#include "os/process.h"

namespace health = sv::app::health;
namespace platform = sv::app::platform;
namespace corelog = sv::core::log;
namespace paths = sv::core::paths;

namespace {

constexpr std::string_view kTarget = "Skelvoran";
constexpr auto kQuitPoll = std::chrono::milliseconds(200);

std::string list_form(std::span<const std::string> arguments) {
  std::string text = "[";
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) text += ", ";
    text += '"' + arguments[i] + '"';
  }
  return text + "]";
}

// The log file in the logs directory; without one, log calls do nothing.
void install_logger(const std::optional<paths::AppPaths>& app_paths) {
  if (!app_paths) return;
  std::error_code error;
  std::filesystem::create_directories(app_paths->log_dir, error);
  if (error) {
    std::fprintf(stderr, "log directory %s could not be created: %s\n",
                 app_paths->log_dir.string().c_str(), error.message().c_str());
    return;
  }
  corelog::set_logger(&corelog::start_log_writer(app_paths->log_dir));
  corelog::set_max_level(corelog::Level::Info);
}

// A start that cannot go on ends with status 1 as an orderly exit, so the
// next start records no unclean end.
int startup_failed(const std::string& error, std::optional<platform::Instance>& instance) {
  corelog::error(kTarget, "startup failed: {}", error);
  std::fprintf(stderr, "startup failed: %s\n", error.c_str());
  instance.reset();
  health::finish_shutdown();
  return 1;
}

// Waits until "--quit" arrives from a later launch or SIGTERM/SIGINT.
void run_until_quit(const health::QuitSignals& quit_signals, platform::InstanceInbox& inbox) {
  for (;;) {
    if (const auto signal_number = quit_signals.wait(kQuitPoll)) {
      corelog::info(kTarget, "received signal {}; shutting down", *signal_number);
      return;
    }
    for (const auto& forwarded : inbox.take()) {
      if (std::holds_alternative<platform::instance_command::Quit>(
              platform::instance_command_of(forwarded))) {
        corelog::info(kTarget, "quit requested by a later launch");
        return;
      }
    }
  }
}

int normal_start(platform::Desktop& desktop, const std::vector<std::string>& args) {
  const std::string& identifier = sv::app::selftest::app_identifier();
  std::optional<paths::AppPaths> app_paths;
  if (auto resolved = paths::resolve_app_paths(identifier, paths::production_build())) {
    app_paths = std::move(*resolved);
  } else {
    std::fprintf(stderr, "app paths could not be resolved: %s\n", resolved.error().full().c_str());
  }
  install_logger(app_paths);

  health::set_crash_context(health::crash_context_from(
      args, app_paths ? std::optional(paths::environment_data_dir(*app_paths)) : std::nullopt,
      app_paths ? std::optional(app_paths->log_dir) : std::nullopt));
  health::install_crash_handlers();

  const health::CrashContext& context = *health::crash_context();
  if (context.relaunch_count != 0) {
    corelog::warn(core::log::target::kHealth, "relaunched after crash #{} within 10 minutes{}",
                  context.relaunch_count, context.degraded ? " (degraded mode)" : "");
  }
  corelog::info(kTarget, "launched with {}", list_form(std::span(args).subspan(1)));
  if (auto executable = sv::os::current_executable_path()) {
    desktop.set_helper_executable(std::move(*executable));
  } else {
    corelog::warn(kTarget, "icon helper executable path is unavailable: {}",
                  executable.error().full());
  }

  // Every thread started from here on inherits the block.
  const health::QuitSignals quit_signals;

  platform::InstanceInbox inbox;
  auto instance = platform::take_single_instance(identifier, context.relaunch_count != 0, inbox);
  if (!instance) {
    corelog::error(kTarget, "startup failed: single instance check for {}: {}", identifier,
                   instance.error().full());
    std::fprintf(stderr, "startup failed: single instance check for %s: %s\n", identifier.c_str(),
                 instance.error().full().c_str());
    return 1;
  }
  if (!*instance) return 0;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--quit") return 0;
  }

  if (context.crash_log_path && context.running_marker_path) {
    [[maybe_unused]] const auto give_up_logs = health::previous_run_check(
        context, sv::os::current_process_id(), sv::core::time::now_utc());
  }
  if (context.watchdog_stop_path) {
    std::error_code ignored;
    std::filesystem::remove(*context.watchdog_stop_path, ignored);
  }

  if (!app_paths) {
    return startup_failed("app paths could not be resolved", *instance);
  }
  const platform::CoreHostOptions host_options{
      .identifier = identifier,
      .self_test = sv::app::selftest::any_selftest_argument(args),
      .real_clipboard = sv::app::selftest::has_selftest_argument(args, "--selftest-real-clipboard"),
      .watcher_crash_degraded = health::watcher_crash_degraded(),
  };
  auto host = platform::start_core_host(desktop, *app_paths, host_options);
  if (!host) return startup_failed(host.error().full(), *instance);

  health::set_crash_phase(health::CrashPhase::Idle);
  health::spawn_external_watchdog();

  run_until_quit(quit_signals, inbox);

  health::set_crash_phase(health::CrashPhase::Shutdown);
  platform::shutdown_core_host(*host);
  instance->reset();
  health::finish_shutdown();
  return static_cast<int>(health::crash_exit_code());
}

}  // namespace

int main() {
  const auto args = sv::os::current_arguments();
  if (args.size() >= 2 && args[1] == health::kWatchdogMode) {
    health::external_watchdog_main(std::span(args).subspan(2));
    return 0;
  }
  const auto desktop = platform::make_desktop();
  if (const auto status = desktop->run_helper_mode(args)) return *status;
  return normal_start(*desktop, args);
}
