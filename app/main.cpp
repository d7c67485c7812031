// The executable: the helper modes ("--watchdog", "--icon-helper") and the
// normal start, which runs the core and clipboard capture headless until
// "--quit" arrives from a later launch or SIGTERM/SIGINT, and then shuts down
// in order.

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/health/crash.h"
#include "app/health/external_watchdog.h"
#include "app/platform/core_host.h"
#include "app/platform/instance_commands.h"
#include "app/selftest/switches.h"
#include "core/clipboard/watcher.h"
#include "core/log/file_logger.h"
#include "core/log/log.h"
#include "core/paths/app_paths.h"
#include "core/paths/environment.h"
#include "core/time/rfc3339.h"
#include "os/process.h"
#include "os/single_instance.h"
#include "os/x11/file_icon.h"
#include "os/x11/icon_helper.h"

namespace health = sv::app::health;
namespace corelog = sv::core::log;
namespace paths = sv::core::paths;

namespace {

constexpr std::string_view kTarget = "Skelvoran";
constexpr std::string_view kHealthTarget = "Skelvoran::health";
constexpr std::string_view kPlatformTarget = "Skelvoran::platform";
constexpr auto kRelaunchWait = std::chrono::milliseconds(5000);

std::string list_form(std::span<const std::string> arguments) {
  std::string text = "[";
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) text += ", ";
    text += '"' + arguments[i] + '"';
  }
  return text + "]";
}

// A fatal signal: the handler may only do async-signal-safe work, so it
// writes a fixed line and lets the default action end the process. The
// external watchdog then sees an end without an orderly shutdown, records
// the crash and relaunches.
void on_fatal_signal(int signal_number) {
  static constexpr char kLine[] = "skelvoran: fatal signal, the watchdog takes over\n";
  [[maybe_unused]] const auto written = ::write(STDERR_FILENO, kLine, sizeof kLine - 1);
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

void install_fatal_signal_handlers() {
  for (const int signal_number : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    ::signal(signal_number, on_fatal_signal);
  }
}

// The name of the calling thread ("main" for the main thread), so that a
// crash is recorded against the thread it happened on. The system keeps a
// shortened form of the watcher's name; the record carries the full one.
std::string current_thread_name() {
  namespace clip = sv::core::clipboard;
  char name[64] = {};
  if (::getpid() == static_cast<pid_t>(::gettid())) return "main";
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0 || name[0] == '\0') {
    return "<unnamed>";
  }
  if (name == clip::kWatcherThreadName.substr(0, clip::kSystemThreadNameBytes)) {
    return std::string(clip::kWatcherThreadName);
  }
  return name;
}

// An exception that escapes every handler is a crash of the thread it
// escaped from: recorded, decided and, when the decision says so,
// restarted. A crash of "clipboard-watcher" counts towards the degraded
// mode that keeps capture off.
void on_terminate() {
  std::string message = "terminate called without an active exception";
  if (const auto current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& error) {
      message = error.what();
    } catch (...) {
      message = "<non-string panic payload>";
    }
  }
  const std::string thread = current_thread_name();
  corelog::health_log("panic on thread '" + thread + "' in phase " +
                      std::string(health::phase_name(health::crash_phase())) + ": " + message);
  if (auto request = health::crash_decide(thread, "<unknown>", message)) {
    health::crash_start_restart(*request);
  }
  std::_Exit(health::crash_exit_code() != 0 ? static_cast<int>(health::crash_exit_code()) : 134);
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

