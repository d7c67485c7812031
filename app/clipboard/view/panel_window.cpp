/*
 * Places, shows, hides and resizes a top-level panel that can take keys without being the
 * foreground window. A show runs from the saved geometry through compute_placement and
 * panel_placement to the native place, then the native show, then key capture. Hiding undoes this
 * in an order that matters, because the editing state, the key capture and the window rectangle
 * each have to be read or released before the window goes away. Between the two, begin_editing can
 * make the panel the foreground window and restore_foreground gives that up again. The members
 * share the capture wish and target, the last known geometry, and a token that lives as long as
 * one show.
 */
#include "app/clipboard/view/panel_window.h"

#include <fmt/format.h>

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

#include "app/commands/show_trace.h"
#include "app/probe/probe_log.h"
#include "core/settings/key_chord.h"
#include "os/keyboard.h"
#include "core/log/log.h"

namespace sv::app::panel {
namespace {

using core::settings::WindowPosition;

// Sizes in logical units, before text scale and monitor dpi are applied. The defaults count when
// no geometry is known; the minimums bound a saved size and are also handed to the native window.
constexpr double kNarrowWidth = 360;
constexpr double kWideWidth = 720;
constexpr double kDefaultHeight = 600;
constexpr double kNarrowMinWidth = 280;
constexpr double kWideMinWidth = 560;
constexpr double kMinHeight = 400;

// The right and bottom edges are outside, so a point on the border between two adjoining monitors
// belongs to just one of them.
bool contains(const os::Rect& rect, std::int32_t x, std::int32_t y) {
  return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
}

// Squared distance to the nearest pixel inside the rectangle, 0 when the point is inside. The +1
// follows from the exclusive right and bottom edges: for [0,0,100,100], the point (100,50) gives 1
// and (-3,104) gives 3*3 + 5*5 = 34. The 64-bit type keeps the squares from overflowing on far-off
// points.
std::int64_t distance_to(const os::Rect& rect, std::int32_t x, std::int32_t y) {
  const std::int64_t dx =
      x < rect.left ? rect.left - x : (x >= rect.right ? x - rect.right + 1 : 0);
  const std::int64_t dy =
      y < rect.top ? rect.top - y : (y >= rect.bottom ? y - rect.bottom + 1 : 0);
  return dx * dx + dy * dy;
}

// The bracketed form serves both the log lines and the probe fields, where it reads as a JSON
// array.
std::string rect_text(const os::Rect& rect) {
  return fmt::format("[{},{},{},{}]", rect.left, rect.top, rect.right, rect.bottom);
}

// Centres on the cursor monitor's work area, whatever monitor a saved place was on. A 360 by 600
// panel in a work area of [0,0,1920,1040] lands at [780,220,1140,820].
PanelPlacement centred(const PlacementInput& input) {
  const os::MonitorInfo& monitor = input.cursor_monitor;
  auto [width, height] = panel_size(input.text_scale, input.wide, input.geometry, monitor.dpi);
  // A panel larger than the work area shrinks to it, and the lower bound of 1 keeps the rectangle
  // from being empty even if the work area is.
  width = std::max(1, std::min(width, monitor.work.width()));
  height = std::max(1, std::min(height, monitor.work.height()));
  const std::int32_t left = monitor.work.left + (monitor.work.width() - width) / 2;
  const std::int32_t top = monitor.work.top + (monitor.work.height() - height) / 2;
  return {{left, top, left + width, top + height}, monitor.dpi};
}

// Every repaint of a top-level widget's children goes through one update
// request of the window, which paints them all and flushes the window once.
class PanelFrameCounter final : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::UpdateRequest) {
      panel_frame_counter.fetch_add(1, std::memory_order_relaxed);
    }
    // The base filter returns false, so the window still receives the update request and paints;
    // returning true here would stop the repaint.
    return QObject::eventFilter(watched, event);
  }
};

