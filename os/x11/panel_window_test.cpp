// The panel window layer and the foreground under openbox on a private
// display. xdotool clicks and drags like a person would; the window manager's
// _NET_ACTIVE_WINDOW tells whether the panel took the focus.

#include "os/x11/panel_window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fmt/format.h>
#include <thread>

#include "os/process.h"
#include "os/x11/foreground.h"
#include "testing/xvfb.h"

namespace sv::os::x11 {
namespace {

using namespace std::chrono_literals;

// Xvfb with openbox managing it, for one test.
class OpenboxDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(xvfb_.name().empty()) << xvfb_.error();
    auto opened = Connection::open(xvfb_.name());
    ASSERT_TRUE(opened) << opened.error().full();
    connection_ = std::move(*opened);
    auto wm =
        spawn_process("/usr/bin/openbox", {"--sm-disable"}, {.set = {{"DISPLAY", xvfb_.name()}}});
    ASSERT_TRUE(wm) << wm.error().full();
    openbox_.emplace(*wm);
    // openbox names its check window on the root once it redirects the
    // requests of other clients, but drops map requests while it is still
    // starting: it is ready once it has framed a probe window that it was
    // asked to map after that.
    ASSERT_TRUE(wait_until([&] {
      return connection_
          ->read_property(connection_->root(), connection_->atom("_NET_SUPPORTING_WM_CHECK"))
          .has_value();
    })) << "openbox did not start";
    ASSERT_TRUE(wait_until(
        [&] {
          const xcb_window_t probe = create_top_level(0, 0, 10, 10, 0);
          set_window_no_activate(*connection_, probe, false);
          xcb_map_window(connection_->get(), probe);
          connection_->flush();
          const bool managed = wait_until(
              [&] { return window_is_visible(*connection_, probe) && framed(probe); }, 300ms);
          xcb_destroy_window(connection_->get(), probe);
          connection_->flush();
          return managed;
        },
        15s))
        << "openbox does not manage windows";
  }

  void TearDown() override {
    if (openbox_) openbox_->terminate_and_wait();
  }

  template <class Done>
  static bool wait_until(Done done, std::chrono::milliseconds limit = 5s) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      if (done()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return done();
  }

  // Whether the window manager has put the window into a frame of its own.
  bool framed(xcb_window_t window) {
    XcbPtr<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(
        connection_->get(), xcb_query_tree(connection_->get(), window), nullptr));
    return tree && tree->parent != connection_->root();
  }

  // A managed top-level window with a title.
  xcb_window_t create_top_level(std::int16_t x, std::int16_t y, std::uint16_t width,
                                std::uint16_t height, std::uint32_t event_mask) {
    xcb_connection_t* c = connection_->get();
    const xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t values[] = {0xffffff, event_mask};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, connection_->root(), x, y, width, height, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    const std::string title = "peer";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(title.size()), title.data());
    return window;
  }

  void xdotool(const std::string& arguments) {
    const std::string command =
        fmt::format("DISPLAY={} /usr/bin/xdotool {} >/dev/null 2>&1", xvfb_.name(), arguments);
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  // Feeds the panel's pointer events to the drag until a button release was
  // handled; a press on the top 24 pixels is a caption drag, on the left 6 a
  // left-border drag.
  bool pump_drag(PanelDrag& drag, xcb_window_t panel, const PanelMinimum& minimum) {
    const auto deadline = Clock::now() + 5s;
    auto hit_at = [](std::int16_t x, std::int16_t y) -> std::optional<PanelHit> {
      if (x < 6) return PanelHit::Left;
      if (y < 24) return PanelHit::Caption;
      return std::nullopt;
    };
    while (EventPtr event = connection_->wait_for_event(deadline)) {
      const bool release = event_type(*event) == XCB_BUTTON_RELEASE;
      const bool handled = drag.handle(*event, hit_at, minimum);
      if (release && handled) return true;
      (void)panel;
    }
    return false;
  }

  std::string xprop(xcb_window_t window, const char* property) {
    const std::string command =
        fmt::format("DISPLAY={} /usr/bin/xprop -id {} {} 2>&1", xvfb_.name(), window, property);
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
      char buffer[512];
      while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
      ::pclose(pipe);
    }
    return out;
  }

  sv::testing::XvfbDisplay xvfb_;
  std::unique_ptr<Connection> connection_;
  std::optional<ChildProcess> openbox_;
};

constexpr std::uint32_t kPointerEvents =
    XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_BUTTON_MOTION;

