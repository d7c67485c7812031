// The list's frame: the frame update before the layout, the probes after
// it, the measuring, fingerprinting and painting of the row cards, and the
// thumbnails they show.

#include "app/clipboard/list/list.h"

#include "app/clipboard/list/list_internal.h"
#include "app/clipboard/list/list_view.h"
#include "app/commands/show_trace.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

#include <QPainter>

#include "app/i18n/i18n.h"
#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/presenter/list_row.h"
#include "core/time/rfc3339.h"
#include "ui/hash_mix.h"
#include "ui/integration.h"
#include "ui/reduce_motion.h"
#include "ui/theme.h"

namespace sv::app::clipboard {

namespace {

using core::log::target::kClipboardList;

}  // namespace

// Erases an earlier entry of the same id first, so the registry holds one rectangle per card and
// the latest one wins.
void card_bounds_record(CardBoundsRegistry& registry, std::string_view id, QRectF rect) {
  std::erase_if(registry, [id](const CardBounds& card) { return card.id == id; });
  registry.push_back({std::string(id), rect});
}

std::optional<QRectF> card_bounds_lookup(const CardBoundsRegistry& registry, std::string_view id) {
  for (const CardBounds& card : registry) {
    if (card.id == id) return card.rect;
  }
  return std::nullopt;
}

// Runs from after_layout, once the rows have their places. The card registry is emptied here, but
// the hit map's rows were already emptied in before_layout.
void ClipboardList::record_hit_map() {
  const ui::VariableListState& state = list_state();
  hit_map_.list_bounds = QRectF(rect());
  const QRect body = viewport()->geometry();
  hit_map_.body_bounds = QRectF(body);
  // The rows are laid out before they are painted, so the bounds are known
  // within the frame that paints them. The cards go on record in the
  // window's coordinates, where the hover preview is placed from: a
  // buffered frame copies rows it does not paint again.
  card_bounds_.clear();
  const QPointF body_in_window = viewport()->mapTo(window(), QPointF(0, 0));
  for (const auto& row : state.laid_out()) {
    // Rows laid out wholly outside the viewport are left out: a row of height 30 at top -30 is
    // skipped, at top -29 it is recorded.
    if (row.top + row.height <= 0 || row.top >= state.viewport_height()) continue;
    const ListItemPtr item = list_model_item_at(pager_.model(), row.row);
    if (!item) continue;
    // The hit map is in this widget's coordinates, so the row is shifted by the viewport's place
    // within it; the card registry below uses the window's.
    record_row_bounds(
        hit_map_, item->id.view(), list_reorder_partition(*item, query_),
        QRectF(body.left(), body.top() + row.top, state.viewport_width(), row.height));
    card_bounds_record(
        card_bounds_, item->id.view(),
        QRectF(body_in_window + QPointF(0, row.top), QSizeF(state.viewport_width(), row.height)));
  }
}

// Answers the average of the sampled heights once there are enough of them, and before that a
// height built from the metrics. Without a header, with padding 8, a seamless border and a gap of
// 4, that is 40 + 0 + 16 + 1 + 4 = 61, times the scale.
float ClipboardList::list_estimated_row_height() const {
  if (measured_count_ >= kStableSamples) {
    return static_cast<float>(measured_sum_ / static_cast<double>(measured_count_));
  }
  const float header =
      row_metrics_.header_row ? row_metrics_.header_height + row_metrics_.header_gap : 0;
  const float border = row_metrics_.seamless ? 1 : 2;
  return (40 + header + 2 * row_metrics_.padding_y + border + row_metrics_.item_gap) * scale();
}

float ClipboardList::list_smooth_step(float remaining, float fraction) {
  const float step = remaining * fraction;
  if (std::abs(step) < 1) return std::copysign(std::min(1.0f, std::abs(remaining)), remaining);
  return step;
}

bool ClipboardList::reduced_motion() const { return ui::reduce_motion() && !force_motion_; }

// Until step 6, geometry_ and missing_rows_ still describe the previous frame, which is why the
// height samples and the visible range are taken first. The instant stored in now_ also serves the
// pulse and the thumbnail retries later in the frame, so it has to be set before them.
void ClipboardList::before_layout() {
  ui::VariableListState& state = list_state();
  // 1. The frame's instant and scale.
  rem_size_ = ui::rem_px();
  now_ = ui::integration().now();
  bench_.frame_started();
  thumbnail_cache_->begin_frame();
  // 2. Height samples of the rows the last frame drew with their items.
  if (last_geometry_frame_ != geometry_.frame) {
    // after_layout advances the frame number, so a layout is sampled once even if this runs again
    // before the next one.
    last_geometry_frame_ = geometry_.frame;
    for (const auto& row : geometry_.rows) {
      if (measured_count_ >= kMaxHeightSamples) break;
      // A missing row was drawn as a skeleton, and its height would distort the average of real
      // cards.
      if (row.height <= 0 || missing_rows_.contains(row.row)) continue;
      // A row number counts once, so rows that stay in view for many frames do not outweigh the
      // others.
      if (measured_rows_.insert(row.row).second) {
        measured_sum_ += row.height;
        ++measured_count_;
      }
    }
  }
  scrolled_px_ = 0;
  // 3. The pages around the visible rows.
  const std::uint64_t top = state.scroll_top().row;
  // Before the first layout ten rows past the top are taken as the last visible one. Afterwards
  // the geometry may lag behind a scroll, so the last row is never put above the top; the range
  // sent below excludes its end, hence last + 1.
  const std::uint64_t last =
      geometry_.rows.empty() ? top + 10 : std::max<std::uint64_t>(geometry_.rows.back().row, top);
  focus_.top_row = top;
  if (pager_.model().loaded && row_count_ > 0)
    send(list_model_set_visible(pager_.model(), top, last + 1));
  // 4. A drag-out asked for by the pointer.
  if (auto id = std::exchange(pending_drag_out_, std::nullopt)) Q_EMIT drag_out_requested(*id);
  // 5. A release: a drop inside the list, else the drag is cancelled.
  if (auto drop = std::exchange(pending_drop_, std::nullopt); drop && drag_.dragging()) {
    // The drop is judged against the hit map of the previous frame, which is what the user saw
    // when releasing. Its rows are emptied only in step 6, so this step has to stay ahead of that.
    if (list_point_in_list(hit_map_, *drop)) {
      list_drop_reorder();
    } else {
      list_stop_drag();
    }
  }
  // 6. What this frame draws is recorded again.
  missing_rows_.clear();
  hit_map_.rows.clear();
  // 7. The estimate, applied only when its inputs changed.
  const float width = state.viewport_width();
  // The estimate is set at the first usable width, again when the width changes or it is marked
  // dirty, and once more when the samples become enough. After that estimate_stable_ holds it
  // still, so further samples do not shift the scroll range on every frame.
  if (width > 0 && row_count_ > 0 &&
      (estimate_dirty_ || !width_hint_ || *width_hint_ != width ||
       (!estimate_stable_ && measured_count_ >= kStableSamples))) {
    const auto started = Clock::now();
    const float estimate = list_estimated_row_height();
    state.set_estimate(estimate);
    width_hint_ = width;
    estimate_stable_ = measured_count_ >= kStableSamples;
    estimate_dirty_ = false;
    core::log::debug(kClipboardList, "list hints applied: {}px for {} rows (width {}) in {} us",
                     estimate, row_count_, width, list_detail::micros_since(started));
  }
  // 8. Frame time.
  float dt = 1.0f / 60;
  // The first frame has no predecessor and is taken to last 1/60 s.
  if (last_frame_at_) {
    dt = std::chrono::duration<float>(now_ - *last_frame_at_).count();
    if (dt > 1.0f / 60) dt = 1.0f / 60;  // a stall counts as one frame
  }
  last_frame_at_ = now_;
  // The lower bound keeps a frame with the same instant as the last one from giving a fraction of
  // 0.
  dt = std::clamp(dt, 0.001f, 1.0f / 60);
  frame_dt_ = dt;
  // The share of the remaining distance to cover in this frame, from an exponential decay with a
  // time constant of 30 ms. A frame of 1/60 s gives 1 - exp(-0.556), about 0.43. A shorter frame
  // gives a smaller share, so the speed does not depend on the frame rate.
  fraction_ = 1 - std::exp(dt / -0.03f);
  // 9. The benchmark's driven scroll.
  if (const auto step = bench_.drive(now_)) {
    // scrolled_px_ adds up the scrolling of this frame from steps 9 to 11 and goes to the
    // benchmark in after_layout.
    state.scroll_by(step->px);
    scrolled_px_ += step->px;
    if (step->more) request_frame();
  }
  // 10. Smooth scrolling of wheel input.
  if (std::abs(pending_scroll_) > 0.5f) {
    // With 100 px pending and a fraction of 0.43 this scrolls 43 px and leaves 57 for the
    // following frames.
    const float step = list_smooth_step(pending_scroll_, fraction_);
    state.scroll_by(step);
    scrolled_px_ += step;
    pending_scroll_ -= step;
    request_frame();
  } else {
    // A rest of half a pixel or less is dropped, which also ends the chain of requested frames.
    pending_scroll_ = 0;
  }
  // 11. Bringing the focused row into view.
  if (scroll_target_ && state.has_layout()) {
    // The distance is found by trying: reveal jumps to the target, the difference in pixels is
    // read, and the old position is put back before anything is painted. It is measured anew in
    // each frame, so the motion still ends at the right place when row heights change on the way.
    const auto before = state.scroll_top();
    const float from = state.scroll_px();
    state.reveal(*scroll_target_);
    const float distance = state.scroll_px() - from;
    state.scroll_to(before.row, before.offset);
    // Less than half a pixel counts as arrived. With reduced motion the whole distance is covered
    // at once, and in both cases the target is cleared so that later scrolling by the user is not
    // pulled back.
    if (std::abs(distance) < 0.5f || reduced_motion()) {
      if (std::abs(distance) >= 0.5f) {
        state.scroll_by(distance);
        scrolled_px_ += distance;
      }
      scroll_target_.reset();
    } else {
      const float step = list_smooth_step(distance, fraction_);
      state.scroll_by(step);
      scrolled_px_ += step;
      request_frame();
    }
  }
  // 12, 13. The top row after the motion, and a reload deferred until the
  // user came back to the top.
  focus_.top_row = state.scroll_top().row;
  if (visible_ && list_at_top() && deferred_reload_) {
    // Cleared before the reload, so one deferral leads to one reload.
    deferred_reload_ = false;
    core::log::debug(kClipboardList, "deferred list reload consumed at the top");
    list_reset_and_reload();
  }
}

// Records what the next before_layout reads: the geometry, whose frame number marks it as new, and
// the rows without items. The hit map follows from the same layout, so it matches the rows about
// to be painted.
void ClipboardList::after_layout() {
  const ui::VariableListState& state = list_state();
  // The probe: where the rows are in this frame.
  ++geometry_.frame;
  geometry_.scroll_top = state.scroll_top();
  geometry_.rows.clear();
  for (const auto& row : state.laid_out()) {
    // The layout may hold rows above the top one; they are not part of the probe.
    if (row.row < state.scroll_top().row) continue;
    if (row.top >= state.viewport_height() || geometry_.rows.size() >= kGeometryRows) break;
    geometry_.rows.push_back({row.row, row.top, row.height});
  }
  geometry_.viewport_width = state.viewport_width();
  geometry_.viewport_height = state.viewport_height();
  geometry_.scroll_px = state.scroll_px();
  // The largest scroll offset plus one viewport: 900 px of scrolling in a 600 px viewport make
  // 1500 px of content.
  geometry_.content_h = state.max_scroll() + state.viewport_height();
  for (const auto& row : geometry_.rows) {
    // A row whose page has not come is remembered, so that its skeleton height is not sampled.
    if (!pager_.model().rows.contains(row.row)) missing_rows_.insert(row.row);
  }
  record_hit_map();
  show_trace().mark("list layout");
  bench_.laid_out();
  // The benchmark sees the scroll sum and any motion still pending, and a true answer keeps the
  // frames coming.
  if (bench_.record_frame(
          {geometry_, pager_.model(), row_count_, scrolled_px_, motion_pending()})) {
    request_frame();
  }
}

// Renders without a painter, which yields the layout alone. The options are built without images,
// so measuring a row starts no thumbnail request. Anything that changes a card's height must
// therefore not depend on the image fields.
float ClipboardList::measure_row(std::size_t row, float width) {
  const ListItemPtr item = list_model_item_at(pager_.model(), row);
  const RowCardContext context = card_context();
  if (!item) return cards_.render_skeleton(context, width);
  return cards_.render(context, item, card_options(row, *item, false), width).height;
}

// The painter is moved to the row's corner, so cards draw from the origin, and the pointer is
// shifted by the same amount to match.
void ClipboardList::paint_row(QPainter& painter, std::size_t row, const QRectF& bounds) {
  const ListItemPtr item = list_model_item_at(pager_.model(), row);
  const RowCardContext context = card_context();
  // A buffered frame counts the rows it shows as it fingerprints them.
  if (!buffered_frame_) bench_.row_shown(!item);
  painter.save();
  painter.translate(bounds.topLeft());
  if (!item) {
    cards_.render_skeleton(context, static_cast<float>(bounds.width()), &painter);
  } else {
    RowCardOptions options = card_options(row, *item, true);
    if (options.hovered && pointer_) options.pointer = *pointer_ - bounds.topLeft();
    // Read by paintEvent after the rows are painted, to decide whether another frame is needed for
    // the pulse.
    if (options.thumbnail && options.thumbnail->state == ImageState::Loading) {
      loading_thumbnails_ = true;
    }
    cards_.render(context, item, options, static_cast<float>(bounds.width()), &painter);
  }
  painter.restore();
}

namespace {

// Where the insertion line of a reorder goes, in the viewport: between the
// target's row and its neighbour on the side of the insertion, or at the
// target's edge where it has none.
std::optional<float> reorder_line_y(const ui::VariableListState& state, const ListModel& model,
                                    std::string_view target_id, bool after) {
  const std::vector<ui::VariableListState::RowBounds>& rows = state.laid_out();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ListItemPtr item = list_model_item_at(model, rows[i].row);
    if (!item || item->id.view() != target_id) continue;
    const float top = rows[i].top;
    const float bottom = rows[i].top + rows[i].height;
    // A target from 100 to 140 with the next row at 148 puts the line at 144; inserting before it,
    // with the previous row ending at 92, puts it at 96.
    if (after) return i + 1 < rows.size() ? (bottom + rows[i + 1].top) / 2 : bottom;
    return i > 0 ? (rows[i - 1].top + rows[i - 1].height + top) / 2 : top;
  }
  return std::nullopt;
}

}  // namespace