// Places the shown window again when it is not where the show put it.
void place_again_if_moved(PanelNativeOps& ops, const os::Rect& placed,
                          const PanelPlacement& target) {
  auto actual = ops.window_rect();
  if (!actual) {
    core::log::warn(kNativeTarget, "panel rect is unreadable after show: {}",
                    actual.error().full());
  } else if (*actual != placed) {
    core::log::error(kNativeTarget, "panel rect {} differs from the target {}; placing it again",
                     rect_text(*actual), rect_text(placed));
    if (auto again = ops.place(target.client, target.dpi); !again) {
      core::log::error(kNativeTarget, "panel could not be placed again: {}", again.error().full());
    }
  }
}

}  // namespace

// The window owns the filter as its child, so both go together. Call this once per window: a
// second filter would count each frame twice.
void count_panel_frames(QWidget& window) {
  window.installEventFilter(new PanelFrameCounter(&window));
}

std::pair<std::int32_t, std::int32_t> panel_size(double text_scale, bool wide,
                                                 const std::optional<WindowGeometry>& geometry,
                                                 std::uint32_t dpi) {
  double width = (wide ? kWideWidth : kNarrowWidth) * text_scale;
  double height = kDefaultHeight * text_scale;
  if (geometry) {
    width = std::max(geometry->width, (wide ? kWideMinWidth : kNarrowMinWidth) * text_scale);
    height = std::max(geometry->height, kMinHeight * text_scale);
  }
  return os::logical_to_physical_size(width, height, static_cast<double>(dpi) / 96.0);
}

PanelPlacement panel_placement(const PlacementInput& input) {
  const os::MonitorInfo& monitor = input.cursor_monitor;
  switch (input.position) {
    case WindowPosition::FollowCursor: {
      const auto [width, height] =
          panel_size(input.text_scale, input.wide, input.geometry, monitor.dpi);
      return {os::fit_rect_into_area(input.anchor_x, input.anchor_y, monitor.work, width, height),
              monitor.dpi};
    }
    case WindowPosition::Remember: {
      // Leaving the switch here, or below when no monitor contains the saved corner, falls back to
      // centring on the cursor monitor.
      if (!input.geometry || !input.frame) break;
      const WindowGeometry& saved = *input.geometry;
      // The saved position is logical at the scale it was saved with, so that same scale turns it
      // back into pixels: 100 at 1.5 gives 150. The dpi of the monitor found below is used for the
      // size only.
      const std::int32_t x = os::saturate_round(saved.x * saved.scale);
      const std::int32_t y = os::saturate_round(saved.y * saved.scale);
      const auto on =
          std::find_if(input.monitors.begin(), input.monitors.end(),
                       [&](const os::MonitorInfo& m) { return contains(m.monitor, x, y); });
      if (on == input.monitors.end()) break;
      const auto [width, height] =
          panel_size(input.text_scale, input.wide, input.geometry, on->dpi);
      // The saved corner is that of the outer window, but the placement describes the client area,
      // so the frame's left and top are added. Without them the panel would shift by the frame at
      // each hide and show.
      return {os::fit_rect_into_area(x + input.frame->left, y + input.frame->top, on->work, width,
                                     height),
              on->dpi};
    }
    case WindowPosition::Center:
      break;
  }
  return centred(input);
}

NativePanel::NativePanel(PanelServices services, double text_scale, bool wide)
    : services_(std::move(services)), text_scale_(text_scale), wide_(wide) {}

// The sizes go out unscaled with the text scale beside them, so a change of either layout or text
// scale has to be followed by another set_minimum.
os::PanelMinimum NativePanel::minimum() const {
  return {wide_ ? kWideMinWidth : kNarrowMinWidth, kMinHeight, text_scale_};
}

