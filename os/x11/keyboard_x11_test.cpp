// The panel key hook on a real X server with a window manager: registered
// keys are swallowed from the focused peer and reported, other keys pass.

#include "os/x11/keyboard.h"

#include <atomic>
#include <mutex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "os/x11/test_desktop.h"

namespace sv::os::x11 {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using testing::eventually;
using ::testing::IsEmpty;
using ::testing::Not;
namespace mod = core::settings::modifier;

// The key sink is set once per process: it records into this list.
std::mutex g_mutex;
std::vector<HookKeyEvent> g_events;

std::vector<HookKeyEvent> take_events() {
  const std::lock_guard lock(g_mutex);
  return std::exchange(g_events, {});
}

HookKeyEvent press(KeyPhase phase, Key key, bool control = false, bool shift = false) {
  return HookKeyPress{phase, control, shift, key};
}

class PanelKeyHookOnX11 : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    (void)key_sink().set([](HookKeyEvent event) {
      const std::lock_guard lock(g_mutex);
      g_events.push_back(event);
    });
  }

  void SetUp() override {
    ASSERT_EQ(desktop_.error(), "");
    publish_hook_keys({{Key::Down, 0}, {Key::Enter, 0}, {Key::Space, 0}, {Key::C, mod::kControl}});
    auto keyboard = Keyboard::open(desktop_.display());
    ASSERT_TRUE(keyboard) << keyboard.error().full();
    keyboard_ = std::move(*keyboard);
    take_events();
  }

  void focus(const testing::PeerWindow& peer) { ASSERT_TRUE(desktop_.focus(peer.id())); }

  // The events reported once `count` have come (or 5 s passed) and a moment
  // more, in which no other may come.
  std::vector<HookKeyEvent> settle(std::size_t count = 0) {
    eventually([&] {
      const std::lock_guard lock(g_mutex);
      return g_events.size() >= count;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    return take_events();
  }

  void key(const std::vector<std::string>& arguments) {
    std::vector<std::string> all{"key"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    desktop_.run("xdotool", all);
  }

  testing::TestDesktop desktop_;
  std::unique_ptr<Keyboard> keyboard_;
};

TEST_F(PanelKeyHookOnX11, SwallowsRegisteredKeysAndPassesTheRest) {
  testing::PeerWindow peer(desktop_.display(), "peer");
  focus(peer);
  // What a problem report reads: the trigger hook runs from the start, the
  // panel's capture only while it is on.
  EXPECT_TRUE(keyboard_->trigger_hook_running());
  EXPECT_FALSE(keyboard_->panel_hook_installed());
  ASSERT_TRUE(keyboard_->hook_start(0, peer.id()));
  EXPECT_TRUE(keyboard_->panel_hook_installed());
  Connection& c = peer.connection();
  const xcb_keycode_t down = testing::keycode_of(c, 0xff54);
  const xcb_keycode_t x = testing::keycode_of(c, 'x');
  const xcb_keycode_t ret = testing::keycode_of(c, 0xff0d);

  key({"Down", "x", "ctrl+c"});
  // Ctrl is passed on and reported as it changes.
  EXPECT_THAT(settle(4),
              ElementsAre(press(KeyPhase::Down, Key::Down), HookKeyEvent{HookControl{true}},
                          press(KeyPhase::Down, Key::C, true), HookKeyEvent{HookControl{false}}));
  const auto presses = peer.presses(std::chrono::milliseconds(200));
  EXPECT_THAT(presses, Contains(x));
  EXPECT_THAT(presses, Not(Contains(down)));
  EXPECT_EQ(desktop_.focused_window(), peer.id());

  // Space reports its release, an arrow does not.
  desktop_.run("xdotool", {"keydown", "space", "keyup", "space"});
  desktop_.run("xdotool", {"keydown", "Down", "keyup", "Down"});
  EXPECT_THAT(settle(3),
              ElementsAre(press(KeyPhase::Down, Key::Space), press(KeyPhase::Up, Key::Space),
                          press(KeyPhase::Down, Key::Down)));

  // A key held while the panel hides keeps its release away from the peer;
  // afterwards the key passes.
  desktop_.run("xdotool", {"keydown", "Return"});
  EXPECT_THAT(settle(1), ElementsAre(press(KeyPhase::Down, Key::Enter)));
  keyboard_->hook_stop();
  EXPECT_FALSE(keyboard_->panel_hook_installed());
  desktop_.run("xdotool", {"keyup", "Return"});
  EXPECT_THAT(peer.presses(std::chrono::milliseconds(200)), IsEmpty());
  key({"Return"});
  EXPECT_THAT(peer.presses(std::chrono::milliseconds(300)), ElementsAre(ret));
  EXPECT_THAT(settle(), IsEmpty());
}

TEST_F(PanelKeyHookOnX11, CaptureEndsWhenAnotherWindowComesToTheFront) {
  testing::PeerWindow peer(desktop_.display(), "peer");
  testing::PeerWindow other(desktop_.display(), "other");
  focus(peer);
  ASSERT_TRUE(keyboard_->hook_start(0, peer.id()));
  focus(other);
  key({"Down"});
  const xcb_keycode_t down = testing::keycode_of(other.connection(), 0xff54);
  EXPECT_THAT(other.presses(std::chrono::milliseconds(400)), ElementsAre(down));
  EXPECT_FALSE(keyboard_->hook_active());
  EXPECT_THAT(settle(), IsEmpty());
}

// XTest's keys are injected ones: they tap twice only for the self-test.
TEST_F(PanelKeyHookOnX11, InjectedDoubleTapsCountOnlyWhenAccepted) {
  static std::atomic<int> taps{0};
  (void)double_tap_sink().set([] { ++taps; });
  double_tap_detector().configure(core::settings::DoubleTapKey::Control,
                                  core::settings::DoubleTapSide::Any);
  key({"Control_L", "Control_L"});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(taps, 0);
  trigger_flags().accept_probe_events = true;
  key({"Control_L", "Control_L"});
  EXPECT_TRUE(eventually([] { return taps == 1; }));
  // Ctrl then Shift is no double tap.
  key({"Control_L", "Shift_L"});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(taps, 1);
  trigger_flags().accept_probe_events = false;
  double_tap_detector().configure(core::settings::DoubleTapKey::Disabled,
                                  core::settings::DoubleTapSide::Any);
}

TEST_F(PanelKeyHookOnX11, SyntheticKeysAndHeldKeys) {
  testing::PeerWindow peer(desktop_.display(), "peer");
  focus(peer);
  const std::vector<KeyStep> steps = chord_steps({Key::V, mod::kControl});
  ASSERT_EQ(steps.size(), 4u);
  ASSERT_TRUE(keyboard_->send_key_sequence(steps));
  const xcb_keycode_t v = testing::keycode_of(peer.connection(), 'v');
  EXPECT_THAT(peer.presses(std::chrono::milliseconds(300)), Contains(v));

  const KeyStep ctrl{std::nullopt, mod::kControl, true};
  EXPECT_FALSE(keyboard_->any_key_down(std::span(&ctrl, 1)));
  desktop_.run("xdotool", {"keydown", "ctrl"});
  EXPECT_TRUE(keyboard_->any_key_down(std::span(&ctrl, 1)));
  desktop_.run("xdotool", {"keyup", "ctrl"});
  EXPECT_FALSE(keyboard_->any_key_down(std::span(&ctrl, 1)));
}

}  // namespace
}  // namespace sv::os::x11
