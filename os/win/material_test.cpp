// The window material applied to a plain Win32 window, and cloaked opening
// with its one reveal.

#include "os/win/material.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "os/win/testing/support.h"
#include "os/win/window_reveal.h"

using namespace sv::os;
using namespace sv::os::win;

namespace {

// WM_NCACTIVATE messages in the order they arrived, shared by the tests, so a test clears the list
// just before the step it wants to count.
std::vector<std::pair<UINT, WPARAM>> nc_activations;

// The value is recorded as it arrives here, which need not be what was sent: one test sends FALSE
// and expects TRUE in the list.
LRESULT CALLBACK recording_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCACTIVATE) nc_activations.emplace_back(message, wparam);
  return DefWindowProcW(window, message, wparam, lparam);
}

// The class stays registered after the first call, so a later RegisterClassW fails; its result is
// ignored because CreateWindowExW finds the existing class. Without WS_VISIBLE the window starts
// hidden.
HWND make_window(DWORD extended_style) {
  WNDCLASSW description{};
  description.lpfnWndProc = recording_proc;
  description.hInstance = GetModuleHandleW(nullptr);
  description.lpszClassName = L"SvMaterialTestWindow";
  RegisterClassW(&description);
  return CreateWindowExW(extended_style, L"SvMaterialTestWindow", L"material", WS_OVERLAPPEDWINDOW,
                         50, 50, 300, 200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

// Empties the thread's queue and returns without waiting, so messages posted by an earlier step
// are delivered before a test counts.
void pump_messages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

TEST(WinMaterial, AToolWindowKeepsItsFrameDrawnActive) {
  HWND window = make_window(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE);
  ASSERT_NE(window, nullptr);
  nc_activations.clear();
  apply_window_material(window, true, MaterialKind::Acrylic, 22621);
  // Installing the active frame draws it active at once.
  ASSERT_FALSE(nc_activations.empty());
  EXPECT_EQ(nc_activations.back().second, static_cast<WPARAM>(TRUE));

  // Drops the records of the setup, so the two entries counted below come from this one
  // deactivation.
  nc_activations.clear();
  SendMessageW(window, WM_NCACTIVATE, FALSE, 0);
  pump_messages();
  // The deactivation is drawn as active, and reasserted after it.
  ASSERT_EQ(nc_activations.size(), 2U);
  EXPECT_EQ(nc_activations[0].second, static_cast<WPARAM>(TRUE));
  EXPECT_EQ(nc_activations[1].second, static_cast<WPARAM>(TRUE));
  // A window resized under acrylic still works (the accent is set again).
  EXPECT_TRUE(
      SetWindowPos(window, nullptr, 0, 0, 350, 250, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE));
  // Back to opaque: still a well-behaved window.
  apply_window_material(window, false, MaterialKind::Default, 22621);
  DestroyWindow(window);
}

TEST(WinMaterial, AnOrdinaryWindowIsNotForcedActive) {
  HWND window = make_window(0);
  ASSERT_NE(window, nullptr);
  apply_window_material(window, false, MaterialKind::Mica, 22000);
  // Cleared after the material is applied, so the single entry expected is the FALSE sent next,
  // with no second message behind it.
  nc_activations.clear();
  SendMessageW(window, WM_NCACTIVATE, FALSE, 0);
  pump_messages();
  ASSERT_EQ(nc_activations.size(), 1U);
  EXPECT_EQ(nc_activations[0].second, static_cast<WPARAM>(FALSE));
  DestroyWindow(window);
}

// Dispatches while it waits; one long sleep would hold back this thread's timer and posted
// messages.
void run_messages_for(std::chrono::milliseconds time) {
  const auto end = std::chrono::steady_clock::now() + time;
  while (std::chrono::steady_clock::now() < end) {
    pump_messages();
    Sleep(10);
  }
}

TEST(WinReveal, TheFirstFrameRevealsAndTheFallbackDoesNothingLater) {
  HWND window = make_window(0);
  int actions = 0;
  std::function<void()> reveal = open_cloaked_window(window, [&] { ++actions; });
  reveal();
  EXPECT_EQ(actions, 1);
  reveal();
  // 800 ms runs past the half-second fallback, which would raise the count to 2 if it still acted.
  run_messages_for(std::chrono::milliseconds(800));
  EXPECT_EQ(actions, 1);
  DestroyWindow(window);
}

TEST(WinReveal, WithoutAFrameTheFallbackRevealsAfterHalfASecond) {
  HWND window = make_window(0);
  int actions = 0;
  std::function<void()> reveal = open_cloaked_window(window, [&] { ++actions; });
  run_messages_for(std::chrono::milliseconds(200));
  EXPECT_EQ(actions, 0);
  // The two waits span 0 to 200 ms and 200 to at least 900 ms, so a fallback at 500 ms falls in
  // the second.
  run_messages_for(std::chrono::milliseconds(700));
  EXPECT_EQ(actions, 1);
  reveal();  // a late first frame
  EXPECT_EQ(actions, 1);
  DestroyWindow(window);
}

TEST(WinReveal, AWindowClosedBeforeTheFallbackIsLeftAlone) {
  HWND window = make_window(0);
  int actions = 0;
  std::function<void()> reveal = open_cloaked_window(window, [&] { ++actions; });
  DestroyWindow(window);
  run_messages_for(std::chrono::milliseconds(800));
  EXPECT_EQ(actions, 0);
}

}  // namespace