// Runs after the rows are painted, so the line and the ghost lie on top of them. Both are cleared
// from the hit map first, so a drag that has lost its target does not keep the old line on record.
void ClipboardList::paint_reorder_drag(QPainter& painter) {
  hit_map_.ghost.reset();
  hit_map_.indicator.reset();
  if (!drag_.item) return;
  const ui::VariableListState& state = list_state();
  const QPointF body = QRectF(viewport()->geometry()).topLeft();
  const float width = state.viewport_width();
  const RowCardContext context = card_context();
  if (drag_.target_id) {
    if (const auto y =
            reorder_line_y(state, pager_.model(), *drag_.target_id, drag_.insert_after)) {
      const float inset = 8 * scale();
      // The line is two scaled pixels thick and centred on y: at scale 1, y 144 and width 300 it
      // covers 143 to 145 and runs from 8 to 292. A viewport narrower than both insets gives a
      // width of 0, not a negative one.
      const QRectF line(inset, *y - scale(), std::max(0.0F, width - 2 * inset), 2 * scale());
      painter.fillRect(line, context.colors->palette.primary);
      // Painted in the viewport's coordinates but recorded in the widget's, like the rows of the
      // hit map; the ghost is treated the same way below.
      hit_map_.indicator = line.translated(body);
    }
  }
  // The card stays where the pointer holds it, grabbed where it was pressed.
  const QRectF ghost(0, drag_.start.y() - body.y() - drag_.grab_offset, width,
                     drag_.row_bounds.height());
  // The dragged row may have left the model; the drag holds its own item, so the ghost can still
  // be drawn, with row 0 standing in for its number.
  const std::size_t row = list_model_row_of_id(pager_.model(), drag_.dragged_id).value_or(0);
  RowCardOptions options = card_options(row, *drag_.item, true);
  // The options come from the row's real state, so whatever belongs to its place in the list or to
  // the pointer is switched off again.
  options.ghost = true;
  options.dragged = false;
  options.focused = false;
  options.hovered = false;
  options.hover_content = false;
  options.strip = false;
  options.actions.clear();
  options.key_hint.reset();
  painter.save();
  painter.translate(ghost.topLeft());
  cards_.render(context, drag_.item, options, width, &painter);
  painter.restore();
  hit_map_.ghost = ghost.translated(body);
}

