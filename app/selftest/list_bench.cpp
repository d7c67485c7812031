/*
 * Runs a timed script of steps against the live clipboard list, records how it scrolls, paints and
 * keeps its rows in place, and turns the recording into pass or fail lines. start_list_bench
 * creates a BenchDriver, which shares one recorder with the list and works through the script by
 * index on single-shot timers. A step that changes records updates the store under its mutex and
 * then tells the list; where a check belongs to it, the check is armed before the list hears of
 * the change. Some steps come in pairs, the second judging what the first left in a field. Finish
 * passes the recorder and the driver's own measures to bench_summary, writes the result files, and
 * then quits or exits with kBenchGateExitCode.
 */
#include "app/selftest/list_bench.h"

#include <fmt/format.h>

#include <QApplication>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "app/commands/panel_commands.h"
#include "app/clipboard/view/panel_window.h"
#include "core/fs/atomic_file.h"
#include "core/log/log.h"

namespace sv::app::selftest {
namespace {

namespace cb = sv::app::clipboard;
using Kind = BenchStep::Kind;
using cb::Clock;

constexpr std::string_view kBenchTarget = "Skelvoran::clipboard::view::bench";
// Stands for "not measured". Every `<=` against NaN is false, so a gate whose value was never
// recorded fails instead of passing on a default of zero.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// In pixels. It bounds the offsets checked by the driver and the worst anchor value in
// bench_summary, so the 0 or 1 that some steps record as an anchor lands clearly on one side of
// it.
constexpr float kJumpTolerance = 0.5f;

// bench_step_debug indexes this table with the numeric value of the step's Kind, so the names must
// stay in the order of the enumerators, and a new kind needs its name at the same position.
constexpr std::array<std::string_view, 27> kStepNames = {
    "Show",
    "Hide",
    "Drive",
    "Idle",
    "IdleMeasure",
    "JumpFar",
    "Goto",
    "InsertDeferred",
    "RemoveAbove",
    "RemoveVisible",
    "RemoveScrollTop",
    "GrowAbove",
    "GrowScrollTop",
    "JumpCold",
    "JumpColdAfter",
    "ReuseScrollTop",
    "ReuseScrollTopAfter",
    "ScrollbarReport",
    "Widen",
    "WidenAfter",
    "Drag",
    "DragRelease",
    "Arrow",
    "WheelToTop",
    "InsertAtTop",
    "TopReport",
    "Finish",
};

double millis_since(Clock::time_point instant) {
  return std::chrono::duration<double, std::milli>(Clock::now() - instant).count();
}

// "None", or "Some(...)" around the value's text.
template <class T, class Show>
std::string optional_form(const std::optional<T>& value, Show show) {
  return value ? "Some(" + show(*value) + ")" : std::string("None");
}

std::string float_list(std::span<const double> values) {
  std::string text = "[";
  // 12 prints as "12.0" and 12.34 as "12.34". From 1e15 on the plain form is used, and so it is
  // for NaN, which never equals its own floor.
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text += ", ";
    // A whole number keeps its ".0", as a floating-point value prints.
    text += values[i] == std::floor(values[i]) && std::abs(values[i]) < 1e15
                ? fmt::format("{:.1f}", values[i])
                : fmt::format("{}", values[i]);
  }
  return text + "]";
}

class BenchDriver final : public QObject {
 public:
  // The list becomes the QObject parent and so owns the driver; the timers use the driver as
  // context and therefore die with it. `new_item_` reads `setup_.rows`, not the moved-from
  // parameter, which works because `setup_` is declared before it.
  BenchDriver(QWidget* window, cb::ClipboardList* list, ListBenchSetup setup)
      : QObject(list),
        window_(window),
        list_(list),
        setup_(std::move(setup)),
        recorder_(std::make_shared<cb::ListBench>()),
        script_(list_bench_script()),
        new_item_(setup_.rows) {
    // The list and the driver share this recorder: what the driver writes into it (phase, drive,
    // pending checks) is visible to the list, and bench_summary reads the same object at the end.
    list_->set_bench(recorder_);
  }

  void start() {
    started_ = Clock::now();
    next();
  }

 private:
  cb::ListBench& bench() { return *recorder_; }

  void log(std::string_view message) { cb::bench_log_line(bench(), message); }

  // Waits for the next entry's start time, then runs it.
  void next() {
    if (index_ >= script_.size()) return;
    const double due_ms = static_cast<double>(script_[index_].at) * 1000.0;
    // Start times count from `started_`, not from the previous step, so timer delays don't add up.
    // An entry due at 7500 ms and reached at 7498.3 ms waits 2 ms, since 1.7 is rounded up; an
    // overdue entry gets 0 and runs on the next turn of the event loop.
    const double wait = due_ms - millis_since(started_);
    QTimer::singleShot(std::max(0, static_cast<int>(std::ceil(wait))), Qt::PreciseTimer, this,
                       [this] { run_entry(); });
  }

