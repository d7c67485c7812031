// The low-level mouse hook on Win32 (run under Wine): with the middle
// trigger, a middle click is swallowed from the hooks installed before it
// and fires the trigger; a middle drag reaches them as one replayed press,
// the moves and the release; the back button fires on its release while the
// forward button passes; a press elsewhere while the watch is on is a click
// outside.

#include "os/win/mouse.h"

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "os/win/keyboard.h"
#include "os/win/testing/support.h"

namespace sv::os::win {
namespace {

using namespace std::chrono_literals;
using testing::wait_until;

std::mutex g_mutex;
std::vector<MouseHookEvent> g_events;
// The button messages that a hook installed before the mouse hook sees,
// with whether they carry the self-input marker.
std::vector<std::pair<WPARAM, bool>> g_seen;

LRESULT CALLBACK observer_proc(int code, WPARAM message, LPARAM data) {
  if (code >= 0 && message != WM_MOUSEMOVE) {
    const auto& event = *reinterpret_cast<const MSLLHOOKSTRUCT*>(data);
    const std::lock_guard lock(g_mutex);
    g_seen.emplace_back(message, event.dwExtraInfo == kSelfInputMarker);
  }
  return ::CallNextHookEx(nullptr, code, message, data);
}

// A hook installed before the one under test, on a thread of its own.
class Observer {
 public:
  Observer() {
    std::promise<DWORD> started;
    auto id = started.get_future();
    thread_ = std::thread([&started] {
      HHOOK hook = ::SetWindowsHookExW(WH_MOUSE_LL, observer_proc, ::GetModuleHandleW(nullptr), 0);
      MSG msg;
      ::PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
      started.set_value(::GetCurrentThreadId());
      while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
      }
      if (hook != nullptr) ::UnhookWindowsHookEx(hook);
    });
    thread_id_ = id.get();
  }
  ~Observer() {
    ::PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
    thread_.join();
  }

 private:
  std::thread thread_;
  DWORD thread_id_ = 0;
};

INPUT mouse(DWORD flags, DWORD data = 0, LONG dx = 0, LONG dy = 0) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = flags;
  input.mi.mouseData = data;
  input.mi.dx = dx;
  input.mi.dy = dy;
  return input;
}

void send(std::vector<INPUT> inputs) {
  for (INPUT& input : inputs) {
    ASSERT_EQ(::SendInput(1, &input, sizeof(INPUT)), 1u);
    std::this_thread::sleep_for(30ms);
  }
}

class MouseHookTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    (void)mouse_sink().set([](MouseHookEvent event) {
      const std::lock_guard lock(g_mutex);
      g_events.push_back(event);
    });
    mouse_hook().set_starter([]() -> Result<std::unique_ptr<MouseHookThread>> {
      SV_TRY(auto hook, Win32MouseHook::start());
      return std::unique_ptr<MouseHookThread>(std::move(hook));
    });
  }

  void SetUp() override {
    // Away from every window of this process.
    ::SetCursorPos(600, 500);
    take();
  }
  void TearDown() override {
    (void)mouse_hook().watch_outside_clicks(false);
    (void)mouse_hook().set_trigger(MouseButton::None);
    EXPECT_FALSE(mouse_hook().running());
  }

  // What the sink and the observer got, once things settled.
  static std::pair<std::vector<MouseHookEvent>, std::vector<std::pair<WPARAM, bool>>> take() {
    std::this_thread::sleep_for(200ms);
    const std::lock_guard lock(g_mutex);
    return {std::exchange(g_events, {}), std::exchange(g_seen, {})};
  }

  Observer observer_;
};

const MouseHookEvent kTrigger{MouseHookEventKind::Trigger, 0, 0};

TEST_F(MouseHookTest, MiddleClickIsSwallowedAndTriggers) {
  ASSERT_TRUE(mouse_hook().set_trigger(MouseButton::Middle));
  send({mouse(MOUSEEVENTF_MIDDLEDOWN), mouse(MOUSEEVENTF_MIDDLEUP)});
  const auto [events, seen] = take();
  EXPECT_EQ(events, std::vector<MouseHookEvent>{kTrigger});
  EXPECT_TRUE(seen.empty()) << seen.size() << " messages passed";
}

TEST_F(MouseHookTest, MiddleDragReachesTheApplicationAsOneReplayedPress) {
  ASSERT_TRUE(mouse_hook().set_trigger(MouseButton::Middle));
  send({mouse(MOUSEEVENTF_MIDDLEDOWN), mouse(MOUSEEVENTF_MOVE, 0, 30, 0),
        mouse(MOUSEEVENTF_MOVE, 0, 30, 0), mouse(MOUSEEVENTF_MIDDLEUP)});
  const auto [events, seen] = take();
  EXPECT_TRUE(events.empty());
  const std::vector<std::pair<WPARAM, bool>> expected{{WM_MBUTTONDOWN, true},
                                                      {WM_MBUTTONUP, false}};
  EXPECT_EQ(seen, expected);
}

TEST_F(MouseHookTest, BackTriggersOnReleaseAndForwardPasses) {
  ASSERT_TRUE(mouse_hook().set_trigger(MouseButton::Back));
  send({mouse(MOUSEEVENTF_XDOWN, XBUTTON1)});
  EXPECT_TRUE(take().first.empty()) << "no trigger on the press";
  send({mouse(MOUSEEVENTF_XUP, XBUTTON1), mouse(MOUSEEVENTF_XDOWN, XBUTTON2),
        mouse(MOUSEEVENTF_XUP, XBUTTON2)});
  const auto [events, seen] = take();
  EXPECT_EQ(events, std::vector<MouseHookEvent>{kTrigger});
  const std::vector<std::pair<WPARAM, bool>> expected{{WM_XBUTTONDOWN, false},
                                                      {WM_XBUTTONUP, false}};
  EXPECT_EQ(seen, expected);
}

TEST_F(MouseHookTest, PressElsewhereWhileWatchingIsAClickOutside) {
  ASSERT_TRUE(mouse_hook().watch_outside_clicks(true));
  send({mouse(MOUSEEVENTF_LEFTDOWN), mouse(MOUSEEVENTF_LEFTUP)});
  const auto [events, seen] = take();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, MouseHookEventKind::ClickOutside);
  EXPECT_EQ(seen.size(), 2u) << "the click itself passes";
}

}  // namespace
}  // namespace sv::os::win
