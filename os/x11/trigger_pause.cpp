/*
 * Finds out which X window is in front, gathers the facts for judging whether it fills the screen,
 * and has the pause state evaluated again when they may have changed. The watcher receives events
 * on its own thread and connection, while the probe it passes to each evaluation queries over
 * another. start() subscribes to the root window before it launches the thread, and run() then
 * moves a second subscription along with the front window. recheck() forces an evaluation through
 * the pump.
 */
#include "os/x11/trigger_pause.h"

#include <unistd.h>
#include <xcb/randr.h>

#include <filesystem>
#include <system_error>

#include "core/runtime/thread_name.h"

namespace sv::os::x11 {
namespace {

std::int64_t overlap(const Rect& a, const Rect& b) {
  const std::int64_t w = std::min(a.right, b.right) - std::max(a.left, b.left);
  const std::int64_t h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
  // Both sides are tested because two negative ones would multiply to a positive area. A monitor
  // {0, 0, 1920, 1080} and a window {1800, 100, 2200, 500} share 120 by 400, which is 48000.
  return w > 0 && h > 0 ? w * h : 0;
}

}  // namespace

Result<std::unique_ptr<X11ForegroundProbe>> X11ForegroundProbe::open(
    const std::string& display_name) {
  SV_TRY(auto connection, Connection::open(display_name));
  return std::unique_ptr<X11ForegroundProbe>(new X11ForegroundProbe(std::move(connection)));
}

bool X11ForegroundProbe::has_atom(xcb_window_t window, std::string_view property,
                                  std::string_view value) {
  Connection& c = *connection_;
  const auto read = c.read_property(window, c.atom(property));
  // The values compared are 32-bit atoms, so an unreadable property or another format counts as
  // not holding the value.
  if (!read || read->format != 32) return false;
  const xcb_atom_t wanted = c.atom(value);
  for (const std::uint32_t atom : read->items32()) {
    if (atom == wanted) return true;
  }
  return false;
}

// The RandR monitor that shares the most of the window, else the nearest
// by its centre (the screen without RandR).
Rect X11ForegroundProbe::monitor_of(const Rect& window) {
  Connection& c = *connection_;
  xcb_connection_t* x = c.get();
  std::vector<Rect> monitors;
  XcbPtr<xcb_randr_get_monitors_reply_t> reply(
      xcb_randr_get_monitors_reply(x, xcb_randr_get_monitors(x, c.root(), 1), nullptr));
  if (reply) {
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem;
         xcb_randr_monitor_info_next(&it)) {
      monitors.push_back(
          {it.data->x, it.data->y, it.data->x + it.data->width, it.data->y + it.data->height});
    }
  }
  if (monitors.empty()) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    return {0, 0, screen->width_in_pixels, screen->height_in_pixels};
  }
  const Rect* best = &monitors.front();
  // Starting at -1 lets the first monitor win with an overlap of 0, so a window outside all of
  // them gets the first in the list. On equal overlaps the earlier one stays.
  std::int64_t best_overlap = -1;
  for (const Rect& monitor : monitors) {
    if (const std::int64_t o = overlap(monitor, window); o > best_overlap) {
      best = &monitor;
      best_overlap = o;
    }
  }
  return *best;
}