  void run_entry() {
    // The index moves on before the step runs, so that the following next() waits for the entry
    // after this one. The reference stays valid because `script_` isn't changed after
    // construction.
    const BenchStep& step = script_[index_++].step;
    if (!list_ || !window_) {
      core::log::error(kBenchTarget, "list bench step {} failed: the panel window is gone",
                       bench_step_debug(step));
      next();
      return;
    }
    run(step);
    // next() is called only from this timer, so no other step can cause a frame within the
    // measured span. In the script the measurement starts at 26 s and lasts 3 s, which leaves
    // about a second before the entry at 30 s.
    if (step.kind == Kind::IdleMeasure) {
      const std::uint64_t before = panel::panel_frame_counter.load();
      const float seconds = step.seconds;
      QTimer::singleShot(
          static_cast<int>(seconds * 1000), Qt::PreciseTimer, this, [this, before, seconds] {
            const std::uint64_t after = panel::panel_frame_counter.load();
            // The counter is unsigned, so a value that isn't above the earlier one counts as no
            // frames instead of wrapping to a huge number.
            const std::uint64_t frames = after > before ? after - before : 0;
            const double fps = static_cast<double>(frames) / seconds;
            measures_.idle_fps = fps;
            log(fmt::format("idle: {} frames in {} s ({:.2f} fps)", frames, seconds, fps));
            next();
          });
      return;
    }
    next();
  }

  [[nodiscard]] ui::VariableListState::ScrollTop top() const {
    return list_->list_state().scroll_top();
  }
  [[nodiscard]] cb::ListItemPtr loaded(std::uint64_t row) const {
    return cb::list_model_item_at(list_->model(), row);
  }

  // Call it before the list learns of the change: the pending entry takes the recorder's snapshot
  // as it is now, which is the "before" side of the comparison, together with the number of the
  // frame after the current one. `ids` narrows the check to certain records, and `gated` decides
  // whether the result counts in the anchoring gate or is only reported.
  void arm(std::string label, std::optional<std::vector<std::string>> ids, bool gated) {
    bench().pending.push_back(
        {std::move(label), bench().snapshot, std::move(ids), list_->geometry().frame + 1, gated});
    bench().dirty = true;
  }

  cb::ListItemPtr new_item() {
    // Numbers start at `setup_.rows`, just past the 0 to rows - 1 that bench_fixture generates.
    // With 10,000 rows the first new record is "bench-new-10000".
    const std::uint64_t n = new_item_++;
    cb::ListItem item = cb::synthetic_item(setup_.assets, n, 0, true);
    item.id = cb::SharedText(fmt::format("bench-new-{}", n));
    return std::make_shared<const cb::ListItem>(std::move(item));
  }

  // The lock covers only the store call and is released on return, so callers go on to the list
  // without holding it.
  void remove_from_store(const std::string& id) {
    std::lock_guard lock(setup_.store->mutex);
    (void)setup_.store->store.remove_record(id);
  }

  void grow_row(std::uint64_t row, const std::string& id) {
    constexpr std::string_view kNote = "新增的便签\n第二行便签";
    {
      std::lock_guard lock(setup_.store->mutex);
      (void)setup_.store->store.set_note(id, std::string(kNote));
    }
    // Loaded items are shared and const, so the row gets a changed copy instead of an edit in
    // place. A row that isn't loaded has only its stored note changed, but is still remeasured.
    if (const cb::ListItemPtr item = loaded(row)) {
      auto grown = std::make_shared<cb::ListItem>(*item);
      grown->note = cb::SharedText(std::string(kNote));
      list_->list_replace_loaded_item(row, std::move(grown));
    }
    list_->list_remeasure_row(row);
  }

  // The range is half open, and rows that aren't loaded are left out, so the answer can be shorter
  // than `to - from`. Each id keeps its row number because the gaps make positions in the vector
  // useless for that.
  std::vector<std::pair<std::uint64_t, std::string>> loaded_ids(std::uint64_t from,
                                                                std::uint64_t to) const {
    std::vector<std::pair<std::uint64_t, std::string>> ids;
    for (std::uint64_t row = from; row < to; ++row) {
      if (const auto item = loaded(row)) ids.emplace_back(row, item->id.str());
    }
    return ids;
  }

  // The record is in the store before the event goes out, so a list that reloads on the event
  // finds it. The id is kept for top_report, which compares the newest one with the first unpinned
  // row.
  void insert_new(bool checked) {
    const cb::ListItemPtr item = new_item();
    {
      std::lock_guard lock(setup_.store->mutex);
      setup_.store->store.insert_record(item);
    }
    new_ids_.push_back(item->id.str());
    if (checked) arm("A1 new item while scrolled (deferred)", std::nullopt, true);
    list_->list_on_core_event(core::root::core_event::ClipboardUpserted{
        .id = item->id.str(), .kind = item->kind, .deduplicated = false});
  }

