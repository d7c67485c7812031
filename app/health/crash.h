#pragma once

// Crash records and restart. Every crash goes through one decision: it is
// recorded in the crash log, counted against the crashes of the last ten
// minutes and answered with a restart, a restart in degraded mode, a give-up
// or nothing. The first two crashes of a window restart, the third restarts
// degraded, the fourth and later give up; a start-up crash right after a
// start-up crash restarts degraded at once.
//
// The process-wide state (the crash context, the phase, the crash-handled and
// restart-started flags, the crash exit code) lives here. The crash path
// writes through the crash-safe health log line and plain blocking file I/O.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/health/crash_log.h"
#include "core/error.h"
#include "core/time/rfc3339.h"
#include "os/process.h"

namespace sv::app::health {

// ---- Crash phase ----------------------------------------------------------

enum class CrashPhase : std::uint8_t { Startup, Idle, Panel, Paste, DragOut, Shutdown };

[[nodiscard]] std::string_view phase_name(CrashPhase phase);
void set_crash_phase(CrashPhase phase);
[[nodiscard]] CrashPhase crash_phase();
// "panel" while the panel is visible, "idle" otherwise: where paste-back and
// drag-out return to.
void settle_crash_phase();
void set_panel_visible(bool visible);

// ---- Crash context --------------------------------------------------------

struct CrashContext {
  std::optional<std::filesystem::path> crash_log_path;
  std::optional<std::filesystem::path> logs_dir;
  std::optional<std::filesystem::path> running_marker_path;
  std::optional<std::filesystem::path> watchdog_stop_path;
  std::uint32_t relaunch_count = 0;  // crashes before this relaunch; 0 for a normal start
  bool degraded = false;
  bool restart_enabled = true;
  friend bool operator==(const CrashContext&, const CrashContext&) = default;
};

// `data_dir`/state/`name`.
[[nodiscard]] std::filesystem::path state_file_path(const std::filesystem::path& data_dir,
                                                    std::string_view name);

// The context of a process with this command line (program path first); the
// paths are absent while the data directory (or the logs directory) is unknown.
[[nodiscard]] CrashContext crash_context_from(std::span<const std::string> arguments,
                                              const std::optional<std::filesystem::path>& data_dir,
                                              const std::optional<std::filesystem::path>& logs_dir);

// Sets the process's crash context; only the first call counts.
void set_crash_context(CrashContext context);
// The process's crash context, or nullptr while it is unset.
[[nodiscard]] const CrashContext* crash_context();

// ---- Decision -------------------------------------------------------------

struct RestartRequest {
  std::string reason;  // "thread '<t>' in phase <p>: <message>"
  std::uint32_t count = 0;
  bool degraded = false;
  friend bool operator==(const RestartRequest&, const RestartRequest&) = default;
};

struct CrashDecision {
  CrashAction action = CrashAction::None;
  std::uint32_t count = 0;
  std::optional<RestartRequest> request;  // for the two restart actions
};

// Records one crash of this process at `now` and decides. The log is read
// from and written to the context's crash log path when there is one.
[[nodiscard]] CrashDecision crash_decide_at(const CrashContext* context, CrashPhase phase,
                                            core::time::UtcTime now, std::string_view thread,
                                            std::string_view location, std::string_view message);

// The process's decision: the first crash of the process decides with the
// process's context and phase; later ones are only logged.
[[nodiscard]] std::optional<RestartRequest> crash_decide(std::string_view thread,
                                                         std::string_view location,
                                                         std::string_view message);

// In a terminate handler: the message of the exception that escaped (its
// what()), a stand-in for a payload that is no std::exception, or the text of
// a terminate without an exception.
[[nodiscard]] std::string escaped_exception_message();

// The start of the running crash window, from the environment: present when
// it lies at most 599 whole seconds before `now`.
[[nodiscard]] std::optional<core::time::UtcTime> crash_window_start(core::time::UtcTime now);

// ---- Restart --------------------------------------------------------------

// Starts this executable again as the relaunch `request` asks and answers the
// new process id. Only one relaunch per process succeeds. On success the
// watchdog-stop file is written and the crash exit code becomes 70.
[[nodiscard]] Result<os::ProcessId> crash_relaunch(const RestartRequest& request);
// crash_relaunch with its failure logged.
void crash_start_restart(const RestartRequest& request);

// The start-up crash of the restart self-test: "--selftest-crash-restart"
// is given (behind the self-test gate) and SKELVORAN_SELFTEST_PANIC_AT_STARTUP
// is exactly "1".
[[nodiscard]] bool selftest_panics_at_startup(std::span<const std::string> arguments);

// 0 until a relaunch has been started, then 70.
inline constexpr std::uint32_t kCrashExitCode = 70;
[[nodiscard]] std::uint32_t crash_exit_code();

// Writes the own process id to "watchdog-stop" (when the context has it);
// failures are ignored.
void write_watchdog_stop();

// True when this degraded process keeps clipboard capture off: a crash of the
// thread "clipboard-watcher" lies in the window.
[[nodiscard]] bool watcher_crash_degraded(const CrashContext* context, core::time::UtcTime now);
[[nodiscard]] bool watcher_crash_degraded();

// ---- Start and end of a run -----------------------------------------------

// The crash bookkeeping of a start: records an unclean end of the previous
// run, reports a give-up once (answering the logs directory for the give-up
// dialog) and writes "running.json" for `own_pid`. Needs the context's crash
// log and running marker paths; does nothing without them.
[[nodiscard]] std::optional<std::filesystem::path> previous_run_check(const CrashContext& context,
                                                                      os::ProcessId own_pid,
                                                                      core::time::UtcTime now);

// The last step of every orderly exit: phase shutdown, "running.json" removed,
// the external watchdog stopped, the log flushed.
void finish_shutdown();

}  // namespace sv::app::health