void NativePanel::setup() {
  if (auto installed = services_.ops->install(minimum()); !installed) {
    core::log::error(kNativeTarget, "panel native setup failed: {}", installed.error().full());
  } else {
    services_.ops->set_drag_start([] { send_panel_command(command::DismissPopup{}); });
  }
  // The keys the panel's key hook takes while the panel shows.
  std::string hook_keys;
  if (const auto keys = os::hook_keys_current()) {
    for (const core::settings::KeyChord& chord : *keys) {
      if (!hook_keys.empty()) hook_keys += ',';
      hook_keys +=
          fmt::format(R"("{}{}{}")", chord.control() ? "ctrl-" : "", chord.shift() ? "shift-" : "",
                      core::settings::key_stroke_name(chord.key));
    }
  }
  probe::probe_log_event("ready", R"(,"hook_keystrokes":[)" + hook_keys + "]" + state_text());
}

bool NativePanel::is_visible() { return services_.ops->visible(); }

void NativePanel::emit_event(PanelEvent event) {
  if (services_.events != nullptr) services_.events->emit_event(event);
}

// Records the wish for capture before trying, so it outlasts a failed start and a later
// set_input_capture or the end of editing can try again. The target is the window whose foreground
// state keeps the capture valid.
void NativePanel::start_capture(std::uint64_t target) {
  capture_wanted_ = true;
  if (services_.keyboard == nullptr) return;
  if (auto started = services_.keyboard->hook_start(services_.ops->handle(), target); !started) {
    core::log::error(kNativeTarget, "keyboard hook is unavailable: {}", started.error().full());
    hook_held_ = false;
    capture_target_.reset();
    return;
  }
  hook_held_ = true;
  capture_target_ = target;
}

// Can be called repeatedly, as the hook is stopped only while held. It leaves capture_wanted_
// alone; set_hidden is what clears the wish.
void NativePanel::stop_capture() {
  if (services_.keyboard != nullptr && hook_held_) services_.keyboard->hook_stop();
  hook_held_ = false;
  capture_target_.reset();
}

// Clears the target but keeps hook_held_, so capture_active reports false while a later
// stop_capture still knows there is a hook to stop.
void NativePanel::release_keys() {
  if (services_.keyboard != nullptr && hook_held_) services_.keyboard->hook_release_keys();
  capture_target_.reset();
}

// This query has a side effect: once the foreground is neither the target nor the panel itself, it
// stops the capture and returns false.
bool NativePanel::capture_active() {
  if (!capture_target_) return false;
  const std::uint64_t front = services_.ops->foreground();
  if (front != *capture_target_ && front != services_.ops->handle()) stop_capture();
  return capture_target_.has_value();
}

std::optional<PanelPlacement> NativePanel::compute_placement(
    const std::optional<WindowGeometry>& geometry, WindowPosition position) {
  const std::vector<os::MonitorInfo> monitors = services_.ops->monitors();
  PlacementInput input{.position = position,
                       .geometry = geometry,
                       .text_scale = text_scale_,
                       .wide = wide_,
                       .monitors = monitors};
  auto cursor = services_.ops->cursor();
  const os::MonitorInfo* nearest = nullptr;
  if (cursor) {
    for (const auto& monitor : monitors) {
      // The strict comparison keeps the earlier monitor on a tie. A cursor inside a monitor has
      // distance 0, and one in a gap between monitors still finds the closest.
      if (nearest == nullptr || distance_to(monitor.monitor, cursor->first, cursor->second) <
                                    distance_to(nearest->monitor, cursor->first, cursor->second)) {
        nearest = &monitor;
      }
    }
  }
  if (nearest != nullptr) {
    input.cursor_monitor = *nearest;
    input.anchor_x = cursor->first;
    input.anchor_y = cursor->second;
  } else if (!monitors.empty()) {
    core::log::warn(kNativeTarget, "cursor monitor unavailable ({}); using the primary monitor",
                    cursor ? std::string("no monitor near the cursor") : cursor.error().full());
    input.cursor_monitor = monitors.front();
    std::tie(input.anchor_x, input.anchor_y) = os::work_area_centre(monitors.front().work);
  } else {
    core::log::error(kNativeTarget, "panel placement failed, showing in place: {}",
                     "no monitor to show the panel on");
    // With no placement, show still goes on and the window appears where it already is.
    return std::nullopt;
  }
  // Only a remembered place needs the frame; reading the rectangles waits
  // on the window system.
  if (position == WindowPosition::Remember) {
    auto window = services_.ops->window_rect();
    auto client = services_.ops->client_rect();
    if (window && client) input.frame = os::frame_sizes(*window, *client);
  }
  return panel_placement(input);
}