  static void send_show(bool show) {
    const auto trigger = panel::PanelTrigger::with_instant_now(panel::TriggerSource::Selftest);
    if (show) {
      panel::send_panel_command(panel::command::Show{trigger});
    } else {
      panel::send_panel_command(panel::command::Hide{trigger});
    }
  }

  // A step that ends in `break` reaches the viewport update at the bottom, which requests a paint
  // even when the step itself didn't. Idle and IdleMeasure return before it, since a requested
  // frame would spoil the idle count, and Finish returns because the run is over.
  void run(const BenchStep& step) {
    log("STEP " + bench_step_debug(step));
    auto& state = list_->list_state();
    const std::uint64_t rows = list_->row_count();
    switch (step.kind) {
      case Kind::Show:
        // Taken before the command is sent, so that the time spent on handling the command is part
        // of what is measured from here.
        bench().show_requested = Clock::now();
        send_show(true);
        break;
      case Kind::Hide:
        send_show(false);
        break;
      case Kind::Drive:
        bench().phase = step.phase;
        // Only the speed, the duration and the start time are stored here; this step doesn't move
        // the list itself, and the script leaves enough time before its next entry for the drive
        // to run out.
        bench().drive = cb::ListBench::Drive{step.speed, std::chrono::duration<float>(step.seconds),
                                             Clock::now(), 0};
        break;
      case Kind::Idle:
      case Kind::IdleMeasure:
        bench().phase = "idle";
        return;  // nothing to draw
      case Kind::JumpFar:
        state.scroll_to(rows / 2, 0);
        bench().phase = "far";
        bench().dirty = true;
        break;
      case Kind::Goto:
        state.scroll_to(step.row, step.offset);
        bench().phase = "anchors";
        bench().dirty = true;
        break;
      case Kind::InsertDeferred:
        insert_new(true);
        break;
      case Kind::RemoveAbove: {
        // With the top at row 300 this picks row 295, out of view above it. Near the start it
        // falls back to row 0, as the unsigned subtraction would wrap.
        const std::uint64_t target = top().row < 5 ? 0 : top().row - 5;
        const auto item = loaded(target);
        if (!item) {
          log("A2 skipped: row not loaded");
          break;
        }
        remove_from_store(item->id.str());
        arm("A2 remove a row above the viewport", std::nullopt, true);
        list_->list_remove_item_by_id(item->id.str());
        break;
      }
      case Kind::RemoveVisible: {
        const std::uint64_t first = top().row;
        const auto item = loaded(first + 3);
        if (!item) {
          log("A3 skipped: row not loaded");
          break;
        }
        // The ids are collected before the removal, because row numbers shift after it. With the
        // top at row 300, row 303 goes and the records of rows 300 to 302 are the ones that must
        // not move.
        std::vector<std::string> ids;
        for (auto& [row, id] : loaded_ids(first, first + 3)) ids.push_back(std::move(id));
        remove_from_store(item->id.str());
        arm("A3 remove a visible row (rows above it)", std::move(ids), true);
        list_->list_remove_item_by_id(item->id.str());
        break;
      }
      case Kind::RemoveScrollTop: {
        const auto item = loaded(top().row);
        if (!item) {
          log("A4 skipped: row not loaded");
          break;
        }
        remove_from_store(item->id.str());
        // Not gated: with the top row gone, the rows below it are expected to move up, so the
        // shift is reported but can't fail the run.
        arm(fmt::format("A4 remove the scroll-top row (offset {:.1f}; rows below move up by its "
                        "visible part)",
                        top().offset),
            std::nullopt, false);
        list_->list_remove_item_by_id(item->id.str());
        break;
      }
      case Kind::GrowAbove: {
        const std::uint64_t t = top().row;
        // With the top at row 320 the range is 308 up to but not including 318, which is ten rows,
        // and rows 318 and 319 stay untouched between them and the viewport. Near the start both
        // ends are clamped to row 0.
        const auto ids = loaded_ids(t < 12 ? 0 : t - 12, (t < 3 ? 0 : t - 3) + 1);
        arm("A5 ten rows above the viewport grow", std::nullopt, true);
        for (const auto& [row, id] : ids) grow_row(row, id);
        break;
      }
      case Kind::GrowScrollTop: {
        const auto at = top();
        const auto item = loaded(at.row);
        if (!item) {
          log("A6 skipped: row not loaded");
          break;
        }
        // Only the growing row itself is watched, since the rows below it have to move down when
        // it gets taller.
        arm(fmt::format("A6 the scroll-top row grows (offset {:.1f}; the row itself stays)",
                        at.offset),
            std::vector<std::string>{item->id.str()}, true);
        grow_row(at.row, item->id.str());
        break;
      }
      case Kind::JumpCold: {
        // Multiplied before dividing to keep integer precision: 10,000 rows give row 6000. The
        // target is kept for JumpColdAfter, which the script runs 0.6 s later.
        const std::uint64_t target = rows * 6 / 10;
        state.scroll_to(target, 0);
        cold_target_ = target;
        bench().dirty = true;
        break;
      }
      case Kind::JumpColdAfter: {
        const auto& geometry = list_->geometry();
        std::optional<std::pair<std::uint64_t, float>> first;
        if (!geometry.rows.empty()) first = {geometry.rows.front().row, geometry.rows.front().top};
        const auto at = top();
        // Both views must agree: the logical position is still the target row with almost no
        // offset, and the first row of the last geometry lies within half a pixel of the
        // viewport's top edge. An empty geometry counts as not kept.
        const bool kept = cold_target_ && at.row == *cold_target_ && at.offset <= kJumpTolerance &&
                          first && std::abs(first->second) <= kJumpTolerance;
        log(fmt::format(
            "A9 jump to an unloaded row {}: logical top now ({}, {:.1f}), first row {}",
            optional_form(cold_target_, [](std::uint64_t v) { return std::to_string(v); }), at.row,
            at.offset, optional_form(first, [](const auto& p) {
              return fmt::format("({}, {})", p.first, p.second);
            })));
        // The value is a verdict, not a distance: 0 passes and 1 exceeds kJumpTolerance, so a lost
        // position fails the anchoring gate like a real shift would.
        bench().anchors.push_back(
            {"A9 jump into unloaded rows keeps the top row at y=0", kept ? 0.0f : 1.0f, true});
        break;
      }
      case Kind::ScrollbarReport: {
        const auto& geometry = list_->geometry();
        const float content = geometry.content_h;
        const float viewport = geometry.viewport_height;
        // Content that fits the viewport has nothing to scroll, so the thumb is taken as 0 instead
        // of dividing by zero or a negative height. The row fraction below guards against an empty
        // list in the same way.
        const double thumb = content - viewport > 0
                                 ? static_cast<double>(geometry.scroll_px / (content - viewport))
                                 : 0.0;
        const std::uint64_t first = geometry.rows.empty() ? 0 : geometry.rows.front().row;
        const double fraction =
            static_cast<double>(first) / static_cast<double>(std::max<std::uint64_t>(rows, 1));
        log(fmt::format(
            "A10 scrollbar: content {:.0f} px, thumb at {:.4f}, true row fraction {:.4f} (row {} "
            "of {})",
            content, thumb, fraction, first, rows));
        break;
      }
      case Kind::Widen:
        // The height must be read before the resize. WidenAfter compares it with the height 0.3 s
        // later and then takes the 24 px back, so the steps that follow run at the original width.
        content_before_ = list_->geometry().content_h;
        window_->resize(window_->width() + 24, window_->height());
        bench().dirty = true;
        break;
      case Kind::WidenAfter: {
        const float after = list_->geometry().content_h;
        const float before = content_before_.value_or(0);
        measures_.width_change = {before, after};
        log(fmt::format(
            "A15 width change: content height {:.0f} -> {:.0f} px after the hint was re-applied",
            before, after));
        window_->resize(window_->width() - 24, window_->height());
        bench().dirty = true;
        break;
      }
      case Kind::Drag: {
        QScrollBar* bar = list_->verticalScrollBar();
        // The slider stays marked as held until DragRelease, so the position is set as it would be
        // in the middle of a drag by the user.
        bar->setSliderDown(true);
        bar->setValue(static_cast<int>(std::lround(step.fraction * bar->maximum())));
        const std::uint64_t n = std::max<std::uint64_t>(rows, 1);
        const auto ideal = static_cast<std::uint64_t>(static_cast<float>(n) * step.fraction);
        const std::uint64_t at = top().row;
        // The distance from the ideal row as a share of all rows, with the smaller number
        // subtracted from the larger because both are unsigned. For 10,000 rows and a fraction of
        // 0.5 the ideal is 5000, so landing on row 5030 gives 0.3 %.
        const double error = static_cast<double>(at > ideal ? at - ideal : ideal - at) /
                             static_cast<double>(n) * 100.0;
        measures_.drags.emplace_back(step.fraction, error);
        log(
            fmt::format("A16 drag the thumb to {:.0f}%: row {} (ideal ~{}), error {:.3f}% of {} "
                        "rows",
                        step.fraction * 100, at, ideal, error, n));
        bench().dirty = true;
        break;
      }
      case Kind::DragRelease:
        list_->verticalScrollBar()->setSliderDown(false);
        bench().dirty = true;
        break;
      case Kind::Arrow:
        list_->list_move_focus(1);
        bench().keys_started = Clock::now();
        // Read after the focus has moved, so it names the row the key press led to, not the one it
        // left.
        bench().keys_row = cb::list_focused_row(list_->focus(), list_->model());
        bench().phase = "keys";
        break;
      case Kind::ReuseScrollTop: {
        const std::uint64_t at = top().row;
        const auto item = loaded(at);
        if (!item) {
          log("A11 skipped: row not loaded");
          break;
        }
        {
          // Removal and insertion share one lock, so nobody else who takes the mutex can find the
          // store without this record in between.
          std::lock_guard lock(setup_.store->mutex);
          (void)setup_.store->store.remove_record(item->id.str());
          setup_.store->store.insert_record(std::make_shared<const cb::ListItem>(*item));
        }
        reused_row_ = at;
        list_->list_on_core_event(core::root::core_event::ClipboardUpserted{
            .id = item->id.str(), .kind = item->kind, .deduplicated = true});
        break;
      }
      case Kind::ReuseScrollTopAfter: {
        const auto at = top();
        // Only the row index is compared. The offset is logged, but a change of it alone doesn't
        // count as a failure.
        const bool kept = reused_row_ && *reused_row_ == at.row;
        log(fmt::format(
            "A11 reuse the scroll-top row {}: logical top now ({}, {:.1f})",
            optional_form(reused_row_, [](std::uint64_t v) { return std::to_string(v); }), at.row,
            at.offset));
        bench().anchors.push_back(
            {"A11 reusing the scroll-top row keeps its row index", kept ? 0.0f : 1.0f, true});
        break;
      }
      case Kind::WheelToTop:
        bench().phase = "wheel";
        wheel(90);
        break;
      case Kind::InsertAtTop:
        insert_new(false);
        break;
      case Kind::TopReport:
        top_report();
        break;
      case Kind::Finish:
        finish();
        return;
    }
    list_->viewport()->update();
  }

