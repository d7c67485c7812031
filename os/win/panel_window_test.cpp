// The panel subclass on a plain Win32 window standing in for the UI
// framework's: the minimum size answer, the blocked system move and size,
// the drag by the panel's own capture, and the helpers.

#include "os/win/panel_window.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "os/win/testing/support.h"

using namespace sv::os;
using namespace sv::os::win;

namespace {

// What reached the window procedure beneath the subclass.
struct Seen {
  std::vector<UINT> messages;
  std::vector<WPARAM> system_commands;
  bool saw(UINT message) const {
    for (UINT m : messages) {
      if (m == message) return true;
    }
    return false;
  }
};
// A global that the window procedure writes to; SetUp empties it so that each fixture test starts
// with a clear record.
Seen seen;

LRESULT CALLBACK recording_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  seen.messages.push_back(message);
  if (message == WM_SYSCOMMAND) {
    // Masked as in the subclass, so that entries compare equal to the plain SC_ constants.
    seen.system_commands.push_back(wparam & 0xFFF0);
    // The default move and size loops would block the test; only record.
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

class PanelWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSW description{};
    description.lpfnWndProc = recording_proc;
    description.hInstance = GetModuleHandleW(nullptr);
    description.lpszClassName = L"SvPanelTestWindow";
    // From the second test on the class already exists and this call fails. The result is ignored
    // because the first registration still serves.
    RegisterClassW(&description);
    // WS_EX_APPWINDOW is there for the installation to remove. WS_CAPTION gives the window a
    // frame, so that its outer and client rectangles differ.
    window_ =
        CreateWindowExW(WS_EX_APPWINDOW, L"SvPanelTestWindow", L"panel", WS_POPUP | WS_CAPTION, 100,
                        100, 400, 500, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window_, nullptr);
    // Creating the window has already sent messages to recording_proc; they are dropped here.
    seen = {};
  }
  void TearDown() override {
    // Destroying the window sends WM_NCDESTROY, in which the subclass deletes its state.
    if (window_ != nullptr) DestroyWindow(window_);
  }
  HWND window_ = nullptr;
};

TEST_F(PanelWindow, InstallSetsTheToolWindowStyles) {
  ASSERT_TRUE(panel_install_subclass(window_, {280, 400, 1.0}));
  const LONG_PTR extended = GetWindowLongPtrW(window_, GWL_EXSTYLE);
  EXPECT_NE(extended & WS_EX_TOOLWINDOW, 0);
  EXPECT_NE(extended & WS_EX_NOACTIVATE, 0);
  EXPECT_NE(extended & WS_EX_TOPMOST, 0);
  EXPECT_EQ(extended & WS_EX_APPWINDOW, 0);
  EXPECT_NE(GetWindowLongPtrW(window_, GWL_STYLE) & WS_THICKFRAME, 0);
  EXPECT_NE(GetPropW(window_, L"SkelvoranPanelState"), nullptr);

  // True means activatable, so the style has to disappear, and false has to bring it back.
  set_window_no_activate(window_, true);
  EXPECT_EQ(GetWindowLongPtrW(window_, GWL_EXSTYLE) & WS_EX_NOACTIVATE, 0);
  set_window_no_activate(window_, false);
  EXPECT_NE(GetWindowLongPtrW(window_, GWL_EXSTYLE) & WS_EX_NOACTIVATE, 0);
}