namespace {

// A running hash of what a row's pixels depend on.
class Fingerprint {
 public:
  void add(std::uint64_t value) { ui::hash_mix(hash_, value); }
  // Compares by bits, so any change of the value counts, however small.
  void add(double value) { add(std::bit_cast<std::uint64_t>(value)); }
  // An image is identified by its cache key and not by its pixels, which is cheap. The same
  // picture loaded twice has two keys and only costs a repaint.
  void add(const ImageAnswer& image) {
    add(static_cast<std::uint64_t>(image.state));
    add(static_cast<std::uint64_t>(image.image.cacheKey()));
  }
  // The presence goes in before the value, so an empty optional and one that holds 0 give
  // different hashes.
  template <class T>
  void add(const std::optional<T>& value) {
    add(std::uint64_t{value.has_value()});
    if (value) add(*value);
  }
  void add(const QString& text) { add(static_cast<std::uint64_t>(qHash(text))); }
  void add(const QPointF& point) {
    add(point.x());
    add(point.y());
  }
  void add(bool value) { add(std::uint64_t{value}); }
  void add(const CopyFeedback& feedback) {
    add(static_cast<std::uint64_t>(std::hash<std::string>{}(feedback.item_id)));
    add(static_cast<std::uint64_t>(feedback.action));
  }
  // Never answers 0: a hash that happens to be 0 becomes 1.
  [[nodiscard]] std::uint64_t value() const { return hash_ == 0 ? 1 : hash_; }

