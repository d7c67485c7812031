#pragma once

// The state files of the crash handling in the data directory's "state"
// folder:
//   "last-crash.json"  the crash log: the newest crashes and whether the last
//                      decision gave up;
//   "running.json"     the running marker: the process that runs now; it is
//                      removed at every orderly exit, so finding it at start
//                      means the previous run ended without shutting down;
//   "watchdog-stop"    the decimal id of a process that the system itself is
//                      ending or restarting, so that its external watchdog
//                      does not relaunch it.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/record.h"
#include "core/time/rfc3339.h"

namespace sv::app::health {

inline constexpr std::string_view kCrashLogFile = "last-crash.json";
inline constexpr std::string_view kRunningMarkerFile = "running.json";
inline constexpr std::string_view kWatchdogStopFile = "watchdog-stop";

// Crashes count against the crashes of the last ten minutes.
inline constexpr std::chrono::seconds kCrashWindow{600};
inline constexpr int kCrashWindowMinutes = 10;
// The log keeps the newest records only.
inline constexpr std::size_t kCrashLogCapacity = 10;

// What a crash led to, as the log records it.
enum class CrashAction : std::uint8_t { Restart, RestartDegraded, GiveUp, None, UncleanExit };
[[nodiscard]] std::string_view action_name(CrashAction action);

struct CrashRecord {
  core::time::UtcTime at{};  // time of the decision
  std::uint32_t pid = 0;     // the crashed process
  std::string version;       // empty for unclean exits
  std::string phase;         // crash phase name, or "unknown"
  std::string thread;        // "<unnamed>", "watchdog", "unknown" or the thread's name
  std::string location;      // "file:line:column", "0x<address>" or empty
  std::string message;
  std::string action;  // an action_name()
  friend bool operator==(const CrashRecord&, const CrashRecord&) = default;
};

struct CrashLog {
  std::vector<CrashRecord> crashes;  // oldest first
  bool gave_up = false;              // the newest decision was a give-up
  friend bool operator==(const CrashLog&, const CrashLog&) = default;
};

struct Running {
  std::uint32_t pid = 0;
  core::time::UtcTime started{};
  friend bool operator==(const Running&, const Running&) = default;
};

// The record of a process that ended without shutting down.
[[nodiscard]] CrashRecord unclean_exit_record(std::uint32_t pid, core::time::UtcTime now);

// The crash log; a missing, unreadable or malformed file gives the empty log.
[[nodiscard]] CrashLog crash_log_read(const std::filesystem::path& path);
// Writes the log atomically, creating its folder; failures go to the crash-safe
// health log line.
void crash_log_write(const std::filesystem::path& path, const CrashLog& log);
// Keeps the newest kCrashLogCapacity records.
void crash_log_trim(CrashLog& log);
// The records younger than the crash window at `now`, in their order; records
// dated in the future belong to it.
[[nodiscard]] std::vector<CrashRecord> crash_records_in_window(
    const std::vector<CrashRecord>& records, core::time::UtcTime now);

// The running marker, or nothing when it is missing or malformed.
[[nodiscard]] std::optional<Running> running_marker_read(const std::filesystem::path& path);
void running_marker_write(const std::filesystem::path& path, const Running& running);

// A UTC time for people: "2026-03-01 14:05:09.250 UTC".
[[nodiscard]] std::string utc_display(core::time::UtcTime time);

}  // namespace sv::app::health

namespace sv::core::json {

template <>
struct Record<app::health::CrashRecord> {
  using R = app::health::CrashRecord;
  static constexpr std::string_view name = "CrashRecord";
  static constexpr auto fields = std::tuple{
      field("at", "at", &R::at, kRequired),
      field("pid", "pid", &R::pid, kRequired),
      field("version", "version", &R::version, kRequired),
      field("phase", "phase", &R::phase),
      field("thread", "thread", &R::thread, kRequired),
      field("location", "location", &R::location, kRequired),
      field("message", "message", &R::message, kRequired),
      field("action", "action", &R::action, kRequired),
  };
};

template <>
struct Record<app::health::CrashLog> {
  using R = app::health::CrashLog;
  static constexpr std::string_view name = "CrashLog";
  static constexpr auto fields = std::tuple{
      field("crashes", "crashes", &R::crashes),
      field("gaveUp", "gave_up", &R::gave_up),
  };
};

template <>
struct Record<app::health::Running> {
  using R = app::health::Running;
  static constexpr std::string_view name = "Running";
  static constexpr auto fields = std::tuple{
      field("pid", "pid", &R::pid, kRequired),
      field("started", "started", &R::started, kRequired),
  };
};

}  // namespace sv::core::json
