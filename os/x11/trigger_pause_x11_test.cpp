// Trigger pause on a real X server with a window manager: a window made
// full screen by wmctrl pauses the triggers; while paused the hotkeys are
// given back, so the panel hotkey reaches the window in front.

#include "os/x11/trigger_pause.h"

#include <atomic>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "os/hotkeys.h"
#include "os/x11/hotkey_service.h"
#include "os/x11/test_desktop.h"

namespace sv::os::x11 {
namespace {

using ::testing::Contains;
using testing::eventually;
using ::testing::Not;

TEST(TriggerPauseOnX11, AFullScreenWindowPausesAndTheHotkeyReachesIt) {
  testing::TestDesktop desktop;
  ASSERT_EQ(desktop.error(), "");
  testing::PeerWindow peer(desktop.display(), "game");
  ASSERT_TRUE(desktop.focus(peer.id()));

  TriggerPause state;
  std::atomic<int> changes{0};
  ASSERT_TRUE(state.sink().set([&] { ++changes; }));
  state.set_pause_in_fullscreen(true);
  auto probe = X11ForegroundProbe::open(desktop.display());
  ASSERT_TRUE(probe);
  auto watcher = X11TriggerPauseWatcher::start(state, std::move(*probe), desktop.display());
  ASSERT_TRUE(watcher) << watcher.error().full();

  auto service = X11HotkeyService::open(desktop.display());
  ASSERT_TRUE(service);
  Hotkeys hotkeys(**service);
  hotkeys.register_hotkeys(core::settings::Shortcuts{});
  ASSERT_TRUE(hotkeys.panel());

  const xcb_keycode_t c = testing::keycode_of(peer.connection(), 'c');
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(state.paused());
  desktop.run("xdotool", {"key", "alt+c"});
  EXPECT_THAT(peer.presses(std::chrono::milliseconds(300)), Not(Contains(c)));

  desktop.run("wmctrl", {"-i", "-r", std::to_string(peer.id()), "-b", "add,fullscreen"});
  ASSERT_TRUE(eventually([&] { return state.paused(); }));
  EXPECT_EQ(changes, 1);
  // What the UI does on the notification: the hotkeys go while paused.
  hotkeys.set_paused(true);
  hotkeys.unregister_all();
  desktop.run("xdotool", {"key", "alt+c"});
  EXPECT_THAT(peer.presses(std::chrono::milliseconds(300)), Contains(c));

  desktop.run("wmctrl", {"-i", "-r", std::to_string(peer.id()), "-b", "remove,fullscreen"});
  ASSERT_TRUE(eventually([&] { return !state.paused(); }));
  hotkeys.set_paused(false);
  hotkeys.register_hotkeys(core::settings::Shortcuts{});
  EXPECT_TRUE(hotkeys.panel());
  EXPECT_EQ(changes, 2);
}

}  // namespace
}  // namespace sv::os::x11
