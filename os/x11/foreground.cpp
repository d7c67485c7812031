/*
 * Asks the window manager to activate a window and learns the outcome by reading the active-window
 * property back from the root window. The request is an event sent to the root window, which
 * brings no answer of its own, so set_foreground_window_confirmed polls active_window until the
 * wanted window appears or the wait runs out. take_foreground turns a failure into a log line.
 */
#include "os/x11/foreground.h"

#include <algorithm>
#include <string_view>
#include <thread>

#include "core/log/log.h"
#include "core/log/targets.h"

namespace sv::os::x11 {
namespace {

// _NET_ACTIVE_WINDOW's source indication of a pager, which window managers
// honour without focus-stealing checks.
constexpr std::uint32_t kSourcePager = 2;

}  // namespace

std::optional<xcb_window_t> active_window(Connection& connection) {
  const auto property =
      connection.read_property(connection.root(), connection.atom("_NET_ACTIVE_WINDOW"));
  if (!property || property->format != 32) return std::nullopt;
  const std::vector<std::uint32_t> items = property->items32();
  if (items.empty() || items.front() == XCB_WINDOW_NONE) return std::nullopt;
  return items.front();
}

bool set_foreground_window_confirmed(Connection& connection, xcb_window_t window,
                                     std::chrono::milliseconds wait) {
  // Value initialization leaves the two data words that are not set below at zero.
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window;
  message.type = connection.atom("_NET_ACTIVE_WINDOW");
  message.data.data32[0] = kSourcePager;
  message.data.data32[1] = XCB_CURRENT_TIME;
  message.data.data32[2] = XCB_WINDOW_NONE;
  xcb_send_event(connection.get(), 0, connection.root(),
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&message));
  connection.flush();
  const auto deadline = Clock::now() + wait;
  while (true) {
    // The property is read before the clock is checked, so a wait of zero still gets one look. A
    // broken connection ends the loop early instead of sleeping until the deadline.
    if (active_window(connection) == window) return true;
    if (connection.broken() || Clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  core::log::debug(core::log::target::kOsX11Foreground,
                   "window {:#x} did not become the active window", window);
  return false;
}

void take_foreground(Connection& connection, xcb_window_t window) {
  if (set_foreground_window_confirmed(connection, window)) return;
  core::log::info(core::log::target::kOsX11Foreground,
                  "window {:#x} could not be brought to the front", window);
}

}  // namespace sv::os::x11