  // One wheel notch of three lines toward the top, then the next 20 ms later.
  void wheel(int remaining) {
    // Counts the remaining notches. Ninety of them, 20 ms apart, take about 1.8 s, and the script
    // allows 2.7 s between WheelToTop and the report that follows. The chain runs on its own
    // timers beside the script, hence the check that the list still exists.
    if (remaining == 0 || !list_) return;
    const QPointF at(list_->viewport()->width() / 2.0, list_->viewport()->height() / 2.0);
    QWheelEvent event(at, list_->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 3 * 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(list_->viewport(), &event);
    QTimer::singleShot(20, this, [this, remaining] { wheel(remaining - 1); });
  }

  void top_report() {
    std::optional<std::string> first;
    const auto& model = list_->model();
    std::optional<std::uint64_t> lowest;
    for (const auto& [row, item] : model.rows) {
      // Finds the lowest loaded row that isn't pinned without relying on the order in which the
      // model's rows are visited.
      if (item->is_pinned || (lowest && *lowest < row)) continue;
      lowest = row;
      first = item->id.str();
    }
    std::optional<std::string> newest;
    if (!new_ids_.empty()) newest = new_ids_.back();
    const auto at = top();
    // `first` must hold a value, since two empty optionals compare equal and an empty list without
    // new records would otherwise pass.
    const bool ok = at.row == 0 && at.offset <= kJumpTolerance && first && first == newest;
    const auto quoted = [](const std::string& id) { return fmt::format("\"{}\"", id); };
    const std::string line =
        fmt::format("top after new items: logical top ({}, {:.1f}), first row {}, newest {}",
                    at.row, at.offset, optional_form(first, quoted), optional_form(newest, quoted));
    log(line);
    measures_.top_reports.emplace_back(line, ok);
  }

  void finish() {
    measures_.rows = list_->row_count();
    measures_.cached_rows = list_->model().rows.size();
    measures_.images = list_->thumbnail_cache().stats();
    // The measures have to be complete before this call, as the summary is built once from them
    // and the recorder. The files are written whether or not a gate failed, and a failure to write
    // them is logged without changing the exit code.
    const BenchSummary summary = bench_summary(bench(), measures_);
    for (const auto& line : summary.lines) core::log::info(kBenchTarget, "list bench: {}", line);
    if (auto written = write_bench_files(setup_.out_dir, bench(), summary.lines)) {
      core::log::info(kBenchTarget, "list bench results written to {}", setup_.out_dir.string());
    } else {
      core::log::error(kBenchTarget, "list bench results could not be written: {}",
                       written.error().full());
    }
    // Must come before the exits below: std::_Exit ends the process without running destructors or
    // exit handlers, so log lines still in a buffer would be lost.
    core::log::logger_flush();
    if (summary.failed) {
      // `exit_now` is optional and may return; the std::_Exit after it makes sure that a failed
      // gate ends with this code either way.
      if (setup_.exit_now) setup_.exit_now(kBenchGateExitCode);
      std::_Exit(kBenchGateExitCode);
    }
    if (setup_.quit) {
      setup_.quit();
    } else {
      QCoreApplication::quit();
    }
  }

  QPointer<QWidget> window_;
  QPointer<cb::ClipboardList> list_;
  ListBenchSetup setup_;
  std::shared_ptr<cb::ListBench> recorder_;
  std::vector<BenchEntry> script_;
  std::size_t index_ = 0;
  Clock::time_point started_;
  BenchMeasures measures_;
  std::uint64_t new_item_;
  std::vector<std::string> new_ids_;
  std::optional<std::uint64_t> cold_target_;
  std::optional<std::uint64_t> reused_row_;
  std::optional<float> content_before_;
};

// `failed` is only ever set, never cleared, so one failed gate decides the run regardless of the
// order, while the later gates still add their lines.
void gate(BenchSummary& summary, std::string_view label, bool passed, std::string_view value) {
  summary.lines.push_back(fmt::format("GATE {} {}: {}", passed ? "PASS" : "FAIL", label, value));
  if (!passed) summary.failed = true;
}

std::string joined(std::span<const std::string> lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines[i];
  }
  return text;
}

}  // namespace

