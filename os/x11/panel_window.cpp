/*
 * Configures a top-level window through X properties and requests, measures it against the
 * monitors, and moves or resizes it while the pointer drags it. Installation writes the type,
 * state, decoration, focus and minimum-size properties and then raises the window with a checked
 * request. The minimum size and the monitor list both start from reads of the root window, and the
 * minimum also depends on where the window lies. A drag records the window's rectangle, the
 * pointer position and the minimum once at its start, and each later move is worked out from that
 * record. Nothing is cached between calls, so a changed scale or monitor layout shows up at the
 * next read.
 */
#include "os/x11/panel_window.h"

#include <xcb/randr.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>
#include <tuple>

#include "core/log/log.h"
#include "core/log/targets.h"

namespace sv::os::x11 {
namespace {

constexpr std::string_view kMonitorTarget = "skelvoran_os::x11::monitor";

// ICCCM: WM_HINTS InputHint, WM_NORMAL_HINTS PMinSize, and their lengths.
constexpr std::uint32_t kInputHint = 1;
constexpr std::size_t kWmHintsLength = 9;
constexpr std::uint32_t kMinSizeHint = 1U << 4;
constexpr std::size_t kNormalHintsLength = 18;
// The action in the first item of a _NET_WM_STATE message: 1 adds the named states and leaves the
// others as they are.
constexpr std::uint32_t kNetWmStateAdd = 1;

// The length is counted in 32-bit items, not bytes, because the format is 32. The request is
// unchecked and not flushed here, so callers flush or follow it with a request that waits.
void replace_property(Connection& connection, xcb_window_t window, xcb_atom_t property,
                      xcb_atom_t type, const std::vector<std::uint32_t>& items) {
  xcb_change_property(connection.get(), XCB_PROP_MODE_REPLACE, window, property, type, 32,
                      static_cast<std::uint32_t>(items.size()), items.data());
}

// The 32-bit items of a property, padded with zeros to `length`.
std::vector<std::uint32_t> items_of(Connection& connection, xcb_window_t window,
                                    xcb_atom_t property, std::size_t length) {
  // A missing property, a failed read and a property of another format all end as zeros, so
  // callers can index any field below `length` without a check. A longer property is cut to
  // `length`.
  std::vector<std::uint32_t> items;
  if (auto read = connection.read_property(window, property); read && read->format == 32) {
    items = read->items32();
  }
  items.resize(length, 0);
  return items;
}

// Counts a window that is mapped under an unmapped ancestor as mapped, unlike window_is_visible. A
// window whose attributes can't be read counts as unmapped.
bool is_mapped(Connection& connection, xcb_window_t window) {
  XcbPtr<xcb_get_window_attributes_reply_t> reply(xcb_get_window_attributes_reply(
      connection.get(), xcb_get_window_attributes(connection.get(), window), nullptr));
  return reply && reply->map_state != XCB_MAP_STATE_UNMAPPED;
}

// Passes a request about `window` to the window manager. The message goes to the root window with
// the substructure masks, since the manager is the client that selects redirection there; the
// window it concerns travels in the message itself.
void send_to_root(Connection& connection, xcb_window_t window, xcb_atom_t type,
                  std::array<std::uint32_t, 5> data) {
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window;
  message.type = type;
  std::copy(data.begin(), data.end(), message.data.data32);
  xcb_send_event(connection.get(), 0, connection.root(),
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&message));
}

// Rectangles that don't meet give a negative width or height, so callers must check both before
// using the result.
Rect intersect(const Rect& a, const Rect& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
          std::min(a.bottom, b.bottom)};
}

std::int64_t overlap_area(const Rect& a, const Rect& b) {
  const Rect both = intersect(a, b);
  // Without this check two negative sides would multiply to a positive area: sides of -10 and -20
  // would count as 200.
  if (both.width() <= 0 || both.height() <= 0) return 0;
  // Widened before the multiplication so that large rectangles don't overflow 32 bits.
  return std::int64_t{both.width()} * both.height();
}