void NativePanel::show(const PanelTrigger& trigger) {
  if (services_.rendering_healthy && !services_.rendering_healthy()) return;
  clipboard::ShowTrace& trace = clipboard::show_trace();
  trace.begin(trigger.ticks);
  // A new token expires the weak references held by an earlier show, so its late callbacks no
  // longer touch the panel.
  show_ = std::make_shared<const int>(0);
  auto [saved, position] = services_.geometry.load
                               ? services_.geometry.load()
                               : std::pair<std::optional<WindowGeometry>, WindowPosition>{
                                     std::nullopt, WindowPosition::FollowCursor};
  // The geometry kept in memory wins over the stored one, which therefore matters only until the
  // first hide or layout change has set remembered_.
  const std::optional<WindowGeometry> geometry = remembered_ ? remembered_ : saved;
  trace.mark("saved place");
  const std::optional<PanelPlacement> target = compute_placement(geometry, position);
  trace.mark("placement");
  std::optional<os::Rect> placed;
  if (target) {
    if (auto outer = services_.ops->place(target->client, target->dpi)) {
      placed = *outer;
    } else {
      core::log::error(kNativeTarget, "panel placement failed, showing in place: {}",
                       outer.error().full());
    }
  }
  trace.mark("place");
  // Read before the native show. If the panel itself is in front while visible, the window noted
  // earlier is kept; a hidden panel with no other window in front forgets it.
  if (const std::uint64_t front = services_.ops->foreground();
      front != 0 && front != services_.ops->handle()) {
    opened_over_ = front;
  } else if (!services_.ops->visible()) {
    opened_over_.reset();
  }
  trace.mark("foreground");
  emit_event(PanelEvent::Shown);
  const std::int64_t trigger_ticks = trigger.ticks;
  // Copied because the first-frame callback can run after the caller's trigger is gone.
  const std::string source(trigger_source_name(trigger.source));
  // When the native show started and returned.
  auto shown_at = std::make_shared<std::pair<std::int64_t, std::int64_t>>(0, 0);
  // The window manager may still move the window while it maps it; the
  // check waits for the mapping, so it runs once the first frame is up and
  // only while this show lasts.
  std::function<void()> check_place;
  if (placed && target) {
    check_place = [ops = services_.ops, show = std::weak_ptr<const int>(show_), placed = *placed,
                   target = *target] {
      // Captures the show token rather than this object. Hiding or showing again expires it, so
      // the window is not pulled back to the target of a show that is over.
      QTimer::singleShot(0, [ops, show, placed, target] {
        if (show.expired() || !ops->visible()) return;
        place_again_if_moved(*ops, placed, target);
      });
    };
  }
  // The window's state as the first frame finds it, the show done; this
  // panel is there for as long as the show lasts.
  auto shown_state = [this, show = std::weak_ptr<const int>(show_), target] {
    return show.expired() ? std::string() : state_text(target);
  };
  auto prepared = services_.ops->prepare_first_frame([shown_at, trigger_ticks, source, shown_state,
                                                      check_place](std::int64_t frame) {
    const auto [started, returned] = *shown_at;
    // Counts up to the later of the two moments: if the first frame comes 5 ms after the trigger
    // and the native show returns after 8 ms, the latency is 8 ms and the frame counts as inside
    // the show.
    const double latency_ms =
        static_cast<double>(std::max(returned, frame) - trigger_ticks) * 1000.0 / kTicksPerSecond;
    const bool inside = frame <= returned;
    core::log::debug(kPanelTarget,
                     "panel shown by {} in {:.1f} ms (first frame {} the native show)", source,
                     latency_ms, inside ? "inside" : "after");
    probe::probe_log_event(
        "shown",
        fmt::format(R"(,"source":"{}","trigger_ticks":{},"show_started":{},"show_returned":{},)"
                    R"("rendered":{},"frame":{},"latency_ms":{:.3f},)"
                    R"("frame_inside_show":{}{})",
                    source, trigger_ticks, started, returned, frame, frame, latency_ms, inside,
                    shown_state()));
    if (check_place) check_place();
  });
  // A failure here is logged and the panel is shown all the same.
  if (!prepared) {
    core::log::error(kNativeTarget, "panel could not prepare its first frame: {}",
                     prepared.error().full());
  }
  shown_at->first = ticks_now();
  services_.ops->show_no_activate();
  if (services_.visibility_changed) services_.visibility_changed(true);
  shown_at->second = ticks_now();
  trace.mark("map request");
  // Runs after the show, which does not activate the panel, so the foreground is normally still
  // the window the user was working in, and that becomes the capture target.
  if (!services_.list_selftest) start_capture(services_.ops->foreground());
  trace.mark("key capture");
}