std::string bench_step_debug(const BenchStep& step) {
  const std::string_view name = kStepNames.at(static_cast<std::size_t>(step.kind));
  switch (step.kind) {
    case Kind::Drive:
      return fmt::format("{} {{ phase: {}, speed: {}, seconds: {} }}", name, step.phase, step.speed,
                         step.seconds);
    case Kind::IdleMeasure:
      return fmt::format("{} {{ seconds: {} }}", name, step.seconds);
    case Kind::Goto:
      return fmt::format("{} {{ row: {}, offset: {} }}", name, step.row, step.offset);
    case Kind::Drag:
      return fmt::format("{} {{ fraction: {} }}", name, step.fraction);
    default:
      return std::string(name);
  }
}

// Times are seconds since BenchDriver::start. The entries must be in ascending order, because the
// driver takes them by index and an entry placed after a later one would simply run late. Steps
// that judge an earlier one, such as JumpColdAfter, need it before them with enough time for
// painting in between.
std::vector<BenchEntry> list_bench_script() {
  const auto plain = [](Kind kind) { return BenchStep{.kind = kind}; };
  const auto drive = [](std::string phase, float speed, float seconds) {
    return BenchStep{
        .kind = Kind::Drive, .phase = std::move(phase), .speed = speed, .seconds = seconds};
  };
  const auto go = [](std::uint64_t row, float offset) {
    return BenchStep{.kind = Kind::Goto, .row = row, .offset = offset};
  };
  const auto drag = [](float fraction) {
    return BenchStep{.kind = Kind::Drag, .fraction = fraction};
  };
  std::vector<BenchEntry> script = {
      {1.0f, plain(Kind::Show)},
      {2.0f, drive("down", 6000, 5)},
      {7.5f, plain(Kind::Idle)},
      {8.0f, drive("up", -3000, 5)},
      {13.5f, plain(Kind::Idle)},
      {14.0f, plain(Kind::JumpFar)},
      {15.0f, drive("up-cold", -3000, 3)},
      {18.5f, plain(Kind::Idle)},
      {19.0f, drive("down-cold", 6000, 3)},
      {22.5f, plain(Kind::Idle)},
      {26.0f, BenchStep{.kind = Kind::IdleMeasure, .seconds = 3}},
  };
  // Five hide and show pairs, 0.4 s apart within a pair: the first at 30.0 and 30.4, the last at
  // 33.2 and 33.6. They supply the first-frame times of the re-show gate and end before the jump
  // at 35 s.
  float at = 30.0f;
  for (int i = 0; i < 5; ++i, at += 0.8f) {
    script.push_back({at, plain(Kind::Hide)});
    script.push_back({at + 0.4f, plain(Kind::Show)});
  }
  for (BenchEntry entry : std::initializer_list<BenchEntry>{
           {35.0f, go(300, 17)},
           {36.0f, plain(Kind::RemoveAbove)},
           {36.5f, plain(Kind::RemoveVisible)},
           {37.0f, plain(Kind::RemoveScrollTop)},
           {37.5f, go(320, 0)},
           {38.0f, plain(Kind::GrowAbove)},
           {38.4f, go(330, 12)},
           {38.8f, plain(Kind::GrowScrollTop)},
           {39.3f, plain(Kind::JumpCold)},
           {39.32f, plain(Kind::ScrollbarReport)},
           {39.9f, plain(Kind::JumpColdAfter)},
           {40.2f, plain(Kind::ScrollbarReport)},
           {40.5f, plain(Kind::Widen)},
           {40.8f, plain(Kind::WidenAfter)},
           {41.0f, drag(0.5f)},
           {41.3f, plain(Kind::DragRelease)},
           {41.6f, drag(1.0f)},
           {41.9f, plain(Kind::DragRelease)},
           {42.2f, go(0, 0)},
       }) {
    script.push_back(std::move(entry));
  }
  // Eight key steps, from 42.8 s to 44.55 s, so the last one still comes before the jump at 44.8
  // s.
  at = 42.8f;
  for (int k = 0; k < 8; ++k, at += 0.25f) script.push_back({at, plain(Kind::Arrow)});
  for (BenchEntry entry : std::initializer_list<BenchEntry>{
           {44.8f, go(12, 10)},
           {45.0f, plain(Kind::ReuseScrollTop)},
           {45.2f, plain(Kind::ReuseScrollTopAfter)},
           {45.5f, go(40, 0)},
           {46.0f, plain(Kind::InsertDeferred)},
           {46.3f, plain(Kind::WheelToTop)},
           {49.0f, plain(Kind::TopReport)},
           {49.5f, plain(Kind::InsertAtTop)},
           {50.0f, plain(Kind::TopReport)},
           {50.5f, plain(Kind::Finish)},
       }) {
    script.push_back(std::move(entry));
  }
  return script;
}

