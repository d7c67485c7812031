/*
 * Appends JSON lines to one descriptor shared by the whole process and guarded by a mutex. The
 * event functions build a fragment that starts with a comma and pass it to a single writer, which
 * puts the common members in front. The log has to be opened before the first event that should be
 * kept, and nothing here closes it again.
 */
#include "app/selftest/probe_log.h"

#include <fcntl.h>
#include <fmt/format.h>

#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>

#include "core/fs/fd.h"
#include "os/process.h"

namespace sv::app::selftest {
namespace {

// The descriptor of the installed log; -1 while none is open. Each line goes
// out in one write, so lines of different threads never interleave.
std::mutex probe_mutex;
int probe_descriptor = -1;

// The monotonic clock (CLOCK_MONOTONIC on Linux), which the driver reads too.
long long monotonic_nanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

Result<void> open_probe_log(const std::filesystem::path& path) {
  std::lock_guard lock(probe_mutex);
  // A second call reports success without looking at its path, so a caller cannot tell from the
  // result that its own file is in use.
  if (probe_descriptor >= 0) return {};
  // O_APPEND puts each write at the current end of the file, which keeps earlier lines. The mode
  // gives a newly created file to its owner alone.
  const int descriptor = core::fs::open_fd(path, O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (descriptor < 0) {
    return fail("probe log " + path.string() + " could not be opened: " + core::fs::errno_text());
  }
  probe_descriptor = descriptor;
  return {};
}

bool probe_log_open() {
  std::lock_guard lock(probe_mutex);
  return probe_descriptor >= 0;
}

void probe_log_event(std::string_view event, std::string_view fields) {
  // Formatting happens before the lock, which then covers just the write; two threads' lines may
  // thus land in a different order than their ticks. The event name goes in unescaped and must
  // need no escaping. Ticks are nanoseconds, so 2500000 of them are 2.5 ms.
  const std::string line =
      fmt::format(R"({{"event":"{}","pid":{},"ticks":{},"ticks_per_second":1000000000{}}})"
                  "\n",
                  event, os::current_process_id(), monotonic_nanoseconds(), fields);
  std::lock_guard lock(probe_mutex);
  if (probe_descriptor < 0) return;
  [[maybe_unused]] const auto written = core::fs::write_some(probe_descriptor, line);
}

std::string probe_json_string(std::string_view text) {
  try {
    // dump() refuses invalid UTF-8 by throwing, which the handler turns into an empty JSON string.
    return nlohmann::json(std::string(text)).dump();
  } catch (const nlohmann::json::exception&) {
    return "\"\"";
  }
}

void probe_log_detail(std::string_view event, std::string_view detail) {
  probe_log_event(event, R"(,"detail":)" + probe_json_string(detail));
}

void probe_log_pasted(std::string_view kind, std::string_view id, bool plain,
                      std::uint64_t foreground, bool panel_was_visible,
                      std::chrono::nanoseconds elapsed) {
  // One millisecond is 1e6 nanoseconds: 1234567 ns is written as 1.235.
  const double elapsed_ms = static_cast<double>(elapsed.count()) / 1e6;
  probe_log_event("pasted", fmt::format(R"(,"kind":{},"id":{},"plain":{},"panel_was_visible":{},)"
                                        R"("foreground":{},"elapsed_ms":{:.3f})",
                                        probe_json_string(kind), probe_json_string(id), plain,
                                        panel_was_visible, foreground, elapsed_ms));
}

void probe_log_read_now(std::optional<std::string_view> stored_id, bool deduplicated) {
  if (!stored_id) {
    probe_log_event("read_now", R"(,"id":null)");
    return;
  }
  probe_log_event("read_now", fmt::format(R"(,"id":{},"deduplicated":{})",
                                          probe_json_string(*stored_id), deduplicated));
}

void probe_log_read_now_failed(std::string_view error) {
  probe_log_event("read_now", R"(,"error":)" + probe_json_string(error));
}

void probe_log_display_power(bool on) {
  probe_log_event("display_power", on ? R"(,"state":"on")" : R"(,"state":"off")");
}

void probe_log_ime_state(bool panel_in_front) {
  probe_log_event("ime", fmt::format(R"(,"attached":false,"open":false,"conversion":0,)"
                                     R"("composition":"","candidate":null,"foreground":{})",
                                     panel_in_front));
}

void probe_log_ime_native() { probe_log_event("ime_native", R"(,"switched":false)"); }

}  // namespace sv::app::selftest
