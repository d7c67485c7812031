// The executable: the helper modes ("--watchdog", "--install-extension" and
// the desktop's own) and the normal start, which brings up the core and the
// Qt application and runs the UI loop until the application quits ("--quit"
// from a later launch, SIGTERM/SIGINT or an orderly restart).

#include <QApplication>
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/bridge/core_event_bridge.h"
#include "app/health/crash.h"
#include "app/health/crash_handlers.h"
#include "app/health/display_loss.h"
#include "app/health/external_watchdog.h"
#include "app/health/quit_signals.h"
#include "app/platform/core_host.h"
#include "app/platform/data_folder_notice.h"
#include "app/platform/desktop.h"
#include "app/feedback/process_start.h"
#include "app/platform/install_extension.h"
#include "app/platform/instance.h"
#include "app/platform/ui_session.h"
#include "app/selftest/ocr_memory.h"
#include "app/selftest/selftest_logger.h"
#include "app/probe/switches.h"
#include "app/shell/desktop_shell.h"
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

std::string list_form(std::span<const std::string> arguments) {
  std::string text = "[";
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) text += ", ";
    text += '"' + arguments[i] + '"';
  }
  return text + "]";
}

// Self-test runs log to standard error; other runs to the log file in the
// logs directory, and without one log calls do nothing.
void install_logger(const std::optional<paths::AppPaths>& app_paths,
                    std::span<const std::string> arguments) {
  if (sv::app::probe::any_selftest_argument(arguments)) {
    sv::app::selftest::install_selftest_logger();
    return;
  }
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

// A start that cannot go on ends with status 1 as an orderly exit: the
// instance is released and "running.json" removed, so the next start records
// no unclean end.
int startup_failed(const std::string& error, platform::Instance& instance) {
  corelog::error(sv::core::log::target::kApp, "startup failed: {}", error);
  std::fprintf(stderr, "startup failed: %s\n", error.c_str());
  instance.release();
  health::finish_shutdown();
  return 1;
}

int normal_start(int argc, char** argv, platform::Desktop& desktop,
                 const std::vector<std::string>& args) {
  // Blocked before the first thread starts (the log writer is one): the
  // kernel hands SIGTERM to any thread that does not block it, and the
  // process would die of it, which the watchdog takes for a crash.
  auto quit_signals = health::QuitSignals::start();
  if (!quit_signals) {
    std::fprintf(stderr, "startup failed: %s\n", quit_signals.error().full().c_str());
    return 1;
  }
  const std::string& identifier = sv::app::probe::app_identifier();
  std::optional<paths::AppPaths> app_paths;
  if (auto resolved = paths::resolve_app_paths(identifier, paths::production_build())) {
    app_paths = std::move(*resolved);
  } else {
    std::fprintf(stderr, "app paths could not be resolved: %s\n", resolved.error().full().c_str());
  }
  install_logger(app_paths, args);

  health::set_crash_context(health::crash_context_from(
      args, app_paths ? std::optional(paths::environment_data_dir(*app_paths)) : std::nullopt,
      app_paths ? std::optional(app_paths->log_dir) : std::nullopt));
  health::install_crash_handlers();

  const health::CrashContext& context = *health::crash_context();
  if (context.relaunch_count != 0) {
    corelog::warn(corelog::target::kHealth, "relaunched after crash #{} within 10 minutes{}",
                  context.relaunch_count, context.degraded ? " (degraded mode)" : "");
  }
  corelog::info(sv::core::log::target::kApp, "launched with {}",
                list_form(std::span(args).subspan(1)));
  if (auto executable = sv::os::current_executable_path()) {
    desktop.set_helper_executable(std::move(*executable));
  } else {
    corelog::warn(sv::core::log::target::kApp, "icon helper executable path is unavailable: {}",
                  executable.error().full());
  }

  if (platform::relaunch_as_administrator(desktop, identifier, args, app_paths,
                                          sv::app::probe::any_selftest_argument(args))) {
    return 0;
  }
  platform::InstanceInbox inbox;
  auto instance = platform::take_single_instance(identifier, context.relaunch_count != 0, inbox);
  if (!instance) {
    corelog::error(sv::core::log::target::kApp, "startup failed: single instance check for {}: {}",
                   identifier, instance.error().full());
    std::fprintf(stderr, "startup failed: single instance check for %s: %s\n", identifier.c_str(),
                 instance.error().full().c_str());
    return 1;
  }
  if (!*instance) return 0;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--quit") return 0;
  }

  std::optional<std::filesystem::path> give_up_logs;
  if (context.crash_log_path && context.running_marker_path) {
    give_up_logs = health::previous_run_check(context, sv::os::current_process_id(),
                                              sv::core::time::now_utc());
  }
  if (context.watchdog_stop_path) {
    std::error_code ignored;
    std::filesystem::remove(*context.watchdog_stop_path, ignored);
  }
  if (health::selftest_panics_at_startup(args)) {
    health::crash_thread("selftest panic during startup");
  }

  if (!app_paths) {
    return startup_failed("app paths could not be resolved", **instance);
  }
  // The Qt application comes up before the core, so that the object that
  // receives the core's events lives on this thread from the core's first
  // event on. Qt ends the process when it finds no display; that is checked
  // first so that the start fails in order.
  if (!platform::display_reachable())
    return startup_failed("platform init failed: no display to connect to", **instance);
  const platform::UiApartment apartment;
  QApplication app(argc, argv);
  // Destroyed before the application.
  const platform::DisplayWatch display_watch(app);
  // A data folder that cannot be made loses everything the program would
  // keep: the user is told why and what to do before the start ends.
  if (auto storage = paths::read_storage_bootstrap(*app_paths); !storage) {
    if (!sv::app::probe::any_selftest_argument(args)) {
      platform::show_data_folder_notice(paths::environment_data_dir(*app_paths), storage.error(),
                                        app_paths->portable_dir.has_value(),
                                        desktop.user_locale_name());
    }
    return startup_failed(storage.error().full(), **instance);
  }
  auto core_events = std::make_shared<sv::app::bridge::CoreEventBridge>();
  const platform::CoreHostOptions host_options{
      .identifier = identifier,
      .self_test = sv::app::probe::any_selftest_argument(args),
      .real_clipboard = sv::app::probe::has_selftest_argument(args, "--selftest-real-clipboard"),
      .watcher_crash_degraded = health::watcher_crash_degraded(),
      .ocr_demo = sv::app::probe::has_selftest_argument(args, "--selftest-ocr-demo"),
      .events = core_events,
  };
  auto host = platform::start_core_host(desktop, *app_paths, host_options);
  if (!host) return startup_failed(host.error().full(), **instance);

  health::spawn_external_watchdog();

  const int status =
      sv::app::shell::run_desktop_shell(app, {.arguments = args,
                                              .host = std::move(*host),
                                              .instance = std::move(**instance),
                                              .inbox = &inbox,
                                              .quit_signals = std::move(*quit_signals),
                                              .core_events = std::move(core_events),
                                              .desktop = &desktop,
                                              .give_up_logs = std::move(give_up_logs)});
  health::finish_shutdown();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // First thing: the uptime of a feedback report counts from here.
  sv::app::feedback::record_process_start();
  // The memory self-test measures a process in which nothing else started.
  if (auto outcome = sv::app::selftest::ocr_memory_selftest(); !outcome) {
    std::fprintf(stderr, "%s\n", outcome.error().full().c_str());
    return 1;
  } else if (*outcome == sv::app::selftest::OcrMemoryOutcome::Handled) {
    return 0;
  }
  const auto args = sv::os::current_arguments();
  if (args.size() >= 2 && args[1] == health::kWatchdogMode) {
    health::external_watchdog_main(std::span(args).subspan(2));
    return 0;
  }
  if (args.size() >= 2 && args[1] == platform::kInstallExtensionMode) {
    return platform::install_extension_mode(std::span(args).subspan(2));
  }
  const auto desktop = platform::make_desktop();
  if (const auto status = desktop->run_helper_mode(args)) return *status;
  return normal_start(argc, argv, *desktop, args);
}