double bench_mean(std::span<const double> values) {
  if (values.empty()) return kNaN;
  double sum = 0;
  for (const double value : values) sum += value;
  return sum / static_cast<double>(values.size());
}

double bench_percentile(std::span<const double> values, double p) {
  if (values.empty()) return kNaN;
  std::vector<double> sorted(values.begin(), values.end());
  std::sort(sorted.begin(), sorted.end());
  // The rank is rounded to the nearest sample, with no interpolation. For 101 samples the 95th
  // percentile is index 95 of the sorted copy; for 10 samples 8.55 rounds to 9, the largest.
  const auto index =
      static_cast<std::size_t>(std::round(static_cast<double>(sorted.size() - 1) * p / 100.0));
  return sorted[std::min(index, sorted.size() - 1)];
}

// The last valid "--selftest-rows" wins. A value that isn't entirely a number ("10k"), is negative
// or doesn't fit 64 bits is ignored and leaves the earlier count, and a flag at the very end has
// no value to read.
std::uint64_t bench_row_count(std::span<const std::string> arguments) {
  std::uint64_t rows = kBenchDefaultRows;
  for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
    if (arguments[i] != "--selftest-rows") continue;
    const std::string& text = arguments[i + 1];
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc() && end == text.data() + text.size()) rows = value;
  }
  return rows;
}