// The Xft.dpi of the root window's resources, else 96.
std::uint32_t dpi_of_resources(const std::optional<Property>& resources) {
  if (!resources) return 96;
  std::string_view text = resources->bytes;
  while (!text.empty()) {
    // A last line without a newline makes find() return npos, which min() turns into the rest of
    // the text; the next step then removes no more than is left.
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (!line.starts_with("Xft.dpi:")) continue;
    line.remove_prefix(8);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    double dpi = 0;
    const auto [ptr, error] = std::from_chars(line.data(), line.data() + line.size(), dpi);
    // The fraction is dropped, so "Xft.dpi: 120.5" gives 120. A value that doesn't parse or is out
    // of range doesn't end the search: a later Xft.dpi line may still supply one.
    if (error == std::errc() && dpi >= 1 && dpi < 10000) return static_cast<std::uint32_t>(dpi);
  }
  return 96;
}

// The desktop's work area: the rectangle of _NET_WORKAREA for the current
// desktop (_NET_CURRENT_DESKTOP).
std::optional<Rect> desktop_work_area(const std::optional<Property>& area,
                                      const std::optional<Property>& current) {
  if (!area || area->format != 32) return std::nullopt;
  const std::vector<std::uint32_t> items = area->items32();
  std::size_t desktop = 0;
  if (current && current->format == 32 && !current->items32().empty()) {
    desktop = current->items32().front();
  }
  // The property holds four items per desktop. With eight items, desktop 1 uses items 4 to 7; with
  // only four, 4 < 8 holds and the first desktop's rectangle is used instead.
  if (items.size() < 4 * (desktop + 1)) desktop = 0;
  if (items.size() < 4) return std::nullopt;
  const auto* at = &items[4 * desktop];
  // The items arrive unsigned; the casts give the signed coordinates that Rect works with.
  const auto x = static_cast<std::int32_t>(at[0]);
  const auto y = static_cast<std::int32_t>(at[1]);
  return Rect{x, y, x + static_cast<std::int32_t>(at[2]), y + static_cast<std::int32_t>(at[3])};
}

// Collects the answer to a request the caller has already sent, which lets that request share a
// round trip with others. The cookie must be used only once. The result is empty only when the
// connection has no screen either.
std::vector<Rect> monitor_rects(Connection& connection, xcb_randr_get_monitors_cookie_t monitors) {
  std::vector<Rect> rects;
  XcbPtr<xcb_randr_get_monitors_reply_t> reply(
      xcb_randr_get_monitors_reply(connection.get(), monitors, nullptr));
  if (reply) {
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0;
         xcb_randr_monitor_info_next(&it)) {
      rects.push_back(
          {it.data->x, it.data->y, it.data->x + it.data->width, it.data->y + it.data->height});
    }
  }
  if (rects.empty()) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection.get())).data;
    if (screen == nullptr) {
      core::log::warn(kMonitorTarget, "display monitors could not be enumerated");
      return rects;
    }
    rects.push_back({0, 0, screen->width_in_pixels, screen->height_in_pixels});
  }
  return rects;
}

}  // namespace