void NativePanel::raise() {
  if (auto raised = services_.ops->raise(); !raised) {
    core::log::warn(kNativeTarget, "panel could not be raised: {}", raised.error().full());
  }
}

// Takes the position from the outer window and the size from the client area, matching what
// panel_placement and panel_size expect back. At 144 dpi, a window at left 300 with a client width
// of 540 is saved as x 200, width 360, scale 1.5.
std::optional<WindowGeometry> NativePanel::window_geometry() {
  auto window = services_.ops->window_rect();
  auto client = services_.ops->client_rect();
  if (!window || !client) return std::nullopt;
  const double scale = static_cast<double>(services_.ops->window_dpi()) / 96.0;
  return WindowGeometry{window->left / scale, window->top / scale, client->width() / scale,
                        client->height() / scale, scale};
}

void NativePanel::set_hidden(const PanelTrigger& trigger) {
  // Comes first so that callbacks still waiting for this show find it over.
  show_.reset();
  const bool was_editing = editing_;
  // Has to precede stop_capture: while the panel is visible and capture is wanted, ending the
  // editing starts the capture again, and the next call then stops it. Passing false leaves the
  // foreground where it is.
  restore_foreground(false);
  stop_capture();
  capture_wanted_ = false;
  // Measured before the window is hidden. An unreadable rectangle keeps the previous remembered_
  // and saves nothing.
  const std::optional<WindowGeometry> geometry = window_geometry();
  if (geometry) remembered_ = geometry;
  services_.ops->hide_release_capture();
  if (services_.visibility_changed) services_.visibility_changed(false);
  if (geometry && services_.geometry.save) services_.geometry.save(*geometry);
  services_.ops->pointer_left();
  if (was_editing) emit_event(PanelEvent::EditingEnded);
  emit_event(PanelEvent::Hidden);
  if (was_editing) probe::probe_log_event("editing_ended", state_text());
  probe::probe_log_event(
      "hidden", fmt::format(R"(,"source":"{}","trigger_ticks":{}{})",
                            trigger_source_name(trigger.source), trigger.ticks, state_text()));
}

