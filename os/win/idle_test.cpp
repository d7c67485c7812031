// The idle rule on a plain Win32 window standing in for the program's
// windows: none while one of them is visible, the time since the last input
// while they are all hidden.

#include "os/idle.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace {

HWND make_window() {
  WNDCLASSW description{};
  description.lpfnWndProc = DefWindowProcW;
  description.hInstance = GetModuleHandleW(nullptr);
  description.lpszClassName = L"SvIdleTestWindow";
  RegisterClassW(&description);
  return CreateWindowExW(0, L"SvIdleTestWindow", L"panel", WS_OVERLAPPEDWINDOW, 100, 100, 300, 200,
                         nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

}  // namespace

TEST(WinUserIdleTime, IsNoneWhileAWindowOfThisProcessIsVisibleOnly) {
  HWND window = make_window();
  ASSERT_NE(window, nullptr);

  const auto hidden = sv::os::user_idle_time();
  ASSERT_TRUE(hidden.has_value()) << "a hidden window left no idle time";

  ShowWindow(window, SW_SHOWNOACTIVATE);
  EXPECT_EQ(sv::os::user_idle_time(), std::nullopt);

  ShowWindow(window, SW_HIDE);
  const auto again = sv::os::user_idle_time();
  ASSERT_TRUE(again.has_value()) << "the idle time stayed none after the window was hidden";
  // No input came in between: the time since the last one only grew.
  EXPECT_GE(*again, *hidden);
  DestroyWindow(window);
}