Result<void> panel_install(Connection& connection, xcb_window_t window,
                           const PanelMinimum& minimum) {
  const xcb_atom_t atom_atom = XCB_ATOM_ATOM;
  // These property requests are unchecked: an error in one of them doesn't change the result of
  // this function, which reports only the final raise.
  replace_property(connection, window, connection.atom("_NET_WM_WINDOW_TYPE"), atom_atom,
                   {connection.atom("_NET_WM_WINDOW_TYPE_UTILITY")});
  const std::vector<std::uint32_t> states{connection.atom("_NET_WM_STATE_ABOVE"),
                                          connection.atom("_NET_WM_STATE_SKIP_TASKBAR"),
                                          connection.atom("_NET_WM_STATE_SKIP_PAGER")};
  if (is_mapped(connection, window)) {
    // A mapped window's state belongs to the window manager: ask it.
    send_to_root(connection, window, connection.atom("_NET_WM_STATE"),
                 {kNetWmStateAdd, states[0], states[1], 1, 0});
    send_to_root(connection, window, connection.atom("_NET_WM_STATE"),
                 {kNetWmStateAdd, states[2], 0, 1, 0});
  } else {
    // Before mapping there is no managed state to negotiate, and the window manager reads the
    // property when it takes the window over.
    replace_property(connection, window, connection.atom("_NET_WM_STATE"), atom_atom, states);
  }
  // No frame: the panel draws its own edges and is dragged by its own code.
  const xcb_atom_t motif = connection.atom("_MOTIF_WM_HINTS");
  // The first item, 2, marks only the decorations field as valid, and the zero in the third item
  // turns all decorations off.
  replace_property(connection, window, motif, motif, {2, 0, 0, 0, 0});
  // The last argument says whether the window may take the focus, so false is what keeps the focus
  // away.
  set_window_no_activate(connection, window, false);
  panel_set_minimum(connection, window, minimum);
  xcb_void_cookie_t raise =
      xcb_configure_window_checked(connection.get(), window, XCB_CONFIG_WINDOW_STACK_MODE,
                                   std::array<std::uint32_t, 1>{XCB_STACK_MODE_ABOVE}.data());
  // Waiting for this answer also means that the server has processed the requests sent before it
  // on this connection.
  if (XcbPtr<xcb_generic_error_t> error{xcb_request_check(connection.get(), raise)}) {
    return fail(fmt::format("the panel window could not be raised (X error {})",
                            static_cast<int>(error->error_code)));
  }
  return {};
}

// Derives the client minimum from the current DPI, then limits it by the work area of the monitor
// the window lies on. It reads the window's position, so it has to run again after the window
// changes monitor.
void panel_set_minimum(Connection& connection, xcb_window_t window, const PanelMinimum& minimum) {
  const auto client = panel_minimum_client_size(screen_dpi(connection), minimum);
  // The panel has no frame of its own; the work area bounds the minimum.
  const auto [width, height] =
      panel_minimum_track_size({}, client, monitor_work_area_for_window(connection, window));
  // The existing hints are read first and only the minimum is changed, so other size hints already
  // set on the window survive the replacement.
  std::vector<std::uint32_t> hints =
      items_of(connection, window, XCB_ATOM_WM_NORMAL_HINTS, kNormalHintsLength);
  hints[0] |= kMinSizeHint;
  // Items 5 and 6 are the minimum width and height; the window manager heeds them only with the
  // flag set above.
  hints[5] = static_cast<std::uint32_t>(width);
  hints[6] = static_cast<std::uint32_t>(height);
  replace_property(connection, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, hints);
  connection.flush();
}

Result<Rect> window_rect_checked(Connection& connection, xcb_window_t window) {
  xcb_connection_t* c = connection.get();
  const auto geometry_cookie = xcb_get_geometry(c, window);
  // The geometry's own x and y are relative to the parent, which may be a window manager's frame.
  // Translating the window's (0, 0) gives its place on the root whatever the parent is. Both
  // requests go out before either answer is awaited.
  const auto origin_cookie = xcb_translate_coordinates(c, window, connection.root(), 0, 0);
  xcb_generic_error_t* raw = nullptr;
  XcbPtr<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, geometry_cookie, &raw));
  // Takes ownership of the error so that it is freed; the failure itself shows as a missing reply.
  XcbPtr<xcb_generic_error_t> geometry_error(raw);
  XcbPtr<xcb_translate_coordinates_reply_t> origin(
      xcb_translate_coordinates_reply(c, origin_cookie, nullptr));
  if (!geometry || !origin) {
    return fail(fmt::format("the rectangle of window {:#x} could not be read", window));
  }
  return Rect{origin->dst_x, origin->dst_y, origin->dst_x + geometry->width,
              origin->dst_y + geometry->height};
}