TEST_F(OpenboxDesktop, ClickingAndDraggingThePanelLeavesThePeerActive) {
  const xcb_window_t peer = create_top_level(50, 50, 300, 200, 0);
  xcb_map_window(connection_->get(), peer);
  connection_->flush();
  ASSERT_TRUE(wait_until([&] { return window_is_visible(*connection_, peer); }));
  ASSERT_TRUE(set_foreground_window_confirmed(*connection_, peer, 2s));

  const PanelMinimum minimum{200, 150, 1.0};
  const xcb_window_t panel = create_top_level(400, 300, 320, 240, kPointerEvents);
  ASSERT_TRUE(panel_install(*connection_, panel, minimum));
  show_window_no_activate(*connection_, panel);
  ASSERT_TRUE(wait_until([&] { return window_is_visible(*connection_, panel); }));
  // Let openbox place and settle the new window before reading where it is.
  std::this_thread::sleep_for(200ms);
  const Result<Rect> before = window_rect_checked(*connection_, panel);
  ASSERT_TRUE(before);

  EXPECT_NE(xprop(panel, "_NET_WM_STATE").find("_NET_WM_STATE_ABOVE"), std::string::npos);
  EXPECT_NE(xprop(panel, "_NET_WM_STATE").find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos);
  EXPECT_NE(xprop(panel, "WM_HINTS").find("False"), std::string::npos);  // no input focus

  // A click into the panel's body.
  xdotool(fmt::format("mousemove --sync {} {} click 1", before->left + 100, before->top + 100));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(active_window(*connection_), peer);

  // A drag by its caption.
  PanelDrag drag(*connection_, panel);
  xdotool(fmt::format("mousemove --sync {} {} mousedown 1 mousemove --sync {} {} mouseup 1",
                      before->left + 50, before->top + 10, before->left + 150, before->top + 60));
  ASSERT_TRUE(pump_drag(drag, panel, minimum));
  EXPECT_FALSE(drag.active());
  ASSERT_TRUE(wait_until([&] {
    const Result<Rect> now = window_rect_checked(*connection_, panel);
    return now && now->left == before->left + 100 && now->top == before->top + 50;
  })) << "the panel did not follow the drag";
  const Result<Rect> moved = window_rect_checked(*connection_, panel);
  EXPECT_EQ(moved->width(), before->width());
  EXPECT_EQ(active_window(*connection_), peer);
  const std::string active = xprop(connection_->root(), "_NET_ACTIVE_WINDOW");
  EXPECT_NE(active.find(fmt::format("{:#x}", peer)), std::string::npos) << active;
}

TEST_F(OpenboxDesktop, ResizingFromTheLeftStopsAtTheMinimumAndKeepsTheRightEdge) {
  const PanelMinimum minimum{200, 150, 1.0};
  const xcb_window_t panel = create_top_level(300, 200, 400, 300, kPointerEvents);
  ASSERT_TRUE(panel_install(*connection_, panel, minimum));
  show_window_no_activate(*connection_, panel);
  ASSERT_TRUE(wait_until([&] { return window_is_visible(*connection_, panel); }));
  std::this_thread::sleep_for(200ms);
  const Result<Rect> before = window_rect_checked(*connection_, panel);
  ASSERT_TRUE(before);

  PanelDrag drag(*connection_, panel);
  xdotool(fmt::format("mousemove --sync {} {} mousedown 1 mousemove --sync {} {} mouseup 1",
                      before->left + 2, before->top + 100, before->left + 600, before->top + 100));
  ASSERT_TRUE(pump_drag(drag, panel, minimum));
  ASSERT_TRUE(wait_until([&] {
    const Result<Rect> now = window_rect_checked(*connection_, panel);
    return now && now->width() == 200;
  })) << "the panel was not resized to its minimum";
  const Result<Rect> after = window_rect_checked(*connection_, panel);
  EXPECT_EQ(after->right, before->right);
  EXPECT_EQ(after->height(), before->height());
}

TEST_F(OpenboxDesktop, MonitorsPlacementAndConfirmedForeground) {
  const std::vector<MonitorInfo> monitors = enumerate_monitors(*connection_);
  ASSERT_FALSE(monitors.empty());
  const MonitorInfo& first = monitors.front();
  EXPECT_EQ(first.monitor.left, 0);
  EXPECT_GT(first.monitor.width(), 0);
  EXPECT_EQ(first.dpi, 96U);
  EXPECT_GE(first.work.left, first.monitor.left);
  EXPECT_LE(first.work.right, first.monitor.right);

  const xcb_window_t window = create_top_level(10, 10, 200, 100, 0);
  ASSERT_TRUE(panel_install(*connection_, window, {100, 100, 1.0}));
  show_window_no_activate(*connection_, window);
  ASSERT_TRUE(wait_until([&] { return window_is_visible(*connection_, window); }));
  // Placed to cover a target rectangle fitted into the work area.
  const Rect target =
      fit_rect_into_area(first.work.right - 50, first.work.bottom - 50, first.work, 300, 200);
  ASSERT_TRUE(panel_place_on_monitor(*connection_, window, target));
  EXPECT_TRUE(wait_until([&] { return window_rect_checked(*connection_, window) == target; }));

  // An unmapped window cannot become active: not confirmed.
  const xcb_window_t hidden = create_top_level(10, 10, 50, 50, 0);
  EXPECT_FALSE(set_foreground_window_confirmed(*connection_, hidden, 300ms));
  // A window that may take the focus can be brought to the front.
  set_window_no_activate(*connection_, window, true);
  EXPECT_TRUE(set_foreground_window_confirmed(*connection_, window, 2s));
  hide_window_release_capture(*connection_, window);
  EXPECT_TRUE(wait_until([&] { return !window_is_visible(*connection_, window); }));
}

}  // namespace
}  // namespace sv::os::x11
