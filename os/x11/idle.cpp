/*
 * Tells how long the user has been idle, or nothing while this process shows a window of its own
 * or when the X server gives no answer. The process-wide call opens a connection and hands it to
 * the overload that takes one. That overload gathers the top-level windows, keeps the viewable
 * ones and compares their process ids with its own; when none matches, it reads the idle time from
 * the MIT-SCREEN-SAVER extension. Failures travel up as Result errors and end as a logged warning
 * and an empty answer.
 */
#include "os/x11/idle.h"

#include <unistd.h>
#include <xcb/screensaver.h>

#include <cstdlib>
#include <vector>

#include <fmt/format.h>

#include "core/log/log.h"
#include "os/idle.h"
#include "os/x11/host.h"

namespace sv::os::x11 {
namespace {

// The candidates for a top-level window: the root's children (override-
// redirect windows, and every window without a window manager) and the
// managed windows, which a reparenting window manager keeps in its frames.
Result<std::vector<xcb_window_t>> top_level_windows(Connection& connection) {
  xcb_generic_error_t* error = nullptr;
  const XcbPtr<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(
      connection.get(), xcb_query_tree(connection.get(), connection.root()), &error));
  if (!tree) {
    const int code = error != nullptr ? error->error_code : 0;
    std::free(error);
    return fail(fmt::format("QueryTree of the root window failed (X error {})", code));
  }
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  // Copied out, since the children lie inside the reply that tree frees on return.
  std::vector<xcb_window_t> windows(children,
                                    children + xcb_query_tree_children_length(tree.get()));
  // Without this property the root's children alone are the answer. A window found in both lists
  // is kept twice, which costs one more request but cannot change whether a shown window is found.
  if (const auto clients =
          connection.read_property(connection.root(), connection.atom("_NET_CLIENT_LIST"))) {
    for (const std::uint32_t window : clients->items32()) windows.push_back(window);
  }
  return windows;
}

Result<bool> own_window_visible(Connection& connection) {
  SV_TRY(const std::vector<xcb_window_t> windows, top_level_windows(connection));
  // Every request first, then the replies: one round trip for all.
  std::vector<xcb_get_window_attributes_cookie_t> cookies;
  cookies.reserve(windows.size());
  for (const xcb_window_t window : windows) {
    cookies.push_back(xcb_get_window_attributes(connection.get(), window));
  }
  std::vector<xcb_window_t> viewable;
  for (std::size_t i = 0; i < windows.size(); ++i) {
    // A window that went away meanwhile answers an error, which counts as
    // not shown.
    const XcbPtr<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(connection.get(), cookies[i], nullptr));
    // Viewable means that the window and all its ancestors are mapped, so a client inside an
    // unmapped frame does not count.
    if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE) {
      viewable.push_back(windows[i]);
    }
  }
  const auto own = static_cast<std::uint32_t>(::getpid());
  for (const xcb_window_t window : viewable) {
    if (client_process_id(connection, window) == own) return true;
  }
  return false;
}

Result<std::chrono::milliseconds> screen_saver_idle(Connection& connection) {
  const xcb_query_extension_reply_t* extension =
      xcb_get_extension_data(connection.get(), &xcb_screensaver_id);
  // Checked before the query, because xcb shuts a connection down when it is used for an extension
  // the server lacks.
  if (extension == nullptr || extension->present == 0) {
    return fail("the X server has no MIT-SCREEN-SAVER extension");
  }
  const XcbPtr<xcb_screensaver_query_info_reply_t> info(xcb_screensaver_query_info_reply(
      connection.get(), xcb_screensaver_query_info(connection.get(), connection.root()), nullptr));
  if (!info) return fail("ScreenSaverQueryInfo failed");
  return std::chrono::milliseconds(info->ms_since_user_input);
}

}  // namespace

// An empty answer stands for a shown window as well as for a failure; the log is what tells them
// apart.
std::optional<std::chrono::milliseconds> user_idle_time(Connection& connection) {
  const auto visible = own_window_visible(connection);
  if (!visible) {
    core::log::warn(kIdleTarget, "could not enumerate application windows: {}",
                    visible.error().full());
    return std::nullopt;
  }
  if (*visible) return std::nullopt;
  auto idle = screen_saver_idle(connection);
  if (!idle) {
    core::log::warn(kIdleTarget, "system idle time is unavailable: {}", idle.error().full());
    return std::nullopt;
  }
  return *idle;
}

}  // namespace sv::os::x11

namespace sv::os {

std::optional<std::chrono::milliseconds> user_idle_time() {
  auto connection = x11::Connection::open("");
  if (!connection) {
    core::log::warn(kIdleTarget, "could not enumerate application windows: {}",
                    connection.error().full());
    return std::nullopt;
  }
  return x11::user_idle_time(**connection);
}

}  // namespace sv::os