bool window_is_visible(Connection& connection, xcb_window_t window) {
  XcbPtr<xcb_get_window_attributes_reply_t> reply(xcb_get_window_attributes_reply(
      connection.get(), xcb_get_window_attributes(connection.get(), window), nullptr));
  // Viewable means that the window and all its ancestors are mapped. It says nothing about other
  // windows covering it.
  return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

void set_window_no_activate(Connection& connection, xcb_window_t window, bool activatable) {
  std::vector<std::uint32_t> hints =
      items_of(connection, window, XCB_ATOM_WM_HINTS, kWmHintsLength);
  const std::uint32_t input = activatable ? 1 : 0;
  // Skips the write when the hint already holds, which spares clients that watch the property a
  // needless change event. An unset flag still leads to a write, since the value beside it then
  // has no meaning.
  if ((hints[0] & kInputHint) != 0 && hints[1] == input) return;
  hints[0] |= kInputHint;
  hints[1] = input;
  replace_property(connection, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, hints);
  connection.flush();
}

void show_window_no_activate(Connection& connection, xcb_window_t window) {
  // Must precede the map request, because the window manager looks at the user time when it
  // handles the mapping.
  replace_property(connection, window, connection.atom("_NET_WM_USER_TIME"), XCB_ATOM_CARDINAL,
                   {0});
  xcb_map_window(connection.get(), window);
  connection.flush();
}

void hide_window_release_capture(Connection& connection, xcb_window_t window) {
  // The grab belongs to the whole connection, so this ends an active pointer grab even when it was
  // made for another of its windows.
  xcb_ungrab_pointer(connection.get(), XCB_CURRENT_TIME);
  xcb_unmap_window(connection.get(), window);
  connection.flush();
}

std::uint32_t screen_dpi(Connection& connection) {
  return dpi_of_resources(connection.read_property(connection.root(), XCB_ATOM_RESOURCE_MANAGER));
}

std::vector<MonitorInfo> enumerate_monitors(Connection& connection) {
  // Each show places the panel from these: the four reads share one round
  // trip.
  const xcb_window_t root = connection.root();
  // All four requests are sent before the first answer is read; reading one earlier would add a
  // round trip. The final 1 asks RandR for active monitors only.
  const auto resources = connection.ask_property(root, XCB_ATOM_RESOURCE_MANAGER);
  const auto area = connection.ask_property(root, connection.atom("_NET_WORKAREA"));
  const auto current = connection.ask_property(root, connection.atom("_NET_CURRENT_DESKTOP"));
  const auto randr = xcb_randr_get_monitors(connection.get(), root, 1);
  const std::uint32_t dpi = dpi_of_resources(connection.property_answer(resources));
  const std::optional<Rect> work_area =
      desktop_work_area(connection.property_answer(area), connection.property_answer(current));
  std::vector<MonitorInfo> monitors;
  for (const Rect& rect : monitor_rects(connection, randr)) {
    // The work rectangle starts as the whole monitor and stays so when the work area is unknown or
    // misses this monitor. For a monitor from (1920, 0) to (3840, 1080) and a work area from (0,
    // 30) to (3840, 1080), it becomes (1920, 30) to (3840, 1080).
    MonitorInfo info{rect, rect, 0, 0, dpi};
    if (work_area) {
      const Rect work = intersect(rect, *work_area);
      if (work.width() > 0 && work.height() > 0) info.work = work;
    }
    std::tie(info.anchor_x, info.anchor_y) = work_area_centre(info.work);
    monitors.push_back(info);
  }
  return monitors;
}

std::optional<Rect> monitor_work_area_for_window(Connection& connection, xcb_window_t window) {
  const std::vector<MonitorInfo> monitors = enumerate_monitors(connection);
  if (monitors.empty()) return std::nullopt;
  const Result<Rect> rect = window_rect_checked(connection, window);
  const MonitorInfo* best = &monitors.front();
  if (rect) {
    // Starting at -1 lets the first monitor win with an overlap of 0, and the strict comparison
    // keeps the earlier monitor on a tie. If the rectangle can't be read, the first monitor stands
    // as well.
    std::int64_t best_area = -1;
    for (const MonitorInfo& monitor : monitors) {
      if (const std::int64_t area = overlap_area(monitor.monitor, *rect); area > best_area) {
        best_area = area;
        best = &monitor;
      }
    }
  }
  return best->work;
}

// Success means that the server reported no error. A window manager that redirects the request may
// still apply it later or adjust it, so callers that need the real position must read it back.
Result<Rect> panel_place_on_monitor(Connection& connection, xcb_window_t window,
                                    const Rect& target) {
  // Negative positions, as on a monitor left of the origin, keep their bits through the unsigned
  // cast and are read as signed by the server. Sizes are raised to 1 because X rejects a width or
  // height of 0.
  const std::array<std::uint32_t, 4> values{
      static_cast<std::uint32_t>(target.left), static_cast<std::uint32_t>(target.top),
      static_cast<std::uint32_t>(std::max(1, target.width())),
      static_cast<std::uint32_t>(std::max(1, target.height()))};
  xcb_void_cookie_t cookie =
      xcb_configure_window_checked(connection.get(), window,
                                   XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y |
                                       XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                                   values.data());
  if (XcbPtr<xcb_generic_error_t> error{xcb_request_check(connection.get(), cookie)}) {
    return fail(fmt::format("the panel window could not be placed (X error {})",
                            static_cast<int>(error->error_code)));
  }
  return target;
}

bool PanelDrag::begin(PanelHit hit, std::int32_t root_x, std::int32_t root_y,
                      const PanelMinimum& minimum) {
  Result<Rect> rect = window_rect_checked(connection_, window_);
  if (!rect) {
    core::log::warn(core::log::target::kOsX11Panel,
                    "panel drag could not read the cursor or window rect: {}", rect.error().full());
    active_ = false;
    return false;
  }
  const auto client = panel_minimum_client_size(screen_dpi(connection_), minimum);
  // The minimum is fixed for the whole drag, so crossing onto another monitor doesn't change the
  // limit midway, and moves need no further reads.
  std::tie(min_width_, min_height_) =
      panel_minimum_track_size({}, client, monitor_work_area_for_window(connection_, window_));
  start_rect_ = *rect;
  start_x_ = root_x;
  start_y_ = root_y;
  hit_ = hit;
  active_ = true;
  return true;
}

void PanelDrag::move(std::int32_t root_x, std::int32_t root_y) {
  if (!active_) return;
  // The offset is taken from the press, not from the previous move, so skipped or repeated motion
  // events add no error. With a press at (450, 310) and the pointer now at (550, 360), the offset
  // is (100, 50). Root coordinates are needed because window coordinates shift as the window
  // itself moves.
  const PanelDragStep step = panel_drag_rect(start_rect_, root_x - start_x_, root_y - start_y_,
                                             hit_, min_width_, min_height_);
  std::uint16_t mask = XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y;
  std::vector<std::uint32_t> values{static_cast<std::uint32_t>(step.rect.left),
                                    static_cast<std::uint32_t>(step.rect.top)};
  // The values must follow the order of the mask bits: x, y, width, height. A pure move leaves the
  // size out, so it asks for no resize.
  if (!step.move_only) {
    mask |= XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT;
    values.push_back(static_cast<std::uint32_t>(step.rect.width()));
    values.push_back(static_cast<std::uint32_t>(step.rect.height()));
  }
  xcb_void_cookie_t cookie =
      xcb_configure_window_checked(connection_.get(), window_, mask, values.data());
  // A refused step is only logged and the drag stays active; the next motion tries again from the
  // same starting rectangle.
  if (XcbPtr<xcb_generic_error_t> error{xcb_request_check(connection_.get(), cookie)}) {
    core::log::warn(core::log::target::kOsX11Panel,
                    "panel drag could not move the window: X error {}",
                    static_cast<int>(error->error_code));
  }
}

}  // namespace sv::os::x11