std::optional<std::filesystem::path> bench_out_dir(std::span<const std::string> arguments) {
  for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
    // Here the first occurrence wins, unlike the row count.
    if (arguments[i] == "--selftest-out") return std::filesystem::path(arguments[i + 1]);
  }
  return std::nullopt;
}

BenchSummary bench_summary(const cb::ListBench& recorder, const BenchMeasures& measures) {
  BenchSummary summary;
  auto& lines = summary.lines;
  const auto& images = measures.images;
  lines.push_back(fmt::format(
      "build=release rows={} cached_rows={} images=CacheStats {{ entries: {}, decoded: {}, "
      "failed: {}, evicted: {} }}",
      measures.rows, measures.cached_rows, images.entries, images.decoded, images.failed,
      images.evicted));

  std::vector<double> scroll;
  for (const std::string_view name : {"down", "up", "up-cold", "down-cold"}) {
    const auto found = recorder.phases.find(std::string(name));
    // A phase that recorded nothing gets no line. If all four are absent, `scroll` stays empty and
    // its mean and percentile are NaN, which fails the frame time gate.
    if (found == recorder.phases.end()) continue;
    const auto& stats = found->second;
    std::vector<double> samples;
    // The first span of a phase is left out, so the `frames` printed below is one less than the
    // number of recorded spans. Spans are in microseconds, samples in milliseconds.
    for (std::size_t i = 1; i < stats.span_us.size(); ++i) {
      samples.push_back(stats.span_us[i] / 1000.0);
    }
    lines.push_back(fmt::format(
        "scroll {}: frames={} mean={:.3f} ms p95={:.3f} ms max={:.3f} ms jumps={} "
        "max_jump={:.2f} px placeholder_frames={}",
        name, samples.size(), bench_mean(samples), bench_percentile(samples, 95),
        bench_percentile(samples, 100), stats.jumps, stats.largest_jump, stats.placeholder_frames));
    // The gate works on the frames of all four phases together, not on an average of their
    // averages, so a longer phase weighs more.
    scroll.insert(scroll.end(), samples.begin(), samples.end());
  }
  const double mean = bench_mean(scroll);
  const double p95 = bench_percentile(scroll, 95);
  gate(summary, "scroll frame time at 6000 px/s (mean <= 0.8 ms, p95 <= 1.2 ms)",
       p95 <= 1.2 && mean <= 0.8,
       fmt::format("mean {:.3f} ms, p95 {:.3f} ms over {} frames (release)", mean, p95,
                   scroll.size()));

  const double idle = measures.idle_fps.value_or(kNaN);
  // The limit leaves room for a single stray frame: one in 3 s is 0.33 fps and passes, two are
  // 0.67 fps and fail.
  gate(summary, "visible and idle (0 fps)", idle <= 0.34, fmt::format("{:.2f} fps", idle));

  std::vector<double> rounded;
  for (const double ms : recorder.first_frame_ms) rounded.push_back(std::round(ms * 100) / 100);
  // Leaves out the first entry, the initial show, which isn't a re-show. The min keeps the offset
  // within the span when no frame time was recorded at all.
  const std::span<const double> reshows =
      std::span(recorder.first_frame_ms)
          .subspan(std::min<std::size_t>(1, recorder.first_frame_ms.size()));
  // Judged on the exact times, as `rounded` is only for the printed line. The check for empty
  // comes first because max_element would then return the end iterator, which must not be
  // dereferenced.
  const bool reshow_ok =
      !reshows.empty() && *std::max_element(reshows.begin(), reshows.end()) <= 16.0;
  gate(summary, "first frame after re-show (<= 16 ms)", reshow_ok,
       fmt::format("{} ms", float_list(rounded)));

  double half = kNaN;
  std::string drags = "[";
  for (std::size_t i = 0; i < measures.drags.size(); ++i) {
    const auto [fraction, error] = measures.drags[i];
    if (i > 0) drags += ", ";
    drags += fmt::format("({}, {})", fraction, error);
    // Takes the first drag to the middle; other fractions are only printed. Without such a drag
    // `half` stays NaN and the gate fails.
    if (std::isnan(half) && std::abs(fraction - 0.5f) < 1.1920929e-7f) half = error;
  }
  drags += "]";
  gate(summary, "drag the scrollbar to 50% with 10k rows (error <= 1%)", half <= 1.0,
       fmt::format("{:.3f}% (all drags {})", half, drags));

  float worst = 0;
  for (const auto& result : recorder.anchors) {
    lines.push_back(fmt::format("anchor {}: {:.2f} px{}", result.label, result.value,
                                result.gated ? "" : " (informational)"));
    // Informational results and NaN values appear in the lines but don't count toward the worst
    // shift. The number of checks printed with the gate includes them all.
    if (result.gated && !std::isnan(result.value)) worst = std::max(worst, result.value);
  }
  gate(summary, "anchoring: rows that should stay put move 0 px", worst <= kJumpTolerance,
       fmt::format("worst {:.2f} px over {} checks", worst, recorder.anchors.size()));

  // These lines and the ones after them are for reading only: a "WRONG" here doesn't set `failed`.
  for (const auto& [line, ok] : measures.top_reports) {
    lines.push_back(fmt::format("top {}: {}", ok ? "ok" : "WRONG", line));
  }
  if (measures.width_change) {
    lines.push_back(fmt::format("width change: content height {:.0f} -> {:.0f} px",
                                measures.width_change->first, measures.width_change->second));
  }
  std::vector<double> reveal;
  for (const double ms : recorder.arrow_reveal_ms) reveal.push_back(std::round(ms));
  lines.push_back(fmt::format("arrow reveal: {} ms", float_list(reveal)));
  return summary;
}