// Commands of later launches, taken from the listener thread.
class InstanceCommands {
 public:
  void push(sv::os::ForwardedCommand command) {
    std::lock_guard lock(mutex_);
    pending_.push_back(std::move(command));
  }
  std::vector<sv::os::ForwardedCommand> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(pending_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<sv::os::ForwardedCommand> pending_;
};

using Instance = std::unique_ptr<sv::os::SingleInstance>;

// The single instance of this start, or nothing when this launch ends here.
sv::Result<std::optional<Instance>> take_single_instance(const std::string& identifier,
                                                         InstanceCommands& commands) {
  auto handler = [&commands](sv::os::ForwardedCommand command) {
    commands.push(std::move(command));
  };
  const health::CrashContext* context = health::crash_context();
  if (context != nullptr && context->relaunch_count != 0) {
    // The crashed instance is dying: wait for its lock, never forward to it.
    const auto names = sv::os::single_instance_names(identifier);
    auto created = sv::os::create_single_instance_mutex(names.mutex_name);
    if (!created) return tl::unexpected(created.error());
    if (created->already_exists && !created->mutex.wait(kRelaunchWait)) {
      corelog::error(kPlatformTarget,
                 "the crashed instance did not exit in time (the previous instance still holds "
                 "the single instance mutex); giving up");
      return std::optional<Instance>();
    }
    auto window =
        sv::os::open_single_instance_channel(names, std::move(created->mutex), handler);
    if (!window) return tl::unexpected(window.error());
    return std::optional<Instance>(std::move(*window));
  }
  auto acquired = sv::os::single_instance_acquire(identifier, handler);
  if (!acquired) return tl::unexpected(acquired.error());
  if (std::holds_alternative<sv::os::Forwarded>(*acquired)) {
    corelog::info(kPlatformTarget, "{} is already running; handed the arguments over", identifier);
    return std::optional<Instance>();
  }
  return std::optional<Instance>(std::get<Instance>(std::move(*acquired)));
}

// A start that cannot go on ends with status 1 as an orderly exit, so the
// next start records no unclean end.
int startup_failed(const std::string& error, std::optional<Instance>& instance) {
  corelog::error(kTarget, "startup failed: {}", error);
  std::fprintf(stderr, "startup failed: %s\n", error.c_str());
  instance.reset();
  health::finish_shutdown();
  return 1;
}

// Waits until "--quit" arrives from a later launch or SIGTERM/SIGINT.
void run_until_quit(const sigset_t& quit_signals, InstanceCommands& commands) {
  const timespec poll{0, 200'000'000};
  for (;;) {
    const int signal_number = ::sigtimedwait(&quit_signals, nullptr, &poll);
    if (signal_number == SIGTERM || signal_number == SIGINT) {
      corelog::info(kTarget, "received signal {}; shutting down", signal_number);
      return;
    }
    for (const auto& forwarded : commands.take()) {
      const auto command = sv::app::platform::instance_command_of(forwarded);
      if (std::holds_alternative<sv::app::platform::instance_command::Quit>(command)) {
        corelog::info(kTarget, "quit requested by a later launch");
        return;
      }
    }
  }
}

int normal_start(const std::vector<std::string>& args) {
  const std::string& identifier = sv::app::selftest::app_identifier();
  std::optional<paths::AppPaths> app_paths;
  if (auto resolved = paths::resolve_app_paths(identifier, paths::production_build())) {
    app_paths = std::move(*resolved);
  } else {
    std::fprintf(stderr, "app paths could not be resolved: %s\n",
                 resolved.error().full().c_str());
  }
  install_logger(app_paths);

  health::set_crash_context(health::crash_context_from(
      args,
      app_paths ? std::optional(paths::environment_data_dir(*app_paths)) : std::nullopt,
      app_paths ? std::optional(app_paths->log_dir) : std::nullopt));
  std::set_terminate(on_terminate);
  install_fatal_signal_handlers();

  const health::CrashContext& context = *health::crash_context();
  if (context.relaunch_count != 0) {
    corelog::warn(kHealthTarget, "relaunched after crash #{} within 10 minutes{}",
              context.relaunch_count, context.degraded ? " (degraded mode)" : "");
  }
  corelog::info(kTarget, "launched with {}", list_form(std::span(args).subspan(1)));
  if (auto executable = sv::os::current_executable_path()) {
    sv::os::x11::set_icon_helper_executable(std::move(*executable));
  } else {
    corelog::warn(kTarget, "icon helper executable path is unavailable: {}",
                  executable.error().full());
  }

  // SIGTERM and SIGINT are taken by the main loop; every thread started from
  // here on inherits the block.
  sigset_t quit_signals;
  sigemptyset(&quit_signals);
  sigaddset(&quit_signals, SIGTERM);
  sigaddset(&quit_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &quit_signals, nullptr);

  InstanceCommands commands;
  auto instance = take_single_instance(identifier, commands);
  if (!instance) {
    corelog::error(kTarget, "startup failed: single instance check for {}: {}", identifier,
               instance.error().full());
    std::fprintf(stderr, "startup failed: single instance check for %s: %s\n",
                 identifier.c_str(), instance.error().full().c_str());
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
  const sv::app::platform::CoreHostOptions host_options{
      .identifier = identifier,
      .self_test = sv::app::selftest::any_selftest_argument(args),
      .real_clipboard =
          sv::app::selftest::has_selftest_argument(args, "--selftest-real-clipboard"),
      .watcher_crash_degraded = health::watcher_crash_degraded(),
  };
  auto host = sv::app::platform::start_core_host(*app_paths, host_options);
  if (!host) return startup_failed(host.error().full(), *instance);

  health::set_crash_phase(health::CrashPhase::Idle);
  health::spawn_external_watchdog();

  run_until_quit(quit_signals, commands);

  health::set_crash_phase(health::CrashPhase::Shutdown);
  sv::app::platform::shutdown_core_host(*host);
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
  if (args.size() >= 2 && args[1] == sv::os::x11::kIconHelperArgument) {
    return sv::os::x11::icon_helper_main(STDIN_FILENO, STDOUT_FILENO);
  }
  return normal_start(args);
}
