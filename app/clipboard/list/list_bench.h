#pragma once

// The frame counters and the recorder of the list benchmark, as the list's
// frame hook writes them, and the list's side of both.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/clipboard/list/list_records.h"

namespace sv::app::clipboard {

// The frame counters of the list benchmark.
struct FrameStats {
  std::optional<Clock::time_point> start;
  std::uint64_t prepaint_us = 0;
  std::uint64_t paint_us = 0;
  std::uint64_t span_us = 0;
  std::uint64_t rows = 0;
  std::uint64_t placeholders = 0;
};

// The list benchmark's recorder, as far as the list's frame hook writes it:
// a CSV row per laid-out frame, the statistics of the current phase, the
// armed anchoring checks, the keyboard reveal and the first frame after
// each show request. The bench's script reads it and arms what it measures.
struct ListBench {
  struct PhaseStats {
    std::vector<double> span_us;  // one per measured frame
    std::uint64_t jumps = 0;      // frames whose top row jumped more than 0.5 px
    float largest_jump = 0;
    std::uint64_t placeholder_frames = 0;  // frames showing a row not loaded
  };
  // A scroll driven at a speed for a duration.
  struct Drive {
    float speed = 0;  // px per second, positive downward
    std::chrono::duration<float> duration{0};
    Clock::time_point started;
    float driven = 0;
  };
  // A visible row by the item it shows, with its top in the viewport.
  struct RowAt {
    std::string id;
    float y = 0;
  };
  // Rows that should stay put across the next layout.
  struct Check {
    std::string label;
    std::vector<RowAt> snapshot;
    std::optional<std::vector<std::string>> ids;  // none: every row of the snapshot
    std::uint64_t due_layout = 0;
    bool gated = true;
  };
  struct AnchorResult {
    std::string label;
    float value = 0;  // px, or 0 and 1 for the pass-or-fail checks
    bool gated = true;
  };
  Clock::time_point started = Clock::now();
  std::optional<Clock::time_point> previous_frame;
  std::uint64_t frame = 0;
  std::optional<std::uint64_t> last_layout;
  std::string phase = "init";
  std::map<std::string, PhaseStats> phases;
  std::optional<Drive> drive;
  std::optional<Clock::time_point> show_requested;
  std::vector<double> first_frame_ms;  // one per show request
  FrameStats last_stats;               // of the last painted frame
  std::vector<RowAt> snapshot;         // the loaded visible rows at the last layout
  // Set when the list moved in a way its own motion does not explain: the
  // next laid-out frame is not measured for jumps.
  bool dirty = true;
  std::vector<Check> pending;
  std::vector<AnchorResult> anchors;
  std::optional<Clock::time_point> keys_started;
  std::uint64_t keys_row = 0;
  std::vector<double> arrow_reveal_ms;
  std::vector<std::string> csv;     // the header, then a row per frame
  std::vector<std::string> events;  // "[   12.5 ms] message"
};
inline constexpr std::string_view kListBenchHeader =
    "frame,t_ms,dt_ms,phase,top_ix,top_off,scroll_px,content_h,rows,placeholders,items_rendered,"
    "prepaint_us,paint_us,span_us,applied,top_jump,max_jump,cache_rows";
// Logs a line of the benchmark and keeps it, stamped, in its event lines.
void bench_log_line(ListBench& bench, std::string_view message);
// After the first paint that follows a show request.
void first_frame_report(ListBench& bench, const FrameStats& stats);

// What the benchmark's frame hook reads of a laid-out frame.
struct ListBenchFrame {
  const ListGeometry& geometry;
  const ListModel& model;
  std::uint64_t row_count = 0;
  float scrolled_px = 0;  // by the list's own motion in this frame
  bool motion_pending = false;
};

// The list's side of the benchmarks: the frame counters, the recorder of
// the list bench and the report of the next painted frame, each while one
// is set.
class ListBenchRecorder {
 public:
  void set_frame_stats(std::shared_ptr<FrameStats> stats) { stats_ = std::move(stats); }
  // The recorder's CSV starts with its header; the frames are counted from
  // then on.
  void set_bench(std::shared_ptr<ListBench> bench);
  void set_first_frame_callback(std::function<void(const FrameStats&)> report) {
    first_frame_ = std::move(report);
  }

  // A frame starts: its counters start again.
  void frame_started();
  // The rows are laid out: the time before the paint.
  void laid_out();
  // A row painted or fingerprinted, a placeholder while its item is not
  // loaded.
  void row_shown(bool placeholder);
  // The frame hook of the list bench, after each layout: a CSV row, the
  // jumps of the phase, the anchoring checks it settles and the keyboard
  // reveal. Whether the bench wants another frame.
  [[nodiscard]] bool record_frame(const ListBenchFrame& frame);
  // The bench's driven scroll at the frame's instant: the pixels to scroll
  // now and whether the drive goes on; none while nothing is driven.
  struct DriveStep {
    float px = 0;
    bool more = false;
  };
  [[nodiscard]] std::optional<DriveStep> drive(Clock::time_point now);
  // The frame is painted: its counters, with the time of the paint.
  [[nodiscard]] FrameStats painted();
  // The first-frame report of the bench and the callback of the next frame.
  void report(const FrameStats& stats);

 private:
  std::shared_ptr<FrameStats> stats_;
  std::shared_ptr<ListBench> bench_;
  std::function<void(const FrameStats&)> first_frame_;
};

}  // namespace sv::app::clipboard