 private:
  std::uint64_t hash_ = 0xcbf29ce484222325ULL;
};

}  // namespace

// Hashes what all rows share, while row_fingerprint covers one row. Whatever a card reads from its
// context has to be added here, or rows painted earlier would be taken as still right after it
// changed. It also marks the frame as buffered, so that paint_row does not count rows that
// row_fingerprint counts already.
std::uint64_t ClipboardList::frame_fingerprint() {
  buffered_frame_ = true;
  // row_fingerprint identifies items by address. Holding the items of this pass and of the
  // previous one keeps those addresses from being given to new items, which would otherwise pass
  // for unchanged rows.
  fingerprinted_before_ = std::exchange(fingerprinted_, {});
  const RowCardContext context = card_context();
  Fingerprint print;
  // The colours count by the address of the theme, not one by one.
  print.add(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(context.colors)));
  const RowMetrics& m = context.metrics;
  for (const float value : {m.item_gap, m.outer_padding, m.padding_x, m.padding_y, m.header_height,
                            m.header_gap, m.image_height, context.rem, context.drag_opacity}) {
    print.add(static_cast<double>(value));
  }
  print.add(std::uint64_t{m.text_lines});
  print.add(m.seamless);
  print.add(m.header_row);
  print.add(m.joined_rows);
  // The time labels name the day.
  print.add(
      static_cast<std::uint64_t>(context.now_local.tm_year * 1000 + context.now_local.tm_yday));
  print.add(context.reduce_motion);
  print.add(context.snippet_colors);
  print.add(static_cast<double>(context.device_pixel_ratio));
  print.add(static_cast<std::uint64_t>(i18n::current_language()));
  // The pulse is left out on purpose: it moves with every frame and would make every row differ.
  // Rows with a loading thumbnail carry it in a part of their own.
  return print.value();
}

