// The keyboard layer and global hotkeys on Win32 (run under Wine): marked
// injected keys fire the double tap only while the self-test accepts them,
// Win+V is taken over once per press and its V never reaches later hooks,
// the trigger hook is out once destroyed and can start again at once,
// Escape goes to a running drag-out, and a hotkey that is held elsewhere is
// "in use".

#include "os/win/keyboard.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "os/win/drag_out.h"
#include "os/win/hotkeys.h"
#include "os/win/testing/support.h"

namespace sv::os::win {
namespace {

using testing::wait_until;
namespace mod = core::settings::modifier;

std::atomic<int> g_double_taps{0};
std::atomic<int> g_win_v{0};
// The V events a hook installed before the trigger hook still sees.
std::atomic<int> g_v_seen{0};

LRESULT CALLBACK observer_proc(int code, WPARAM message, LPARAM data) {
  if (code >= 0 && reinterpret_cast<const KBDLLHOOKSTRUCT*>(data)->vkCode == 'V') ++g_v_seen;
  return ::CallNextHookEx(nullptr, code, message, data);
}

INPUT marked(WORD vk, bool press) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = vk;
  input.ki.dwFlags = press ? 0 : KEYEVENTF_KEYUP;
  input.ki.dwExtraInfo = kProbeMarker;
  return input;
}

void send(std::vector<INPUT> inputs) {
  ASSERT_EQ(::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)),
            inputs.size());
}

// The hooks of this thread run on its messages: pumps them while waiting.
bool pump_until(const std::function<bool()>& done) {
  return wait_until(
      [&] {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
        return done();
      },
      std::chrono::seconds(5));
}

class TriggerHookTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    (void)double_tap_sink().set([] { ++g_double_taps; });
    (void)win_v_sink().set([] { ++g_win_v; });
  }
};

TEST_F(TriggerHookTest, MarkedKeysFireTheDoubleTapOnlyWhenAccepted) {
  double_tap_detector().configure(core::settings::DoubleTapKey::Control,
                                  core::settings::DoubleTapSide::Any);
  auto hook = TriggerHook::start();
  ASSERT_TRUE(hook) << hook.error().full();
  const std::vector<INPUT> taps{marked(VK_LCONTROL, true), marked(VK_LCONTROL, false),
                                marked(VK_LCONTROL, true), marked(VK_LCONTROL, false)};

  trigger_flags().accept_probe_events = false;
  send(taps);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(g_double_taps, 0);

  trigger_flags().accept_probe_events = true;
  send(taps);
  EXPECT_TRUE(wait_until([] { return g_double_taps == 1; }, std::chrono::seconds(5)));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(g_double_taps, 1);
  trigger_flags().accept_probe_events = false;
}

