#pragma once

// The frame counters and the recorder of the list benchmark, as the list's
// frame hook writes them.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/clipboard/list_records.h"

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

}  // namespace sv::app::clipboard