// The options are built as paint_row builds them, images and pointer included, so the hash stands
// for what would be painted. An option that affects the pixels has to be added here too, or the
// row keeps its old look when it changes.
ui::VariableList::RowPrint ClipboardList::row_fingerprint(std::size_t row, const QRectF& bounds) {
  const ListItemPtr item = list_model_item_at(pager_.model(), row);
  Fingerprint print;
  print.add(static_cast<std::uint64_t>(row));
  bench_.row_shown(!item);
  // A skeleton depends on nothing of its own beyond the row number, so the hash ends here; the
  // item's arrival changes it.
  if (!item) return {print.value()};
  fingerprinted_.push_back(item);
  RowCardOptions o = card_options(row, *item, true);
  if (o.hovered && pointer_) o.pointer = *pointer_ - bounds.topLeft();
  // The item counts by address, so a reloaded item in a new object is painted again even if its
  // content is the same.
  print.add(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(item.get())));
  print.add(o.position);
  print.add(o.total);
  for (const bool flag : {o.focused, o.hovered, o.hover_content, o.checked, o.dragged, o.ghost,
                          o.strip, o.checkbox_protected, o.snippet_handler, o.link_handler}) {
    print.add(flag);
  }
  print.add(o.key_hint);
  for (const ItemAction action : o.actions) print.add(static_cast<std::uint64_t>(action));
  print.add(o.copy_feedback);
  print.add(o.checkbox);
  print.add(o.thumbnail);
  print.add(o.icon);
  print.add(static_cast<std::uint64_t>(o.file_count));
  for (const QImage& icon : o.file_icons) print.add(static_cast<std::uint64_t>(icon.cacheKey()));
  print.add(o.pointer);
  const RowCardContext context = card_context();
  RowPrint out{print.value()};
  // The divider follows the highlight of the row above: when the keyboard's
  // place moves, only its band is painted again.
  const auto [band_top, band_height] = row_card_divider_band(context);
  // previous_highlighted is kept out of the row's main hash and turned into 1 or 2 here, next to
  // the top and height of the band it affects.
  out.parts[0] = {std::uint64_t{o.previous_highlighted} + 1, band_top, band_height};
  if (o.thumbnail && o.thumbnail->state == ImageState::Loading) {
    // The placeholder of a loading thumbnail breathes in its box alone.
    loading_thumbnails_ = true;
    if (!reduced_motion()) {
      // A render without a painter, just to learn where the thumbnail box lies.
      const QRectF box =
          cards_.render(context, item, o, static_cast<float>(bounds.width())).thumbnail;
      Fingerprint pulse;
      pulse.add(static_cast<double>(context.pulse));
      // Only the box's band changes with the pulse, so the rest of the card can stay as painted.
      // With reduced motion this part is left unset and the placeholder stands still.
      out.parts[1] = {pulse.value(), static_cast<float>(box.top()),
                      static_cast<float>(box.height())};
    }
  }
  return out;
}