void NativePanel::begin_editing(EditingMode mode) {
  // A repeated request changes nothing and only announces the running editing again.
  if (editing_) {
    emit_event(PanelEvent::EditingStarted);
    return;
  }
  const auto started = std::chrono::steady_clock::now();
  // Read before the panel takes the foreground; afterwards it would name the panel and there would
  // be nothing to return to.
  const std::uint64_t front = services_.ops->foreground();
  std::optional<std::string> error;
  bool alt_swallowed = false;
  if (!services_.ops->visible()) {
    error = "the panel is hidden";
  } else {
    // From now on the panel receives its keys directly; the hook stays for
    // the marked Alt.
    release_keys();
    services_.ops->set_no_activate(false);
    // Brings back the non-activating style and the capture for the earlier foreground window, so a
    // refused attempt leaves the panel usable as before.
    const auto undo = [&] {
      services_.ops->set_no_activate(true);
      if (capture_wanted_) start_capture(front);
    };
    if (mode == EditingMode::Keyboard) {
      alt_swallowed = services_.ops->marked_alt_tap();
      if (!alt_swallowed) {
        undo();
        error = "the keyboard hook did not confirm the marked Alt";
      }
    }
    // Skipped once an error is set, so undo runs at most once per attempt.
    if (!error && !services_.ops->set_foreground_confirmed(services_.ops->handle())) {
      undo();
      error = fmt::format(
          "the window manager refused to make the panel the foreground window (foreground is "
          "0x{:x})",
          services_.ops->foreground());
    }
  }
  const double elapsed_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  if (!error) {
    editing_ = true;
    // Zero or the panel's own handle means there is no window to give the foreground back to.
    previous_foreground_ =
        front == services_.ops->handle() || front == 0 ? std::nullopt : std::optional(front);
    core::log::debug(kNativeTarget, "editing started by {} in {:.1f} ms (marked Alt swallowed: {})",
                     editing_mode_name(mode), elapsed_ms, alt_swallowed);
    emit_event(PanelEvent::EditingStarted);
  } else {
    core::log::warn(kNativeTarget, "editing refused ({}): {}", editing_mode_name(mode), *error);
    emit_event(PanelEvent::EditingRefused);
  }
  probe::probe_log_event(
      "editing", fmt::format(R"(,"trigger":"{}","entered":{},"error":{},"previous_foreground":{},)"
                             R"("marked_alt_swallowed":{},"elapsed_ms":{:.3f}{})",
                             editing_mode_name(mode), !error,
                             error ? fmt::format("\"{}\"", *error) : std::string("null"),
                             previous_foreground_ ? *previous_foreground_ : 0, alt_swallowed,
                             elapsed_ms, state_text()));
}

// Does nothing unless editing. The flag restore decides whether the foreground is handed back; the
// style, the editing state and the capture are reset either way.
void NativePanel::restore_foreground(bool restore) {
  if (!editing_) return;
  editing_ = false;
  services_.ops->set_no_activate(true);
  const std::optional<std::uint64_t> previous = std::exchange(previous_foreground_, std::nullopt);
  // The foreground is returned only while the panel still holds it, so a user who has already
  // switched to another window is not pulled away, and only if the earlier window still exists.
  if (restore && previous && services_.ops->foreground() == services_.ops->handle() &&
      services_.ops->is_window(*previous)) {
    if (!services_.ops->set_foreground_confirmed(*previous)) {
      core::log::debug(kNativeTarget,
                       "the window manager refused to give the foreground back to 0x{:x}",
                       *previous);
    }
  }
  // Key capture resumes for the window that had the foreground.
  if (capture_wanted_ && services_.ops->visible() && previous) start_capture(*previous);
}

void NativePanel::end_editing() {
  const bool was_editing = editing_;
  restore_foreground(true);
  // Sent even when no editing was running, whereas the probe line below is written only for a real
  // end.
  emit_event(PanelEvent::EditingEnded);
  if (was_editing) probe::probe_log_event("editing_ended", state_text());
}

void NativePanel::set_text_scale(double scale) {
  text_scale_ = scale;
  services_.ops->set_minimum(minimum());
}

