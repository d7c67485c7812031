#pragma once

// Where the time of one show of the panel goes: from the Show command to
// the end of the first paint of the list after it. Each step of the show
// path marks its own end; the list's paint closes the trace, logs every
// part's milliseconds at DEBUG and keeps them for benchmarks. A mark while
// no trace runs (the panel was shown already, a later paint) changes
// nothing, so the steps mark unconditionally.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sv::app::clipboard {

// One part of a show: its name, the milliseconds since the part before it
// ended and, where it says more than a duration, what it did ("kept",
// "asked").
struct ShowTracePart {
  std::string name;
  double ms = 0;
  std::string detail;
};

class ShowTrace {
 public:
  // Starts a trace of a show whose command was sent at `requested_ticks`
  // (panel::ticks_now); the first part is the command's wait in the loop.
  void begin(std::int64_t requested_ticks);
  // The part that ends now.
  void mark(std::string_view part, std::string_view detail = {});
  // The part that ended at `ticks`, taken by another clock reading (the
  // time a paint started, measured inside it).
  void mark_at(std::int64_t ticks, std::string_view part, std::string_view detail = {});
  // Ends a running trace: the last part ends now. Logs the trace.
  void finish(std::string_view part);
  [[nodiscard]] bool running() const { return running_; }
  // The parts of the last finished trace, in their order.
  [[nodiscard]] const std::vector<ShowTracePart>& last() const { return last_; }

 private:
  bool running_ = false;
  std::int64_t previous_ = 0;
  std::int64_t started_ = 0;
  std::vector<ShowTracePart> parts_;
  std::vector<ShowTracePart> last_;
};

// The trace of the process's panel (the UI thread's alone).
ShowTrace& show_trace();

// "name 0.12 ms (detail), ... = total 3.40 ms": the parts in their order.
[[nodiscard]] std::string show_trace_text(const std::vector<ShowTracePart>& parts);
// The sum of the parts' milliseconds.
[[nodiscard]] double show_trace_total(const std::vector<ShowTracePart>& parts);

}  // namespace sv::app::clipboard