TEST_F(TriggerHookTest, WinVIsSwallowedOncePerPress) {
  HHOOK observer =
      ::SetWindowsHookExW(WH_KEYBOARD_LL, observer_proc, ::GetModuleHandleW(nullptr), 0);
  ASSERT_NE(observer, nullptr);
  trigger_flags().win_v_enabled = true;
  trigger_flags().accept_probe_events = true;
  auto hook = TriggerHook::start();
  ASSERT_TRUE(hook) << hook.error().full();

  // Win down, V pressed with one repeat, V up, Win up.
  send({marked(VK_LWIN, true), marked('V', true), marked('V', true), marked('V', false),
        marked(VK_LWIN, false)});
  EXPECT_TRUE(pump_until([] { return g_win_v == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  pump_until([] { return true; });
  EXPECT_EQ(g_win_v, 1);
  EXPECT_EQ(g_v_seen, 0);

  // V alone passes.
  send({marked('V', true), marked('V', false)});
  EXPECT_TRUE(pump_until([] { return g_v_seen == 2; }));
  EXPECT_EQ(g_win_v, 1);

  trigger_flags().win_v_enabled = false;
  trigger_flags().accept_probe_events = false;
  ::UnhookWindowsHookEx(observer);
}

// The hook is out once its destructor returned, even while keys come in
// meanwhile; one started right after is the only one (two would feed each
// key to the detector twice, and no double tap would complete).
TEST_F(TriggerHookTest, IsOutOnceDestroyedAndStartsAgain) {
  trigger_flags().win_v_enabled = true;
  trigger_flags().accept_probe_events = true;
  double_tap_detector().configure(core::settings::DoubleTapKey::Control,
                                  core::settings::DoubleTapSide::Any);
  auto hook = TriggerHook::start();
  ASSERT_TRUE(hook) << hook.error().full();
  EXPECT_TRUE((*hook)->running());

  // Marked Shift taps while the hook goes (a hook of this thread would hold
  // them up while it waits).
  std::atomic<bool> typing{true};
  std::thread typist([&typing] {
    while (typing) {
      std::vector<INPUT> tap{marked(VK_LSHIFT, true), marked(VK_LSHIFT, false)};
      ::SendInput(static_cast<UINT>(tap.size()), tap.data(), sizeof(INPUT));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  hook->reset();
  typing = false;
  typist.join();

  // Win+V now reaches a hook installed before, and nothing takes it over.
  HHOOK observer =
      ::SetWindowsHookExW(WH_KEYBOARD_LL, observer_proc, ::GetModuleHandleW(nullptr), 0);
  ASSERT_NE(observer, nullptr);
  const int seen = g_v_seen;
  const int taken = g_win_v;
  send({marked(VK_LWIN, true), marked('V', true), marked('V', false), marked(VK_LWIN, false)});
  EXPECT_TRUE(pump_until([&] { return g_v_seen == seen + 2; }));
  EXPECT_EQ(g_win_v, taken);

  auto again = TriggerHook::start();
  ASSERT_TRUE(again) << again.error().full();
  const int taps = g_double_taps;
  send({marked(VK_LCONTROL, true), marked(VK_LCONTROL, false), marked(VK_LCONTROL, true),
        marked(VK_LCONTROL, false)});
  EXPECT_TRUE(pump_until([&] { return g_double_taps == taps + 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(g_double_taps, taps + 1);
  again->reset();

  double_tap_detector().configure(core::settings::DoubleTapKey::Disabled,
                                  core::settings::DoubleTapSide::Any);
  trigger_flags().win_v_enabled = false;
  trigger_flags().accept_probe_events = false;
  ::UnhookWindowsHookEx(observer);
}

std::atomic<int> g_down_seen{0};
LRESULT CALLBACK down_observer_proc(int code, WPARAM message, LPARAM data) {
  if (code >= 0 && reinterpret_cast<const KBDLLHOOKSTRUCT*>(data)->vkCode == VK_DOWN) {
    ++g_down_seen;
  }
  return ::CallNextHookEx(nullptr, code, message, data);
}

TEST(PanelKeyHook, SwallowsHookKeysWithTheirRepeatsAndRelease) {
  static std::mutex mutex;
  static std::vector<HookKeyEvent> events;
  (void)key_sink().set([](HookKeyEvent event) {
    const std::lock_guard lock(mutex);
    events.push_back(event);
  });
  publish_hook_keys({{Key::Down, 0}, {Key::Space, 0}});
  HHOOK observer =
      ::SetWindowsHookExW(WH_KEYBOARD_LL, down_observer_proc, ::GetModuleHandleW(nullptr), 0);
  ASSERT_NE(observer, nullptr);
  const auto pump = [](std::chrono::milliseconds time) {
    wait_until(
        [] {
          MSG msg;
          while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
          return false;
        },
        time);
  };
  const HWND front = ::GetForegroundWindow();
  Keyboard keyboard;
  ASSERT_TRUE(keyboard.hook_start(reinterpret_cast<std::uintptr_t>(front),
                                  reinterpret_cast<std::uintptr_t>(front)));
  const auto key = [](WORD vk, bool press) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.dwFlags = press ? 0 : KEYEVENTF_KEYUP;
    return input;
  };
  send({key(VK_DOWN, true), key(VK_DOWN, true), key(VK_SPACE, true), key(VK_SPACE, true),
        key(VK_SPACE, false)});
  pump(std::chrono::milliseconds(400));
  // The panel hides while Down is held: its release is still swallowed.
  keyboard.hook_stop();
  send({key(VK_DOWN, false)});
  pump(std::chrono::milliseconds(300));
  EXPECT_EQ(g_down_seen, 0);
  {
    const std::lock_guard lock(mutex);
    EXPECT_EQ(events,
              (std::vector<HookKeyEvent>{HookKeyPress{KeyPhase::Down, false, false, Key::Down},
                                         HookKeyPress{KeyPhase::Repeat, false, false, Key::Down},
                                         HookKeyPress{KeyPhase::Down, false, false, Key::Space},
                                         HookKeyPress{KeyPhase::Up, false, false, Key::Space}}));
  }
  // Once hidden, the key passes.
  send({key(VK_DOWN, true), key(VK_DOWN, false)});
  pump(std::chrono::milliseconds(300));
  EXPECT_EQ(g_down_seen, 2);
  ::UnhookWindowsHookEx(observer);
}

std::atomic<int> g_escape_seen{0};
LRESULT CALLBACK escape_observer_proc(int code, WPARAM message, LPARAM data) {
  if (code >= 0 && reinterpret_cast<const KBDLLHOOKSTRUCT*>(data)->vkCode == VK_ESCAPE) {
    ++g_escape_seen;
  }
  return ::CallNextHookEx(nullptr, code, message, data);
}

// While a drag-out runs, Escape belongs to the drag: the hook notes it in
// the drag state and posts it to the drag's window, and neither its press
// nor its release reaches a later hook. Without a drag it passes.
TEST(PanelKeyHook, HandsEscapeToARunningDragOut) {
  const HWND drag_window = ::CreateWindowExW(0, L"STATIC", L"drag", WS_POPUP, 0, 0, 10, 10, nullptr,
                                             nullptr, nullptr, nullptr);
  ASSERT_NE(drag_window, nullptr);
  HHOOK observer =
      ::SetWindowsHookExW(WH_KEYBOARD_LL, escape_observer_proc, ::GetModuleHandleW(nullptr), 0);
  ASSERT_NE(observer, nullptr);
  const HWND front = ::GetForegroundWindow();
  Keyboard keyboard;
  ASSERT_TRUE(keyboard.hook_start(reinterpret_cast<std::uintptr_t>(front),
                                  reinterpret_cast<std::uintptr_t>(front)));
  const auto escape = [](bool press) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = VK_ESCAPE;
    input.ki.dwFlags = press ? 0 : KEYEVENTF_KEYUP;
    return input;
  };
  // The hook answers from its own thread; this thread only serves the
  // observer and collects what reached the drag's window.
  std::optional<MSG> posted;
  const auto pump_until = [&](const std::function<bool()>& done) {
    return wait_until(
        [&] {
          MSG msg;
          while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.hwnd == drag_window && msg.message == WM_KEYDOWN) posted = msg;
            ::DispatchMessageW(&msg);
          }
          return done();
        },
        std::chrono::seconds(5));
  };

  DragOutState& drag = drag_out_state();
  drag.escape_seen = false;
  drag.window = drag_window;
  drag.armed = true;
  send({escape(true), escape(false)});
  EXPECT_TRUE(pump_until([&] { return posted.has_value(); }));
  drag.armed = false;
  drag.window = nullptr;
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->wParam, static_cast<WPARAM>(VK_ESCAPE));
  EXPECT_EQ(posted->lParam, 0x10001);
  EXPECT_TRUE(drag.escape_seen.exchange(false));
  EXPECT_NE(drag.escape_time, 0);
  EXPECT_EQ(g_escape_seen, 0);

  send({escape(true), escape(false)});
  EXPECT_TRUE(pump_until([] { return g_escape_seen == 2; }));
  EXPECT_FALSE(drag.escape_seen);
  keyboard.hook_stop();
  ::UnhookWindowsHookEx(observer);
  ::DestroyWindow(drag_window);
}

TEST(Win32Hotkeys, KeyTableAndInUse) {
  EXPECT_EQ(virtual_key(Key::C), 0x43);
  EXPECT_EQ(virtual_key(Key::Enter), 0x0D);
  EXPECT_EQ(virtual_key(Key::NumpadEqual), 0x92);  // not the E key's 0x45
  EXPECT_EQ(virtual_key(Key::Comma), 0xBC);
  EXPECT_EQ(key_for_virtual_key(0x70), Key::F1);
  EXPECT_EQ(hotkey_modifier_flags({Key::C, mod::kAlt}), UINT(MOD_ALT | MOD_NOREPEAT));
  EXPECT_EQ(hotkey_modifier_flags({Key::K, mod::kSuper}), UINT(MOD_WIN | MOD_NOREPEAT));

  auto first = Win32HotkeyService::open();
  auto second = Win32HotkeyService::open();
  ASSERT_TRUE(first && second);
  const KeyChord chord{Key::F9, mod::kControl | mod::kAlt | mod::kShift};
  ASSERT_TRUE((*first)->register_hotkey(chord, hotkey_id(chord)));
  Hotkeys hotkeys(**second);
  core::settings::Shortcuts shortcuts;
  shortcuts.open_clipboard = "Ctrl+Alt+Shift+F9";
  shortcuts.open_preference = "";
  hotkeys.register_hotkeys(shortcuts);
  EXPECT_TRUE(hotkeys.failures().panel_failed);
  ASSERT_TRUE((*first)->unregister_hotkey(chord, hotkey_id(chord)));
  hotkeys.register_hotkeys(shortcuts);
  EXPECT_FALSE(hotkeys.failures().panel_failed);
  hotkeys.unregister_all();
}

}  // namespace
}  // namespace sv::os::win