std::optional<Foreground> X11ForegroundProbe::foreground() {
  // Held for the whole query, because monitor_of() and has_atom() use the same connection without
  // locking it themselves.
  const std::lock_guard lock(mutex_);
  Connection& c = *connection_;
  xcb_connection_t* x = c.get();
  const auto active = c.read_property(c.root(), c.atom("_NET_ACTIVE_WINDOW"));
  if (!active || active->items32().empty() || active->items32().front() == 0) return std::nullopt;
  const xcb_window_t window = active->items32().front();

  Foreground foreground;
  if (const auto pid = c.read_property(window, c.atom("_NET_WM_PID"));
      pid && !pid->items32().empty()) {
    foreground.pid = pid->items32().front();
    foreground.own = foreground.pid == static_cast<std::uint32_t>(::getpid());
  }

  XcbPtr<xcb_get_geometry_reply_t> geometry(
      xcb_get_geometry_reply(x, xcb_get_geometry(x, window), nullptr));
  // Geometry gives a position relative to the parent, which is often a window manager's frame, so
  // the window's corner (0, 0) is translated to root coordinates for comparison with the monitors.
  XcbPtr<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
      x, xcb_translate_coordinates(x, window, c.root(), 0, 0), nullptr));
  XcbPtr<xcb_get_window_attributes_reply_t> attributes(
      xcb_get_window_attributes_reply(x, xcb_get_window_attributes(x, window), nullptr));
  if (!geometry || !origin || !attributes) return foreground;  // gone: not full screen

  WindowFacts facts;
  facts.window = {origin->dst_x, origin->dst_y, origin->dst_x + geometry->width,
                  origin->dst_y + geometry->height};
  facts.monitor = monitor_of(facts.window);
  facts.shown = attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                !has_atom(window, "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN");
  facts.shell = has_atom(window, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DESKTOP") ||
                has_atom(window, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DOCK");
  facts.fullscreen_state = has_atom(window, "_NET_WM_STATE", "_NET_WM_STATE_FULLSCREEN");
  foreground.facts = facts;
  return foreground;
}

std::vector<std::string> X11ForegroundProbe::process_app_ids(std::uint32_t pid) {
  std::error_code error;
  // A process that has ended or may not be inspected sets the error code instead of throwing, and
  // yields an empty list.
  const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
  if (error || exe.empty()) return {};
  return {exe.string()};
}

Result<std::unique_ptr<X11TriggerPauseWatcher>> X11TriggerPauseWatcher::start(
    TriggerPause& state, std::shared_ptr<ForegroundProbe> probe, const std::string& display_name) {
  SV_TRY(auto connection, Connection::open(display_name));
  const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  const auto cookie = xcb_change_window_attributes_checked(connection->get(), connection->root(),
                                                           XCB_CW_EVENT_MASK, &mask);
  // The check waits for the server's answer, so a refused subscription fails here instead of
  // surfacing as an error event on the thread.
  if (XcbPtr<xcb_generic_error_t> refused{xcb_request_check(connection->get(), cookie)}) {
    return fail("the foreground event hook could not be installed");
  }
  std::unique_ptr<X11TriggerPauseWatcher> watcher(
      new X11TriggerPauseWatcher(state, std::move(probe), std::move(connection)));
  try {
    // The raw pointer stays valid for the thread's life, since the destructor joins before the
    // members go.
    watcher->thread_ = std::thread([raw = watcher.get()] {
      core::runtime::name_current_thread("trigger-pause");
      raw->run();
    });
  } catch (const std::system_error& error) {
    return fail(std::string("the trigger pause thread could not start: ") + error.what());
  }
  return watcher;
}

X11TriggerPauseWatcher::X11TriggerPauseWatcher(TriggerPause& state,
                                               std::shared_ptr<ForegroundProbe> probe,
                                               std::unique_ptr<Connection> connection)
    : state_(state), probe_(std::move(probe)), connection_(std::move(connection)) {}

X11TriggerPauseWatcher::~X11TriggerPauseWatcher() {
  // Stopping comes first: run() may be waiting with no timer, and a join alone could then wait
  // forever.
  pump_.stop();
  if (thread_.joinable()) thread_.join();
}

// Event-driven, with no timer, so that an idle desktop never wakes the
// thread: the root window tells when another window comes to the front, and
// the window in front tells when its state (full screen) or its size
// changes.
void X11TriggerPauseWatcher::run() {
  xcb_connection_t* x = connection_->get();
  const xcb_atom_t active = connection_->atom("_NET_ACTIVE_WINDOW");
  const xcb_atom_t wm_state = connection_->atom("_NET_WM_STATE");
  xcb_window_t watched = XCB_NONE;
  const auto follow_front_window = [&] {
    const auto property = connection_->read_property(connection_->root(), active);
    const xcb_window_t front = property && !property->items32().empty()
                                   ? static_cast<xcb_window_t>(property->items32().front())
                                   : XCB_NONE;
    if (front == watched) return;
    const std::uint32_t none = 0;
    // Property changes report the full-screen state, and structure changes bring ConfigureNotify
    // for moves and resizes.
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    // A window that is gone answers with an error event, which is ignored.
    if (watched != XCB_NONE) xcb_change_window_attributes(x, watched, XCB_CW_EVENT_MASK, &none);
    if (front != XCB_NONE) xcb_change_window_attributes(x, front, XCB_CW_EVENT_MASK, &mask);
    // Nothing in this function waits for a reply to these requests, so they are pushed out of the
    // buffer here for the server to act on them.
    connection_->flush();
    watched = front;
  };
  // The window already in front is subscribed before the first evaluation, so a later change still
  // brings an event.
  follow_front_window();
  state_.evaluate(*probe_);
  while (!pump_.stopped()) {
    const EventPtr event = pump_.next(*connection_);
    if (pump_.stopped() || connection_->broken()) return;
    // A wake from recheck() asks for an evaluation even when no event came with it.
    bool evaluate = pump_.take_woken();
    if (event && event_type(*event) == XCB_PROPERTY_NOTIFY) {
      const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
      if (notify->window == connection_->root() && notify->atom == active) {
        follow_front_window();
        evaluate = true;
      } else if (notify->window == watched && notify->atom == wm_state) {
        evaluate = true;
      }
    } else if (event && event_type(*event) == XCB_CONFIGURE_NOTIFY) {
      // The |= keeps an evaluation already asked for by a wake when the configured window is
      // another one.
      evaluate |=
          reinterpret_cast<const xcb_configure_notify_event_t*>(event.get())->window == watched;
    }
    if (evaluate) state_.evaluate(*probe_);
  }
}

}  // namespace sv::os::x11