// Without a focused item the keyboard's place is the top row, and the
// quick-paste hints count from it: rows painted ahead see the top row the
// next frame is expected to have.
void ClipboardList::predict_top_row(std::optional<std::size_t> row) {
  // A call with a row has to be followed by one without, which puts the real top row back. Two
  // calls with a row in succession would save the predicted row as the real one.
  if (row) {
    actual_top_row_ = focus_.top_row;
    focus_.top_row = *row;
  } else {
    focus_.top_row = actual_top_row_;
  }
}

// Gathers what all cards of a frame share. The motion instant is the one before_layout stored,
// while the local time for the labels is read from the clock at each call.
RowCardContext ClipboardList::card_context() const {
  RowCardContext context;
  context.colors = &ui::theme_colors();
  context.metrics = row_metrics_;
  context.rem = rem_size_;
  context.now_local = core::presenter::local_time(core::time::now_utc());
  context.reduce_motion = reduced_motion();
  context.snippet_colors = display_.clipboard.display.quick_snippet_colors;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now_.time_since_epoch());
  // Runs from 0 up to 1 every two seconds: 3500 ms leave 1500, which gives 0.75.
  context.pulse = static_cast<float>(ms.count() % 2000) / 2000.0F;
  context.device_pixel_ratio = devicePixelRatioF();
  return context;
}

// Converts a size in unscaled units to device pixels, because the cache is asked for the exact
// size: 20 wide at scale 1 on a display of ratio 2 asks for 40. The minimum of 1 keeps a tiny size
// from asking for an empty image.
ImageAnswer ClipboardList::card_image(const std::string& path, float width, float height) {
  const float px = scale() * static_cast<float>(devicePixelRatioF());
  return thumbnail_cache_->get(ImageKey{
      path, std::nullopt, static_cast<std::uint32_t>(std::max(1L, std::lround(width * px))),
      static_cast<std::uint32_t>(std::max(1L, std::lround(height * px))), true});
}

