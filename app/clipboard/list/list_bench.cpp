// The list benchmark's recorder and the hooks it drives the list with.

#include "app/clipboard/list/list.h"

#include "app/clipboard/list/list_internal.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <utility>

#include "core/log/log.h"

namespace sv::app::clipboard {

namespace {

// The benchmark's lines go under a target of their own.
constexpr std::string_view kListBenchTarget = "Skelvoran::clipboard::view::bench";

double millis_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

}  // namespace

void bench_log_line(ListBench& bench, std::string_view message) {
  // The time is taken before logging, so the cost of writing the log line is not counted in the
  // event's stamp.
  const double at = millis_between(bench.started, Clock::now());
  core::log::info(kListBenchTarget, "list bench: {}", message);
  bench.events.push_back(fmt::format("[{:9.1f} ms] {}", at, message));
}

void first_frame_report(ListBench& bench, const FrameStats& stats) {
  // Stored even when no show request is pending, since record_frame reads these stats for its CSV
  // line.
  bench.last_stats = stats;
  if (!bench.show_requested) return;
  const double ms = millis_between(*bench.show_requested, Clock::now());
  // Clearing the request makes only the first frame after it count; later frames return above
  // until a new request is set.
  bench.show_requested.reset();
  bench.first_frame_ms.push_back(ms);
  bench_log_line(bench, fmt::format("first frame after show request: {:.2f} ms", ms));
}

void ListBenchRecorder::set_bench(std::shared_ptr<ListBench> bench) {
  bench_ = std::move(bench);
  if (!bench_) return;
  // The header goes in only when the CSV is empty, so attaching the same bench again does not
  // repeat it in the middle of the data.
  if (bench_->csv.empty()) bench_->csv.emplace_back(kListBenchHeader);
  if (!stats_) stats_ = std::make_shared<FrameStats>();
}

// Begins a frame by replacing all the counters. The expected order is frame_started, laid_out,
// painted, then report; without a start time the two timing steps leave the stats alone.
void ListBenchRecorder::frame_started() {
  if (stats_) {
    *stats_ = FrameStats{Clock::now()};
  }
}

void ListBenchRecorder::laid_out() {
  if (stats_ && stats_->start) stats_->prepaint_us = list_detail::micros_since(*stats_->start);
}

void ListBenchRecorder::row_shown(bool placeholder) {
  if (!stats_) return;
  ++stats_->rows;
  if (placeholder) ++stats_->placeholders;
}

FrameStats ListBenchRecorder::painted() {
  if (stats_ && stats_->start) {
    stats_->span_us = list_detail::micros_since(*stats_->start);
    // Painting is what remains of the whole span after layout: a span of 5000 with 2000 spent
    // before painting leaves 3000.
    stats_->paint_us = stats_->span_us - stats_->prepaint_us;
  }
  return stats_ ? *stats_ : FrameStats{};
}

void ListBenchRecorder::report(const FrameStats& stats) {
  if (bench_) first_frame_report(*bench_, stats);
  // The callback is taken out of the member before it is called, so it runs once, and one that it
  // installs for a later frame is not overwritten.
  if (auto report = std::exchange(first_frame_, nullptr)) report(stats);
}

namespace {

std::string csv_number(double value, int decimals) {
  if (std::isnan(value)) return "NaN";
  return fmt::format("{:.{}f}", value, decimals);
}

}  // namespace

// The rows are where this frame puts them and the model is the one they
// were laid out from.
bool ListBenchRecorder::record_frame(const ListBenchFrame& frame) {
  if (!bench_) return false;
  ListBench& bench = *bench_;
  const ListGeometry& geometry = frame.geometry;
  const auto now = Clock::now();
  const double dt = bench.previous_frame ? millis_between(*bench.previous_frame, now) : 0;
  bench.previous_frame = now;
  ++bench.frame;
  // Taken before the checks and the key timing below are settled, so the call that settles the
  // last of them still returns true.
  const bool more = !bench.pending.empty() || bench.keys_started;
  // A repaint of an unchanged layout adds no CSV line and settles no check; only the frame count
  // and the frame time advance.
  if (bench.last_layout == geometry.frame) return more;
  bench.last_layout = geometry.frame;

  std::vector<ListBench::RowAt> current;
  std::size_t placeholders = 0;
  for (const auto& row : geometry.rows) {
    if (const ListItemPtr item = list_model_item_at(frame.model, row.row)) {
      current.push_back({item->id.str(), row.top});
    } else {
      ++placeholders;
    }
  }
  // A row's jump is how far it moved on screen beyond what the list's own
  // motion scrolled: scrolling is no jump, a row shifted under the user is.
  double top_jump = std::numeric_limits<double>::quiet_NaN();
  double max_jump = 0;
  // A dirty bench has no comparable previous snapshot, so this one frame skips the comparison and
  // its top jump stays NaN.
  if (!bench.dirty) {
    std::unordered_map<std::string_view, float> before;
    for (const auto& row : bench.snapshot) before.emplace(row.id, row.y);
    for (const auto& row : current) {
      const auto found = before.find(row.id);
      if (found == before.end()) continue;
      // With 30 px scrolled, a row going from 100 to 70 gives 70 - 100 + 30 = 0, no jump. Had it
      // landed at 90, the shift would be 20.
      const double shift = static_cast<double>(row.y - found->second + frame.scrolled_px);
      max_jump = std::max(max_jump, std::abs(shift));
      // The top jump comes from the first row in layout order that was also in the last snapshot
      // and did not start above the viewport's top edge there.
      if (std::isnan(top_jump) && found->second >= 0) top_jump = shift;
    }
  }
  bench.dirty = false;
  ListBench::PhaseStats& phase = bench.phases[bench.phase];
  const FrameStats& stats = bench.last_stats;
  phase.span_us.push_back(static_cast<double>(stats.span_us));
  // Shifts of up to half a pixel are not counted as jumps, though they still feed the largest jump
  // below.
  if (!std::isnan(top_jump) && std::abs(top_jump) > 0.5) ++phase.jumps;
  if (!std::isnan(top_jump)) {
    phase.largest_jump = std::max(phase.largest_jump, static_cast<float>(std::abs(top_jump)));
  }
  if (placeholders > 0) ++phase.placeholder_frames;
  bench.csv.push_back(fmt::format(
      "{},{:.1f},{:.2f},{},{},{:.1f},{:.1f},{:.1f},{},{},{},{:.1f},{:.1f},{:.1f},{:.2f},{},{:.2f},{"
      "}",
      bench.frame, millis_between(bench.started, now), dt, bench.phase, geometry.scroll_top.row,
      geometry.scroll_top.offset, geometry.scroll_px, geometry.content_h, frame.row_count,
      placeholders, stats.rows, static_cast<double>(stats.prepaint_us),
      static_cast<double>(stats.paint_us), static_cast<double>(stats.span_us), frame.scrolled_px,
      csv_number(top_jump, 2), max_jump, frame.model.rows.size()));

  // The checks that this layout settles.
  std::erase_if(bench.pending, [&](const ListBench::Check& check) {
    // A check due at layout 12 stays pending through layouts 10 and 11, and is settled and removed
    // by the first recorded layout from 12 on.
    if (geometry.frame < check.due_layout) return false;
    std::size_t compared = 0;
    float displacement = 0;
    for (const auto& then : check.snapshot) {
      // When the check names ids, only those rows are compared; otherwise the whole snapshot is.
      // Rows no longer laid out are passed over and do not count as compared.
      if (check.ids && std::find(check.ids->begin(), check.ids->end(), then.id) == check.ids->end())
        continue;
      const auto now_row = std::find_if(current.begin(), current.end(),
                                        [&](const auto& row) { return row.id == then.id; });
      if (now_row == current.end()) continue;
      ++compared;
      displacement = std::max(displacement, std::abs(now_row->y - then.y));
    }
    bench_log_line(bench,
                   fmt::format("CHECK {}: {} rows compared, max displacement {:.2f} px; logical "
                               "top now ({}, {:.1f})",
                               check.label, compared, displacement, geometry.scroll_top.row,
                               geometry.scroll_top.offset));
    // A check that compared no rows has displacement 0, which proves nothing, so it is recorded as
    // not gated.
    bench.anchors.push_back({check.label, displacement, check.gated && compared > 0});
    return true;
  });

  // The keyboard focus moved: the time until its row is in full view.
  if (bench.keys_started && !frame.motion_pending) {
    for (const auto& row : geometry.rows) {
      if (row.row != bench.keys_row) continue;
      // The row must fit at both edges, with half a pixel of tolerance. If it does not, the start
      // time is kept and a later layout tries again.
      if (row.top >= -0.5f && row.top + row.height <= geometry.viewport_height + 0.5f) {
        bench.arrow_reveal_ms.push_back(millis_between(*bench.keys_started, now));
        bench.keys_started.reset();
      }
      break;
    }
  }
  // Moved last, because the jump comparison needs the old snapshot and the checks need the current
  // rows.
  bench.snapshot = std::move(current);
  return more;
}

std::optional<ListBenchRecorder::DriveStep> ListBenchRecorder::drive(Clock::time_point now) {
  if (!bench_ || !bench_->drive) return std::nullopt;
  ListBench::Drive& drive = *bench_->drive;
  // Elapsed time is capped at the duration, so a late final call cannot drive past speed times
  // duration.
  const auto elapsed = std::min(std::chrono::duration<float>(now - drive.started), drive.duration);
  const float target = drive.speed * elapsed.count();
  // Each step is the difference from the total already driven, so uneven frame times do not add up
  // to drift. At speed 1000, calls at 0.5 s and 0.75 s return 500 and then 250.
  const DriveStep step{target - drive.driven, elapsed < drive.duration};
  drive.driven = target;
  if (!step.more) {
    // The drive reference dangles after this reset, so the step is computed beforehand and drive
    // is not used again.
    bench_->drive.reset();
    bench_->phase = "after-drive";
  }
  return step;
}

void ClipboardList::set_bench(std::shared_ptr<ListBench> bench) {
  bench_.set_bench(std::move(bench));
}

void ClipboardList::list_remeasure_row(std::uint64_t row) {
  if (row >= row_count_) return;
  // The range is half open and covers this one row. Its entry in measured_rows_ is dropped too,
  // and the update schedules a repaint.
  list_state().remeasure(row, row + 1);
  measured_rows_.erase(row);
  viewport()->update();
}

void ClipboardList::list_replace_loaded_item(std::uint64_t row, ListItemPtr item) {
  auto found = pager_.model().rows.find(row);
  // Only a row that is already loaded can be replaced, and a null item is ignored. Nothing is
  // remeasured or repainted here; list_remeasure_row does that.
  if (found == pager_.model().rows.end() || !item) return;
  found->second = std::move(item);
}

}  // namespace sv::app::clipboard
