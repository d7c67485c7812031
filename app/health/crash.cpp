/*
 * Turns a crash into a logged record and, where allowed, a relaunched process, and reconciles the
 * state files when a run starts and ends. A terminate handler calls crash_decide, which passes the
 * process context and phase to crash_decide_at; the resulting request goes to crash_start_restart,
 * and crash_exit_code then tells the handler how to exit. The relaunched process learns its count
 * and mode from its arguments through crash_context_from, and the start of the crash window from
 * the environment. The context has to be set before a crash happens: without it no crash log is
 * kept and no restart is requested.
 */
#include "app/health/crash.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <exception>
#include <limits>
#include <mutex>

#include <fmt/format.h>

#include "app/health/display_loss.h"
#include "app/health/external_watchdog.h"
#include "app/health/relaunch.h"
#include "app/probe/switches.h"
#include "core/fs/atomic_file.h"
#include "core/log/file_logger.h"
#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/text/utf8.h"
#include "core/version.h"

namespace sv::app::health {

namespace {

std::atomic<CrashPhase> g_phase{CrashPhase::Startup};
// Kept apart from the phase, so that settle_crash_phase can find the right phase again after a
// paste or drag has overwritten it.
std::atomic<bool> g_panel_visible{false};
// Set by the first crash and never cleared, whereas g_restart_started is released when a relaunch
// fails.
std::atomic<bool> g_crash_handled{false};
std::atomic<bool> g_restart_started{false};
std::atomic<std::uint32_t> g_exit_code{0};

// The once flag lets g_context be assigned a single time, so the pointer that crash_context hands
// out is not changed underneath its holder.
std::once_flag g_context_once;
std::optional<CrashContext> g_context;

// The count including the current crash: 2 earlier ones give 3. It stops at the 32-bit maximum,
// since wrapping to 0 would turn a give-up back into a restart.
std::uint32_t saturating_increment(std::uint64_t value) {
  return value >= std::numeric_limits<std::uint32_t>::max()
             ? std::numeric_limits<std::uint32_t>::max()
             : static_cast<std::uint32_t>(value + 1);
}

// Accepts the text only when all of it is a decimal number that fits: "3" gives 3, while "", "3x",
// "-1" and "4294967296" give nothing.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

// ---- Crash phase ----------------------------------------------------------

std::string_view phase_name(CrashPhase phase) {
  // These names are stored in the crash log and compared by crash_decide_at, so a renamed phase no
  // longer matches the records already on disk.
  switch (phase) {
    case CrashPhase::Startup:
      return "startup";
    case CrashPhase::Idle:
      return "idle";
    case CrashPhase::Panel:
      return "panel";
    case CrashPhase::Paste:
      return "paste";
    case CrashPhase::DragOut:
      return "drag-out";
    case CrashPhase::Shutdown:
      return "shutdown";
  }
  return "startup";
}

void set_crash_phase(CrashPhase phase) { g_phase.store(phase); }
CrashPhase crash_phase() { return g_phase.load(); }
void settle_crash_phase() {
  set_crash_phase(g_panel_visible.load() ? CrashPhase::Panel : CrashPhase::Idle);
}
// Leaves the phase alone; the new visibility reaches it at the next settle_crash_phase.
void set_panel_visible(bool visible) { g_panel_visible.store(visible); }

// ---- Crash context --------------------------------------------------------

std::filesystem::path state_file_path(const std::filesystem::path& data_dir,
                                      std::string_view name) {
  return data_dir / "state" / name;
}

CrashContext crash_context_from(std::span<const std::string> arguments,
                                const std::optional<std::filesystem::path>& data_dir,
                                const std::optional<std::filesystem::path>& logs_dir) {
  CrashContext context;
  const auto relaunched = std::find(arguments.begin(), arguments.end(), kRelaunchedAfterCrash);
  if (relaunched != arguments.end()) {
    const auto count = relaunched + 1;
    // The flag alone already proves one crash, so a missing or unreadable count after it is taken
    // as 1, not 0; 0 would make this look like a normal start to previous_run_check.
    context.relaunch_count = count == arguments.end() ? 1 : parse_u32(*count).value_or(1);
  }
  context.degraded =
      std::find(arguments.begin(), arguments.end(), kCrashDegraded) != arguments.end();
  // Self-test runs must not relaunch themselves when they crash, except for the one that tests the
  // restart.
  context.restart_enabled = !probe::any_selftest_argument(arguments) ||
                            probe::has_selftest_argument(arguments, "--selftest-crash-restart");
  if (data_dir) {
    context.crash_log_path = state_file_path(*data_dir, kCrashLogFile);
    context.running_marker_path = state_file_path(*data_dir, kRunningMarkerFile);
    context.watchdog_stop_path = state_file_path(*data_dir, kWatchdogStopFile);
  }
  context.logs_dir = logs_dir;
  return context;
}

void set_crash_context(CrashContext context) {
  std::call_once(g_context_once, [&] { g_context = std::move(context); });
}

const CrashContext* crash_context() { return g_context ? &*g_context : nullptr; }

// ---- Decision -------------------------------------------------------------

CrashDecision crash_decide_at(const CrashContext* context, CrashPhase phase,
                              core::time::UtcTime now, std::string_view thread,
                              std::string_view location, std::string_view message) {
  const bool loaded = context != nullptr && context->crash_log_path.has_value();
  CrashLog log = loaded ? crash_log_read(*context->crash_log_path) : CrashLog{};
  // Taken before this crash is appended, so the window holds earlier crashes only. Unclean exits
  // recorded by previous_run_check are among them and count too.
  const auto window = crash_records_in_window(log.crashes, now);

  CrashDecision decision;
  if (loaded) {
    decision.count = saturating_increment(window.size());
  } else if (context != nullptr && crash_window_start(now)) {
    // Without a log the count comes from the command line, and only while the window start in the
    // environment is still current: relaunch_count 2 gives 3 inside the window, and 1 once it has
    // run out.
    decision.count = saturating_increment(context->relaunch_count);
  } else {
    decision.count = 1;
  }
  // The last record in the window is the latest one appended. An unclean exit has the phase
  // "unknown" and so does not count as a start-up crash.
  const bool repeated_startup_crash =
      phase == CrashPhase::Startup && !window.empty() && window.back().phase == phase_name(phase);

  if (context == nullptr || !context->restart_enabled) {
    decision.action = CrashAction::None;
  } else if (decision.count >= 4) {
    decision.action = CrashAction::GiveUp;
  } else {
    // With two earlier crashes in the window the count is 3 and the restart is degraded. With one
    // earlier crash the count is 2, which is degraded only if both crashes fell in start-up.
    const bool degraded = decision.count == 3 || repeated_startup_crash;
    decision.action = degraded ? CrashAction::RestartDegraded : CrashAction::Restart;
    decision.request = RestartRequest{
        fmt::format("thread '{}' in phase {}: {}", thread, phase_name(phase), message),
        decision.count, degraded};
  }

  // Appended only now because the record carries the chosen action. A crash answered with no
  // action is recorded as well, and counts for later ones.
  log.crashes.push_back(
      CrashRecord{now, os::current_process_id(), std::string(core::program_version()),
                  std::string(phase_name(phase)), std::string(thread), std::string(location),
                  std::string(message), std::string(action_name(decision.action))});
  crash_log_trim(log);
  // Every decision sets this anew, so a later restart clears an older give-up. The next normal
  // start reads it in previous_run_check.
  log.gave_up = decision.action == CrashAction::GiveUp;
  if (loaded) crash_log_write(*context->crash_log_path, log);

  core::log::health_log(fmt::format("crash #{} within {} minutes in phase {}: {}", decision.count,
                                    kCrashWindowMinutes, phase_name(phase),
                                    action_name(decision.action)));
  return decision;
}

std::string escaped_exception_message() {
  const auto current = std::current_exception();
  if (!current) return "terminate called without an active exception";
  // Rethrowing is the way to get at the type behind the exception pointer. The text is copied into
  // the returned string before the handler is left.
  try {
    std::rethrow_exception(current);
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "<non-string panic payload>";
  }
}

std::optional<RestartRequest> crash_decide(std::string_view thread, std::string_view location,
                                           std::string_view message) {
  // The exchange lets exactly one caller through, even when two threads crash at the same moment.
  if (g_crash_handled.exchange(true)) {
    core::log::health_log("another crash is already being handled; not restarting again");
    return std::nullopt;
  }
  return crash_decide_at(crash_context(), crash_phase(), core::time::now_utc(), thread, location,
                         message)
      .request;
}

std::optional<core::time::UtcTime> crash_window_start(core::time::UtcTime now) {
  const char* value = std::getenv(std::string(kCrashWindowStartVariable).c_str());
  if (value == nullptr || !core::text::is_valid_utf8(value)) return std::nullopt;
  auto start = core::time::parse_rfc3339(value);
  if (!start) return std::nullopt;
  // Compared as times: the age `now - *start` overflows for a start more
  // than 292 years back, which the date reader takes.
  if (*start > now || *start <= now - kCrashWindow) return std::nullopt;
  return *start;
}

// ---- Restart --------------------------------------------------------------

Result<os::ProcessId> crash_relaunch(const RestartRequest& request) {
  // Claimed before any work, so that of two simultaneous calls one spawns. The failure paths below
  // release it again, which lets a later call try.
  if (g_restart_started.exchange(true)) return fail("the restart was already started");
  auto executable = os::current_executable_path();
  if (!executable) {
    g_restart_started.store(false);
    return fail(executable.error());
  }
  const auto now = core::time::now_utc();
  // A running window keeps its start across relaunches. A crash at 12:00 hands on 12:00, and so
  // does the child's crash at 12:04; at 12:10 the window is over and that crash starts a new one.
  const auto window_start = crash_window_start(now).value_or(now);

  const auto own_arguments = os::current_arguments();
  // Drops the program path, which is passed separately. The empty case is tested because a subspan
  // from 1 of an empty span is undefined.
  const auto arguments =
      relaunch_arguments(std::span(own_arguments).subspan(own_arguments.empty() ? 0 : 1),
                         request.count, request.degraded);
  const auto* context = crash_context();
  auto environment =
      direct_composition_change(request.degraded, context != nullptr && context->degraded);
  environment.set.emplace_back(
      kCrashWindowStartVariable,
      core::time::format_rfc3339(window_start, core::time::UtcSuffix::PlusZero));

  auto child = os::spawn_process(*executable, arguments, environment);
  if (!child) {
    g_restart_started.store(false);
    return fail(child.error());
  }
  // Only after the child exists: when the spawn fails, no stop file is written and the exit code
  // stays 0, which the terminate handler turns into 134.
  write_watchdog_stop();
  g_exit_code.store(kCrashExitCode);
  core::log::health_log(fmt::format("restarted as pid {} (relaunch #{}{})", child->pid(),
                                    request.count, request.degraded ? ", degraded" : ""));
  return child->pid();
}

void crash_start_restart(const RestartRequest& request) {
  auto started = crash_relaunch(request);
  if (!started) {
    core::log::health_log("the restart could not be started: " + started.error().full());
  }
}

bool selftest_panics_at_startup(std::span<const std::string> arguments) {
  const char* value = std::getenv("SKELVORAN_SELFTEST_PANIC_AT_STARTUP");
  return value != nullptr && std::string_view(value) == "1" &&
         probe::has_selftest_argument(arguments, "--selftest-crash-restart");
}

std::uint32_t crash_exit_code() { return g_exit_code.load(); }

void write_watchdog_stop() {
  const auto* context = crash_context();
  if (context == nullptr || !context->watchdog_stop_path) return;
  [[maybe_unused]] auto written = core::fs::write_file_atomically(
      *context->watchdog_stop_path, std::to_string(os::current_process_id()));
}

bool watcher_crash_degraded(const CrashContext* context, core::time::UtcTime now) {
  // A process that is not degraded answers false without reading the log, whatever crashes it
  // holds.
  if (context == nullptr || !context->degraded || !context->crash_log_path) return false;
  const auto window =
      crash_records_in_window(crash_log_read(*context->crash_log_path).crashes, now);
  return std::any_of(window.begin(), window.end(),
                     [](const CrashRecord& r) { return r.thread == "clipboard-watcher"; });
}

bool watcher_crash_degraded() {
  return watcher_crash_degraded(crash_context(), core::time::now_utc());
}

// ---- Start and end of a run -----------------------------------------------

std::optional<std::filesystem::path> previous_run_check(const CrashContext& context,
                                                        os::ProcessId own_pid,
                                                        core::time::UtcTime now) {
  if (!context.crash_log_path || !context.running_marker_path) return std::nullopt;
  CrashLog log = crash_log_read(*context.crash_log_path);
  // Has to be read before running_marker_write below replaces it with this run's marker.
  const auto previous = running_marker_read(*context.running_marker_path);
  bool changed = false;

  const auto recorded = [&](std::uint32_t pid) {
    return std::any_of(log.crashes.begin(), log.crashes.end(),
                       [&](const CrashRecord& r) { return r.pid == pid; });
  };
  // A crash that went through crash_decide_at is already in the log under its process id, so it is
  // not counted a second time as an unclean exit.
  if (previous && previous->pid != own_pid && !recorded(previous->pid)) {
    core::log::warn(core::log::target::kCrash,
                    "the previous run (pid {}, started {}) ended without shutting down: a native "
                    "crash, a kill or a power loss",
                    previous->pid, utc_display(previous->started));
    log.crashes.push_back(unclean_exit_record(previous->pid, now));
    crash_log_trim(log);
    changed = true;
  }

  std::optional<std::filesystem::path> give_up_dialog;
  // Only a normal start reports the give-up; a relaunched process leaves the flag for a later one.
  if (context.relaunch_count == 0 && log.gave_up) {
    // Searched from the back to find the newest give-up. If no such record is left, the log line
    // is skipped, but the flag is still cleared and the dialog path still returned.
    const auto give_up = std::find_if(log.crashes.rbegin(), log.crashes.rend(), [](const auto& r) {
      return r.action == action_name(CrashAction::GiveUp);
    });
    if (give_up != log.crashes.rend()) {
      core::log::warn(core::log::target::kCrash,
                      "the previous run crashed more than {} times within {} minutes and was not "
                      "restarted; last crash at {} in phase {} on thread '{}' at {}: {}",
                      3, kCrashWindowMinutes, utc_display(give_up->at), give_up->phase,
                      give_up->thread, give_up->location, give_up->message);
    }
    log.gave_up = false;
    changed = true;
    give_up_dialog = context.logs_dir;
  }

  if (changed) crash_log_write(*context.crash_log_path, log);
  running_marker_write(*context.running_marker_path, Running{own_pid, now});
  return give_up_dialog;
}

void finish_shutdown() {
  // Set first, so that a crash during the steps below is recorded under shutdown.
  set_crash_phase(CrashPhase::Shutdown);
  if (const auto* context = crash_context(); context != nullptr && context->running_marker_path) {
    // A failed removal does not throw, but the marker that stays behind makes the next start
    // record this run as an unclean exit.
    std::error_code ignored;
    std::filesystem::remove(*context->running_marker_path, ignored);
  }
  // After a lost display the watchdog waits for the display to come back.
  if (!display_was_lost()) stop_external_watchdog();
  core::log::logger_flush();
}

}  // namespace sv::app::health