TEST_F(PanelWindow, AnswersWmGetMinMaxInfoWithTheScaledMinimumAndTheFrame) {
  ASSERT_TRUE(panel_install_subclass(window_, {280, 400, 1.5}));
  const Rect outer = window_rect_checked(window_).value();
  const Rect client = window_client_rect_on_screen(window_).value();
  const FrameSizes frame = frame_sizes(outer, client);
  // DPI and panel scale multiply: at 96 DPI the factor is 1.5 and the minimum client area 420 by
  // 600; at 144 DPI it is 2.25, giving 630 by 900.
  const double s = window_dpi(window_) / 96.0 * 1.5;
  const Rect work = monitor_info_for_window(window_).value();

  MINMAXINFO info{};
  SendMessageW(window_, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  // The client minimum is capped at what the work area leaves once the frame is taken off.
  const LONG width = std::min<LONG>(std::lround(280 * s), work.width() - frame.left - frame.right);
  const LONG height =
      std::min<LONG>(std::lround(400 * s), work.height() - frame.top - frame.bottom);
  EXPECT_EQ(info.ptMinTrackSize.x, frame.left + frame.right + width);
  EXPECT_EQ(info.ptMinTrackSize.y, frame.top + frame.bottom + height);

  // A minimum larger than the work area asks for the work area only.
  ASSERT_TRUE(panel_set_minimum(window_, {100000, 100000, 1.0}));
  SendMessageW(window_, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  // With the cap in force the frame is added to the work area less the frame, which comes to
  // exactly the work area.
  EXPECT_EQ(info.ptMinTrackSize.x, work.width());
  EXPECT_EQ(info.ptMinTrackSize.y, work.height());
}

TEST_F(PanelWindow, SystemMoveSizeAndMaximiseAreBlockedOthersPassOn) {
  ASSERT_TRUE(panel_install_subclass(window_, {280, 400, 1.0}));
  // The last command carries a low bit as the system's own caption move does, and is blocked only
  // if the subclass masks it.
  for (const WPARAM command : {SC_MOVE, SC_SIZE, SC_MAXIMIZE, SC_MOVE | 0x2}) {
    EXPECT_EQ(SendMessageW(window_, WM_SYSCOMMAND, command, 0), 0);
  }
  // The recorder sits beneath the subclass, so an empty list shows that the commands were
  // swallowed and not merely answered with 0.
  EXPECT_TRUE(seen.system_commands.empty());
  SendMessageW(window_, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  EXPECT_EQ(seen.system_commands, (std::vector<WPARAM>{SC_MINIMIZE}));

  // A double click on the caption is a drag start, never a maximise.
  EXPECT_EQ(SendMessageW(window_, WM_NCLBUTTONDBLCLK, HTCAPTION, 0), 0);
  EXPECT_FALSE(seen.saw(WM_NCLBUTTONDBLCLK));
  // The double click above began a drag, so this release belongs to it. Being swallowed, it
  // confirms that the drag was running, and it also ends it before the checks that follow.
  EXPECT_EQ(SendMessageW(window_, WM_LBUTTONUP, 0, 0), 0);
  EXPECT_FALSE(seen.saw(WM_LBUTTONUP));
  // Other hit codes: a double click is swallowed, a press is passed on.
  EXPECT_EQ(SendMessageW(window_, WM_NCLBUTTONDBLCLK, HTCLIENT, 0), 0);
  EXPECT_FALSE(seen.saw(WM_NCLBUTTONDBLCLK));
  SendMessageW(window_, WM_NCLBUTTONDOWN, HTCLIENT, 0);
  EXPECT_TRUE(seen.saw(WM_NCLBUTTONDOWN));
}

TEST_F(PanelWindow, ACaptionDragMovesTheWindowByTheCursor) {
  ASSERT_TRUE(panel_install_subclass(window_, {100, 100, 1.0}));
  show_window_no_activate(window_);
  int drag_starts = 0;
  // The callback refers to a local variable, so no drag may start once the test body has ended.
  ASSERT_TRUE(panel_set_drag_start(window_, [&](UINT, WPARAM, LPARAM) { ++drag_starts; }));
  const Rect before = window_rect_checked(window_).value();
  ASSERT_TRUE(SetCursorPos(before.left + 50, before.top + 10));
  POINT start{};
  // Read back, because the system may keep the cursor inside the screen; the expected distance
  // uses the positions it really had, here and after the second move.
  GetCursorPos(&start);
  EXPECT_EQ(SendMessageW(window_, WM_NCLBUTTONDOWN, HTCAPTION, 0), 0);
  EXPECT_EQ(drag_starts, 1);
  EXPECT_EQ(GetCapture(), window_);
  ASSERT_TRUE(SetCursorPos(start.x + 70, start.y + 30));
  POINT moved{};
  GetCursorPos(&moved);
  // The message carries zero coordinates on purpose-free terms: follow_drag asks GetCursorPos and
  // does not look at lparam.
  EXPECT_EQ(SendMessageW(window_, WM_MOUSEMOVE, 0, 0), 0);
  const Rect after = window_rect_checked(window_).value();
  EXPECT_EQ(after.left - before.left, moved.x - start.x);
  EXPECT_EQ(after.top - before.top, moved.y - start.y);
  EXPECT_EQ(after.width(), before.width());
  EXPECT_EQ(SendMessageW(window_, WM_LBUTTONUP, 0, 0), 0);
  // The drag has ended: mouse moves pass on again.
  SendMessageW(window_, WM_MOUSEMOVE, 0, 0);
  EXPECT_TRUE(seen.saw(WM_MOUSEMOVE));

  hide_window_release_capture(window_);
  EXPECT_FALSE(window_is_visible(window_));
}

TEST_F(PanelWindow, PlacesTheClientAreaOnTheTargetAndListsMonitors) {
  ASSERT_TRUE(panel_install_subclass(window_, {100, 100, 1.0}));
  const Rect target{200, 150, 600, 450};
  // Passing the window's own DPI takes the direct path. With another value the call would only
  // move the window and answer a failure.
  const sv::Result<Rect> placed = panel_place_on_monitor(window_, target, window_dpi(window_));
  ASSERT_TRUE(placed) << placed.error().full();
  EXPECT_EQ(window_client_rect_on_screen(window_).value(), target);
  // The answer is the outer rectangle, frame included, and not the target that was passed in.
  EXPECT_EQ(window_rect_checked(window_).value(), *placed);

  const std::vector<MonitorInfo> monitors = enumerate_monitors();
  ASSERT_FALSE(monitors.empty());
  for (const MonitorInfo& monitor : monitors) {
    EXPECT_GE(monitor.dpi, 1U);
    EXPECT_EQ(std::pair(monitor.anchor_x, monitor.anchor_y), work_area_centre(monitor.work));
  }
}

// A window manager keeps the frame of a window placed against the screen's
// edge inside the screen as it maps it; the window is placed again, and its
// client area stays on the target until the window hides.
TEST_F(PanelWindow, APlacedWindowKeepsItsPlaceAgainstTheWindowSystemUntilItHides) {
  ASSERT_TRUE(panel_install_subclass(window_, {100, 100, 1.0}));
  const MonitorInfo monitor = enumerate_monitors().at(0);
  // The bottom right corner of the monitor: on a 1920 by 1080 screen at the origin this is {1620,
  // 880, 1920, 1080}, so the frame reaches past both edges.
  const Rect target{monitor.monitor.right - 300, monitor.monitor.bottom - 200,
                    monitor.monitor.right, monitor.monitor.bottom};
  const sv::Result<Rect> placed = panel_place_on_monitor(window_, target, window_dpi(window_));
  ASSERT_TRUE(placed) << placed.error().full();
  ASSERT_GT(placed->right, monitor.monitor.right) << "the test window has no frame";
  show_window_no_activate(window_);
  // The same size shifted back until the frame fits. If the frame is 8 pixels wide at the right,
  // placed->right is 1928 and the left edge moves 8 pixels to the left.
  const Rect inside{placed->left - (placed->right - monitor.monitor.right),
                    placed->top - (placed->bottom - monitor.monitor.bottom), monitor.monitor.right,
                    monitor.monitor.bottom};
  // The window system's move, then what it leads to.
  const auto pushed_inside = [&] {
    SetWindowPos(window_, nullptr, inside.left, inside.top, inside.width(), inside.height(),
                 SWP_NOZORDER | SWP_NOACTIVATE);
    // The subclass only posts its message during SetWindowPos, so the window returns to its place
    // when this loop dispatches it.
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  };
  pushed_inside();
  EXPECT_EQ(window_rect_checked(window_).value(), *placed);
  EXPECT_EQ(window_client_rect_on_screen(window_).value(), target);

  hide_window_release_capture(window_);
  pushed_inside();
  // Hiding dropped the kept place, so the same push now stays in effect.
  EXPECT_EQ(window_rect_checked(window_).value(), inside);
}

TEST_F(PanelWindow, AHoverPreviewWithoutAMinimumSizeLeavesTheForegroundWhereItIs) {
  HWND front =
      CreateWindowExW(0, L"SvPanelTestWindow", L"front", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 600, 500,
                      300, 200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(front, nullptr);
  SetForegroundWindow(front);
  // A precondition: the later foreground checks mean nothing unless the front window really got
  // the foreground.
  ASSERT_EQ(GetForegroundWindow(), front);

  // The preview's three sizing parameters: no minimum size at all.
  ASSERT_TRUE(panel_install_subclass(window_, {1.0, 1.0, 1.0}));
  const Rect first{300, 200, 420, 240};
  const sv::Result<Rect> placed = place_window_client_rect(window_, first, window_dpi(window_));
  ASSERT_TRUE(placed) << placed.error().full();
  // Unlike panel_place_on_monitor, this function answers the client rectangle, so it can be
  // compared with the target directly.
  EXPECT_EQ(*placed, first);
  show_window_no_activate(window_);
  EXPECT_TRUE(window_is_visible(window_));
  EXPECT_NE(GetWindowLongPtrW(window_, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
  EXPECT_EQ(GetForegroundWindow(), front);

  const FrameSizes frame = frame_sizes(window_rect_checked(window_).value(),
                                       window_client_rect_on_screen(window_).value());
  MINMAXINFO info{};
  SendMessageW(window_, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  const auto [min_width, min_height] =
      panel_minimum_client_size(window_dpi(window_), {1.0, 1.0, 1.0});
  EXPECT_EQ(info.ptMinTrackSize.x, frame.left + frame.right + min_width);
  EXPECT_EQ(info.ptMinTrackSize.y, frame.top + frame.bottom + min_height);
  // One unit comes to 1 pixel at 96 DPI, and at 144 DPI 1.5 rounds to 2.
  EXPECT_LE(min_width, 2);

  // Moving it to the next row, smaller, and hiding it keep the front window.
  const Rect second{300, 420, 380, 430};
  // A client area of 80 by 10 pixels shows that the tiny minimum really lets the preview shrink to
  // a low row.
  EXPECT_EQ(place_window_client_rect(window_, second, window_dpi(window_)).value(), second);
  EXPECT_EQ(GetForegroundWindow(), front);
  hide_window_release_capture(window_);
  EXPECT_FALSE(window_is_visible(window_));
  EXPECT_EQ(GetForegroundWindow(), front);
  // The fixture destroys only window_, so this second window has to be destroyed here.
  DestroyWindow(front);
}

// The sink belongs to the process and cannot be taken out again, so the first installation
// succeeds only if nothing in the same process has installed one before.
TEST(SystemSettingsSink, IsSetOnce) {
  ASSERT_TRUE(install_system_settings_sink([](UINT, WPARAM, LPARAM) {}));
  const auto again = install_system_settings_sink([](UINT, WPARAM, LPARAM) {});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().full(), "the system settings sink is already set");
}

}  // namespace