// An existing folder is no error, and its three files are replaced. They are written one after
// another, so a failure at a later one leaves the earlier ones in place.
Result<void> write_bench_files(const std::filesystem::path& folder, const cb::ListBench& recorder,
                               std::span<const std::string> summary) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return sv::fail("could not create " + folder.string() + ": " + error.message());
  SV_TRY(core::fs::write_file_atomically_or_error(folder / "frames.csv", joined(recorder.csv)));
  SV_TRY(core::fs::write_file_atomically_or_error(folder / "events.log", joined(recorder.events)));
  SV_TRY(core::fs::write_file_atomically_or_error(folder / "summary.txt", joined(summary)));
  return {};
}

cb::FixtureContent bench_fixture(const cb::SyntheticAssets& assets, std::uint64_t rows) {
  cb::FixtureContent content;
  content.records.reserve(rows);
  for (std::uint64_t n = 0; n < rows; ++n) {
    content.records.push_back(
        std::make_shared<const cb::ListItem>(cb::synthetic_item(assets, n, 2, true)));
  }
  return content;
}

void start_list_bench(QWidget* window, cb::ClipboardList* list, ListBenchSetup setup) {
  // No delete is needed: the constructor makes the list the parent, which destroys the driver
  // along with itself.
  auto* driver = new BenchDriver(window, list, std::move(setup));
  driver->start();
}

}  // namespace sv::app::selftest