// The one place where a row's state becomes card options, shared by measuring, painting,
// fingerprinting and the layout query, so that they agree. The images flag guards the part that
// may start loads.
RowCardOptions ClipboardList::card_options(std::size_t row, const ListItem& item, bool images) {
  const auto& content = display_.clipboard.content;
  const bool selecting = selection_.active;
  // Also applied to the row above, whose highlight decides how the divider between the two is
  // drawn.
  auto highlighted = [&](std::size_t r, const ListItem& it) {
    return list_is_focused(focus_, r, it.id.view()) ||
           (hovered_id_ && *hovered_id_ == it.id.view()) ||
           (selecting && selection_.checked.contains(it.id.str()));
  };
  RowCardOptions o;
  o.position = row + 1;
  o.total = pager_.model().total;
  o.focused = list_is_focused(focus_, row, item.id.view());
  o.hovered = hovered_id_ && *hovered_id_ == item.id.view();
  o.hover_content = o.hovered && content.show_original_preview;
  o.checked = selecting && selection_.checked.contains(item.id.str());
  o.dragged = drag_.dragging() && drag_.dragged_id == item.id.view();
  if (row > 0) {
    if (auto above = list_model_item_at(pager_.model(), row - 1)) {
      o.previous_highlighted = highlighted(row - 1, *above);
    }
  }
  // Ten rows from the top row on get a digit: with the top row at 20, row 20 shows 1, row 28 shows
  // 9 and row 29 shows 0. While selecting there are no hints.
  if (quick_paste_hints_ && !selecting && row >= focus_.top_row && row <= focus_.top_row + 9) {
    o.key_hint = QString::number((row - focus_.top_row + 1) % 10);
  }
  const bool deletable = list_item_is_deletable(item.is_favorite, item.is_pinned);
  // Selecting and hovering exclude each other here: the action strip is not offered while
  // checkboxes are shown.
  if (selecting) {
    o.checkbox = o.checked;
    o.checkbox_protected = !deletable;
  } else if (o.hovered) {
    o.strip = true;
    std::span<const ItemAction> rest = content.item_actions;
    // Each call has to take the returned action off the front of the remaining span, or the loop
    // would not end.
    while (auto action = quick_action_next_visible(rest, item, deletable)) {
      o.actions.push_back(*action);
    }
  }
  o.copy_feedback = copy_feedback_;
  o.snippet_handler = !selecting && !row_snippets(item).empty();
  o.link_handler = quick_paste_hints_ && !selecting;
  o.file_count = display_.clipboard.display.file_max_count;
  if (!images) return o;
  if (const auto source = row_thumbnail_source(item, row_metrics_.image_height)) {
    // An image item may still need its thumbnail made by the source, so it goes through
    // list_row_thumbnail; for other kinds the path goes straight to the cache.
    if (item.kind == ClipboardKind::Image) {
      const float px = scale() * static_cast<float>(devicePixelRatioF());
      o.thumbnail = list_row_thumbnail(
          item, QSize(std::max(1, static_cast<int>(std::lround(source->width * px))),
                      std::max(1, static_cast<int>(std::lround(source->height * px)))));
    } else {
      o.thumbnail = card_image(source->path, source->width, source->height);
    }
  }
  if (item.source_app_id && item.source_app_icon_path) {
    const float size = row_metrics_.header_row ? 14 : 16;
    o.icon = card_image(item.source_app_icon_path->str(), size, size);
  }
  for (const FileRow& entry : list_item_entries(item)) {
    if (o.file_icons.size() >= o.file_count) break;
    QImage icon;
    if (entry.icon_path) {
      ImageAnswer answer = card_image(entry.icon_path->str(), 20, 20);
      // An icon that is missing or not ready yet is added as a null image, so that icons and file
      // entries keep the same index.
      if (answer.state == ImageState::Ready) icon = std::move(answer.image);
    }
    o.file_icons.push_back(std::move(icon));
  }
  return o;
}

// Repeats the render of a row without painting, to tell where its parts are. Answers nothing for a
// row that is not laid out or has no item yet. Rows start at the viewport's left edge, so only the
// vertical offset is taken from the pointer.
std::optional<RowCardLayout> ClipboardList::row_card_layout(std::size_t row) {
  const auto bounds = list_state().bounds(row);
  const ListItemPtr item = list_model_item_at(pager_.model(), row);
  if (!bounds || !item) return std::nullopt;
  RowCardOptions options = card_options(row, *item, false);
  if (options.hovered && pointer_) options.pointer = *pointer_ - QPointF(0, bounds->top);
  return cards_.render(card_context(), item, options, list_state().viewport_width());
}

// A row owns its top edge but not its bottom one: between rows at 0 to 40 and 40 to 80, a point at
// y 40 belongs to the second.
std::optional<std::size_t> ClipboardList::row_at(QPointF point) const {
  for (const auto& row : list_state().laid_out()) {
    if (point.y() >= row.top && point.y() < row.top + row.height) return row.row;
  }
  return std::nullopt;
}

void ClipboardList::set_copy_feedback(std::optional<CopyFeedback> feedback) {
  // The feedback is part of every row's fingerprint, so setting or clearing it changes the hash of
  // the rows.
  copy_feedback_ = std::move(feedback);
  viewport()->update();
}

void ClipboardList::set_quick_paste_hints(bool shown) {
  if (quick_paste_hints_ == shown) return;
  quick_paste_hints_ = shown;
  viewport()->update();
}

QString ClipboardList::row_accessible_label(std::size_t row) const {
  const ListItemPtr item = list_model_item_at(pager_.model(), row);
  if (!item) return ui::integration().text("clipboard:accessibility.loading");
  return row_card_accessible_label(*item, core::presenter::local_time(core::time::now_utc()));
}

