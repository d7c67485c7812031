// The Win32 pieces under the program's desktop: the watcher's change count,
// the paste's view of the foreground and the clipboard, and the facts the
// trigger pause reads of a window.

#include <windows.h>

#include <chrono>
#include <stop_token>
#include <thread>

#include <gtest/gtest.h>

#include "os/win/clipboard_changes.h"
#include "os/win/paste_desktop.h"
#include "os/win/testing/support.h"
#include "os/win/trigger_pause.h"

using namespace sv::os::win;
using namespace std::chrono_literals;
using sv::os::win::testing::make_backend;

namespace {

// A top-level popup of this process at the rectangle, shown without
// activation; destroyed with the object.
class Popup {
 public:
  Popup(int x, int y, int width, int height, DWORD style = WS_POPUP | WS_VISIBLE)
      : window_(CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"popup", style, x, y, width, height,
                                nullptr, nullptr, GetModuleHandleW(nullptr), nullptr)) {}
  ~Popup() {
    if (window_ != nullptr) DestroyWindow(window_);
  }
  Popup(const Popup&) = delete;
  Popup& operator=(const Popup&) = delete;
  [[nodiscard]] HWND get() const { return window_; }

 private:
  HWND window_;
};

}  // namespace

TEST(WinClipboardChanges, AWriteEndsTheWaitWithANewCountAndAStopEndsItAtOnce) {
  auto changes = WinClipboardChanges::open();
  ASSERT_TRUE(changes.has_value()) << changes.error().full();
  auto backend = make_backend();
  const std::uint32_t seen = (*changes)->change_count();
  ASSERT_TRUE(backend->write_text("counted").has_value());
  EXPECT_NE((*changes)->wait_for_change(seen, 5s, {}), seen);

  // Nothing changes: a stop from another thread ends a long wait early.
  const std::uint32_t now = (*changes)->change_count();
  std::stop_source stop;
  std::jthread stopper([&stop] {
    std::this_thread::sleep_for(100ms);
    stop.request_stop();
  });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ((*changes)->wait_for_change(now, 60s, stop.get_token()), now);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
}

TEST(WinPasteDesktop, OwnWindowsAndTheClipboardAfterTheProcessWroteIt) {
  WinPasteDesktop desktop;
  Popup popup(10, 10, 50, 50);
  ASSERT_NE(popup.get(), nullptr);
  EXPECT_TRUE(desktop.is_own_window(reinterpret_cast<std::uintptr_t>(popup.get())));
  EXPECT_FALSE(desktop.is_own_window(reinterpret_cast<std::uintptr_t>(GetShellWindow())));
  // The core writes without an owner window: the clipboard is then ours.
  ASSERT_TRUE(make_backend()->write_text("ours").has_value());
  EXPECT_TRUE(desktop.owns_clipboard());
}

TEST(WinTriggerPause, WindowFactsTellACoveringPopupFromASmallOne) {
  const int width = GetSystemMetrics(SM_CXSCREEN);
  const int height = GetSystemMetrics(SM_CYSCREEN);
  Popup covering(0, 0, width, height);
  Popup small(20, 20, 100, 80);
  Popup hidden(20, 20, 100, 80, WS_POPUP);
  const sv::os::WindowFacts whole = window_facts(covering.get());
  EXPECT_TRUE(whole.shown);
  EXPECT_FALSE(whole.shell);
  EXPECT_EQ(whole.window.width(), width);
  EXPECT_TRUE(sv::os::is_fullscreen_window(whole));
  EXPECT_FALSE(sv::os::is_fullscreen_window(window_facts(small.get())));
  EXPECT_FALSE(window_facts(hidden.get()).shown);
  EXPECT_TRUE(
      window_facts(GetShellWindow() != nullptr ? GetShellWindow() : GetDesktopWindow()).shell);
}
