// A stand-in for the executable in the crash and watchdog tests. It runs the
// real crash handling and watchdog code; what it does is chosen like this:
//
//   health_probe ... --relaunched-after-crash N [--crash-degraded]
//       a relaunch (the marks end the command line): appends one JSON line {"args", "window_start",
//       "composition"} to $SV_PROBE_LAUNCHES and ends;
//   health_probe --watchdog <pid> <running.json> <last-crash.json> ...
//       the watchdog mode, then waits for the processes it started;
//   health_probe crash ...
//       crashes once: the crash context from the command line with the data
//       directory $SV_PROBE_DATA_DIR, the phase $SV_PROBE_PHASE (startup when
//       unset), a decision and a restart; a second relaunch attempt prints its
//       error; waits for the processes it started and exits with the crash
//       exit code;
//   health_probe instance ...
//       an instance that never ends: the start's crash bookkeeping, its
//       external watchdog, then sleep;
//   health_probe shutdown ...
//       an instance that shuts down at once: bookkeeping, watchdog, then the
//       final shutdown step.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/health/crash.h"
#include "app/health/external_watchdog.h"
#include "app/health/relaunch.h"
#include "core/json/node.h"
#include "core/time/rfc3339.h"
#include "os/process.h"

namespace health = sv::app::health;

namespace {

sv::core::json::Document env_value(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  return value ? sv::core::json::Document(value) : sv::core::json::Document(nullptr);
}

int record_launch(const std::vector<std::string>& args) {
  sv::core::json::Document line = sv::core::json::Document::object();
  line["args"] = std::vector<std::string>(args.begin() + 1, args.end());
  line["window_start"] = env_value(health::kCrashWindowStartVariable);
  line["composition"] = env_value(health::kDirectCompositionOffVariable);
  const std::string text = line.dump() + "\n";
  const int fd = ::open(std::getenv("SV_PROBE_LAUNCHES"), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0) return 3;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return written ? 0 : 3;
}

// The command line ends with the marks that a relaunch appends.
bool is_relaunch(const std::vector<std::string>& args) {
  const std::size_t n = args.size();
  const bool degraded = n > 0 && args[n - 1] == health::kCrashDegraded;
  const std::size_t flag = degraded ? 3 : 2;
  return n > flag && args[n - flag] == health::kRelaunchedAfterCrash;
}

void wait_for_children() {
  while (::wait(nullptr) > 0) {
  }
}

void set_context(const std::vector<std::string>& args) {
  const char* data_dir = std::getenv("SV_PROBE_DATA_DIR");
  health::set_crash_context(health::crash_context_from(
      args, data_dir ? std::optional<std::filesystem::path>(data_dir) : std::nullopt,
      std::nullopt));
}

health::CrashPhase probe_phase() {
  const char* name = std::getenv("SV_PROBE_PHASE");
  for (auto phase : {health::CrashPhase::Startup, health::CrashPhase::Idle,
                     health::CrashPhase::Panel, health::CrashPhase::Paste}) {
    if (name != nullptr && health::phase_name(phase) == name) return phase;
  }
  return health::CrashPhase::Startup;
}

void start_instance(const std::vector<std::string>& args) {
  set_context(args);
  [[maybe_unused]] auto dialog = health::previous_run_check(
      *health::crash_context(), sv::os::current_process_id(), sv::core::time::now_utc());
  health::spawn_external_watchdog();
}

}  // namespace

int main() {
  const auto args = sv::os::current_arguments();
  if (args.size() < 2) return 2;
  const std::string& mode = args[1];
  if (mode == health::kWatchdogMode) {
    health::external_watchdog_main(std::span(args).subspan(2));
    wait_for_children();
    return 0;
  }
  if (is_relaunch(args)) return record_launch(args);
  if (mode == "crash") {
    set_context(args);
    health::set_crash_phase(probe_phase());
    if (auto request = health::crash_decide("probe-thread", "probe.cpp:1:1", "probe crash")) {
      health::crash_start_restart(*request);
      auto again = health::crash_relaunch(*request);
      if (!again) std::fprintf(stderr, "second relaunch: %s\n", again.error().full().c_str());
    }
    wait_for_children();
    return static_cast<int>(health::crash_exit_code());
  }
  if (mode == "instance") {
    start_instance(args);
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  if (mode == "shutdown") {
    start_instance(args);
    health::finish_shutdown();
    return 0;
  }
  return 2;
}
