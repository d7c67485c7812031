/*
 * Stores the crash log and the running marker as JSON files and picks the records that still
 * count. Reading never reports an error: a file that cannot be read or parsed yields an empty log
 * or no marker, so a damaged file cannot block a start or a crash decision. Writing only logs its
 * failures. Records stay in the order they were appended, oldest first, and both the trimming and
 * the callers' search for the latest crash depend on that.
 */
#include "app/health/crash_log.h"

#include <system_error>

#include <fmt/format.h>

#include "core/fs/atomic_file.h"
#include "core/fs/guarded_read.h"
#include "core/log/file_logger.h"

namespace sv::app::health {

namespace {

// Writes a state file atomically, creating its folder (a failure there shows
// in the write).
void write_state_file(const std::filesystem::path& path, const std::string& text) {
  std::error_code ignored;
  std::filesystem::create_directories(path.parent_path(), ignored);
  auto written = core::fs::write_file_atomically_or_error(path, text);
  if (!written) {
    core::log::health_log(
        fmt::format("{} could not be written: {}", path.string(), written.error().full()));
  }
}

}  // namespace

std::string_view action_name(CrashAction action) {
  switch (action) {
    case CrashAction::Restart:
      return "restart";
    case CrashAction::RestartDegraded:
      return "restart-degraded";
    case CrashAction::GiveUp:
      return "give-up";
    case CrashAction::None:
      return "none";
    case CrashAction::UncleanExit:
      return "unclean-exit";
  }
  return "none";
}

// Only the process id is known of such a run, so version and location stay empty. The time is that
// of the discovery, not of the end, which places the record inside the window of the run that
// found it.
CrashRecord unclean_exit_record(std::uint32_t pid, core::time::UtcTime now) {
  return CrashRecord{now,
                     pid,
                     "",
                     "unknown",
                     "unknown",
                     "",
                     "the process ended without shutting down",
                     std::string(action_name(CrashAction::UncleanExit))};
}

CrashLog crash_log_read(const std::filesystem::path& path) {
  auto text = core::fs::read_guarded_file(path, core::fs::kMaxStateFileBytes);
  if (!text) return {};
  auto log = core::json::read_text<CrashLog>(*text);
  return log ? std::move(*log) : CrashLog{};
}

void crash_log_write(const std::filesystem::path& path, const CrashLog& log) {
  write_state_file(path, core::json::write_text(log));
}

void crash_log_trim(CrashLog& log) {
  if (log.crashes.size() <= kCrashLogCapacity) return;
  // Erases from the front, so the newest records survive.
  log.crashes.erase(log.crashes.begin(),
                    log.crashes.end() - static_cast<std::ptrdiff_t>(kCrashLogCapacity));
}

std::vector<CrashRecord> crash_records_in_window(const std::vector<CrashRecord>& records,
                                                 core::time::UtcTime now) {
  // Compared as times, not by their difference: `now - record.at` overflows
  // for records dated more than 292 years back, which the date reader takes.
  const core::time::UtcTime window_start = now - kCrashWindow;
  std::vector<CrashRecord> out;
  for (const auto& record : records) {
    // A record exactly one window old is left out; one dated after `now` is kept.
    if (record.at > window_start) out.push_back(record);
  }
  return out;
}

std::optional<Running> running_marker_read(const std::filesystem::path& path) {
  auto text = core::fs::read_guarded_file(path, core::fs::kMaxStateFileBytes);
  if (!text) return std::nullopt;
  auto running = core::json::read_text<Running>(*text);
  if (!running) return std::nullopt;
  return *running;
}

void running_marker_write(const std::filesystem::path& path, const Running& running) {
  write_state_file(path, core::json::write_text(running));
}

std::string utc_display(core::time::UtcTime time) {
  // "2026-03-01T14:05:09.25Z" with the fraction in groups of three digits.
  std::string text = core::time::format_rfc3339(time, core::time::UtcSuffix::Z);
  // Index 10 is the "T" behind a ten-character date: "2026-03-01T14:05:09Z" becomes "2026-03-01
  // 14:05:09 UTC".
  text[10] = ' ';
  text.pop_back();
  return text + " UTC";
}

}  // namespace sv::app::health