// Answers at once and never waits: a ready path goes to the cache, otherwise a request is started
// and Loading is answered. Its answer repaints the viewport, and that paint comes back here and
// finds the new state.
ImageAnswer ClipboardList::list_row_thumbnail(const ListItem& item, QSize box) {
  auto ask = [&](const std::string& path) {
    return thumbnail_cache_->get(ImageKey{path, std::nullopt,
                                          static_cast<std::uint32_t>(box.width()),
                                          static_cast<std::uint32_t>(box.height()), true});
  };
  if (item.image_thumbnail_path) return ask(item.image_thumbnail_path->str());
  // Requests are keyed by content and not by item id, so items with the same content share one,
  // whatever box size they ask for.
  const std::string name = item.content.str();
  auto it = thumbnail_requests_.find(name);
  if (it != thumbnail_requests_.end()) {
    switch (it->second.state) {
      case ThumbnailRequest::State::Loading:
        // A request is already under way, so repainting while it runs does not start another.
        return {ImageState::Loading, {}};
      case ThumbnailRequest::State::Ready:
        return ask(it->second.path);
      case ThumbnailRequest::State::Failed:
        // A failure may pass (the file was still being written, a disk was
        // busy): ask the source again after a while.
        if (now_ - it->second.failed_at < kThumbnailRetry) return {ImageState::Failed, {}};
        // Leaves the switch after the waiting time, so that the code below starts a new request.
        break;
    }
  }
  // Set before the task starts: it replaces an old failure, and coming later it could overwrite an
  // answer already given.
  thumbnail_requests_[name] = ThumbnailRequest{};
  list_detail::drop_finished(tasks_);
  tasks_.push_back(source_->ensure_thumbnail(item.content)
                       .start(this, [this, name](Result<std::filesystem::path> path) {
                         // The entry is looked up again by the captured name, since the map may
                         // have changed while the task ran and a reference from before could
                         // dangle.
                         ThumbnailRequest& request = thumbnail_requests_[name];
                         if (path) {
                           request = {ThumbnailRequest::State::Ready, path->string(), {}};
                         } else {
                           // The core logs a thumbnail that cannot be made
                           // once and answers the same failure from then on.
                           core::log::debug(kClipboardList, "thumbnail for {} is unavailable: {}",
                                            name, path.error().full());
                           // The time of the failure starts the waiting time before the next try.
                           request = {ThumbnailRequest::State::Failed, {}, ui::integration().now()};
                         }
                         viewport()->update();
                       }));
  return {ImageState::Loading, {}};
}

// Takes one of three ways: the last frame again while a query is pending, a message for an empty
// list, or the rows through the base class, which calls the fingerprint and paint hooks above. The
// first way returns before the statistics and the signal, so these count real frames only.
void ClipboardList::paintEvent(QPaintEvent* event) {
  show_trace().mark("to list paint");
  // Keeps the old rows on screen instead of a blank list until the new answer comes. Without a
  // last frame to repeat, painting goes on normally.
  if (query_pending_) {
    QPainter painter(viewport());
    // Not a frame of its own: the last one again.
    if (paint_last_frame(painter)) return;
  }
  if (pager_.model().loaded && pager_.model().total == 0) {
    // The base paintEvent is not called on this path, so the frame is run here.
    run_frame();
    QPainter painter(viewport());
    // A failed first page is not an empty history.
    const QString text = load_failed_ ? ui::integration().text("clipboard:list.loadFailed")
                                      : empty_state_text(query_, groups_);
    const bool searching =
        !query_.keyword.empty() || query_.category || !search_filters_is_empty(query_.search);
    paint_empty_state(painter, viewport()->rect(), text, searching);
    // The message has covered the rows, so what is remembered of them no longer matches the
    // screen.
    forget_painted_rows();
  } else {
    // Both flags are set by the row hooks during the base call, so they have to be cleared before
    // it.
    loading_thumbnails_ = false;
    buffered_frame_ = false;
    ui::VariableList::paintEvent(event);
    if (drag_.dragging()) {
      QPainter painter(viewport());
      paint_reorder_drag(painter);
    }
    // A loading thumbnail pulses: keep the frames coming while one is seen.
    if (loading_thumbnails_ && !reduced_motion()) request_frame();
  }
  const FrameStats stats = bench_.painted();
  show_trace().finish("list rows");
  bench_.report(stats);
  Q_EMIT frame_painted();
}

}  // namespace sv::app::clipboard