// Shifts the width by the difference of the two defaults, so extra width chosen by the user
// survives the switch. At text scale 1, a narrow 400 becomes wide 760 and returns to 400; a wide
// 560 would become 200 and is raised to the minimum of 280.
void NativePanel::set_layout(bool wide) {
  if (wide == wide_) return;
  const double old_default = wide_ ? kWideWidth : kNarrowWidth;
  wide_ = wide;
  services_.ops->set_minimum(minimum());
  const bool visible = services_.ops->visible();
  // Prefers the live window, then the remembered geometry, then the stored one. If none exists
  // there is nothing to adjust, as panel_size picks the default for the new layout at the next
  // show.
  std::optional<WindowGeometry> geometry = visible ? window_geometry() : std::nullopt;
  if (!geometry) geometry = remembered_;
  if (!geometry && services_.geometry.load) geometry = services_.geometry.load().first;
  if (!geometry) return;
  const double new_default = wide ? kWideWidth : kNarrowWidth;
  const double new_minimum = wide ? kWideMinWidth : kNarrowMinWidth;
  geometry->width = std::max(geometry->width + (new_default - old_default) * text_scale_,
                             new_minimum * text_scale_);
  remembered_ = geometry;
  if (visible) {
    auto window = services_.ops->window_rect();
    auto client = services_.ops->client_rect();
    const auto monitors = services_.ops->monitors();
    std::optional<os::Rect> work;
    if (window) {
      for (const auto& monitor : monitors) {
        // The window's top left corner decides the monitor; if it lies on none of them, the first
        // in the list is used.
        if (contains(monitor.monitor, window->left, window->top)) work = monitor.work;
      }
      if (!work && !monitors.empty()) work = monitors.front().work;
    }
    if (!window || !client || !work) {
      core::log::warn(
          kNativeTarget, "panel layout size could not be applied: {}",
          !work ? "the panel monitor has no work area" : "the panel rect is unreadable");
    } else {
      const std::uint32_t dpi = services_.ops->window_dpi();
      const auto [width, height] = os::logical_to_physical_size(geometry->width, geometry->height,
                                                                static_cast<double>(dpi) / 96.0);
      // Keeps the client's top left corner as the anchor, so the panel grows to the right unless
      // the work area forces it to move.
      const os::Rect fitted =
          os::fit_rect_into_area(client->left, client->top, *work, width, height);
      if (auto placed = services_.ops->place(fitted, dpi); !placed) {
        core::log::warn(kNativeTarget, "panel layout size could not be applied: {}",
                        placed.error().full());
      } else if (auto now = window_geometry()) {
        // Fitting may have changed the position or size, so what the window really got replaces
        // the computed geometry before it is saved.
        remembered_ = now;
      }
    }
  }
  if (services_.geometry.save && remembered_) services_.geometry.save(*remembered_);
}

void NativePanel::apply_material(const command::SetMaterial& material) {
  // Any effective material other than "default" makes the window transparent.
  services_.ops->set_transparent(material.effective != "default");
}

void NativePanel::set_input_capture(bool on) {
  if (!on) {
    stop_capture();
    return;
  }
  // Resumes only if a show asked for capture. After set_hidden the wish is gone, so switching
  // capture on does nothing for a hidden panel.
  if (capture_wanted_) start_capture(services_.ops->foreground());
}

// Returns JSON fields with a leading comma, to be appended to other fields; an empty result
// therefore still leaves a valid line. Rectangles that can't be read are left out.
std::string NativePanel::state_text(const std::optional<PanelPlacement>& target) {
  // Its reads wait on the window system: none for a line nobody reads.
  if (!probe::probe_log_open()) return {};
  PanelNativeOps& ops = *services_.ops;
  std::string text = fmt::format(
      R"(,"hwnd":{},"visible":{},"foreground":{},"editing":{},"non_activating":{},"dpi":{},)"
      R"("text_scale":{})",
      ops.handle(), ops.visible(), ops.foreground(), editing_, ops.no_activate(), ops.window_dpi(),
      text_scale_);
  if (auto window = ops.window_rect()) text += R"(,"window_rect":)" + rect_text(*window);
  if (auto client = ops.client_rect()) text += R"(,"client_rect":)" + rect_text(*client);
  if (target) {
    text += fmt::format(R"(,"target_client":{},"target_dpi":{})", rect_text(target->client),
                        target->dpi);
  }
  return text;
}

}  // namespace sv::app::panel
