/*
 * Measures the steps of showing the panel as a chain of time stamps, where each mark records the
 * milliseconds since the one before. begin starts the chain at the command's own stamp, and finish
 * adds the last part, keeps the list as the last trace and logs it.
 */
#include "app/commands/show_trace.h"

#include <fmt/format.h>

#include <chrono>

#include "core/log/log.h"
#include "core/log/targets.h"

namespace sv::app::clipboard {
namespace {

// Must stay on the same clock and unit as panel::ticks_now, whose stamps begin receives.
std::int64_t steady_ticks() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

double millis(std::int64_t from, std::int64_t to) { return static_cast<double>(to - from) / 1e6; }

}  // namespace

void ShowTrace::begin(std::int64_t requested_ticks) {
  running_ = true;
  parts_.clear();
  started_ = requested_ticks;
  previous_ = requested_ticks;
  mark("command");
}

void ShowTrace::mark(std::string_view part, std::string_view detail) {
  mark_at(steady_ticks(), part, detail);
}

void ShowTrace::mark_at(std::int64_t ticks, std::string_view part, std::string_view detail) {
  if (!running_) return;
  parts_.push_back({std::string(part), millis(previous_, ticks), std::string(detail)});
  // Moving the stamp on makes the parts adjoin, so their sum is the whole time: a start at 0 with
  // marks at 2000000 and 5000000 gives 2 ms and 3 ms, total 5 ms.
  previous_ = ticks;
}

void ShowTrace::finish(std::string_view part) {
  if (!running_) return;
  mark(part);
  running_ = false;
  last_ = std::move(parts_);
  parts_.clear();
  core::log::debug(core::log::target::kClipboardViewShow, "show path: {}", show_trace_text(last_));
}

ShowTrace& show_trace() {
  static ShowTrace trace;
  return trace;
}

std::string show_trace_text(const std::vector<ShowTracePart>& parts) {
  std::string text;
  for (const ShowTracePart& part : parts) {
    if (!text.empty()) text += ", ";
    text += fmt::format("{} {:.2f} ms", part.name, part.ms);
    if (!part.detail.empty()) text += fmt::format(" ({})", part.detail);
  }
  return text + fmt::format(" = total {:.2f} ms", show_trace_total(parts));
}

double show_trace_total(const std::vector<ShowTracePart>& parts) {
  double total = 0;
  for (const ShowTracePart& part : parts) total += part.ms;
  return total;
}

}  // namespace sv::app::clipboard
