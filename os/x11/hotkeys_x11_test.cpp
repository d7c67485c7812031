// Global hotkeys on a real X server with a window manager: a press reaches
// the hotkey bridge while another window keeps the focus, and a chord that
// another client grabbed first is reported as in use.

#include <unistd.h>

#include <atomic>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "os/hotkeys.h"
#include "os/x11/hotkey_service.h"
#include "os/x11/key_grabs.h"
#include "os/x11/test_desktop.h"
#include "testing/captured_log.h"

namespace sv::os::x11 {
namespace {

using ::testing::Contains;
using testing::eventually;
using ::testing::Not;

class HotkeysOnX11 : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(desktop_.error(), "") << desktop_.error(); }

  void focus(const testing::PeerWindow& peer) { ASSERT_TRUE(desktop_.focus(peer.id())); }

  testing::TestDesktop desktop_;
};

TEST_F(HotkeysOnX11, PressReachesTheBridgeWhileThePeerKeepsTheFocus) {
  testing::PeerWindow peer(desktop_.display(), "peer");
  focus(peer);

  auto service = X11HotkeyService::open(desktop_.display());
  ASSERT_TRUE(service) << service.error().full();
  Hotkeys hotkeys(**service, (*service)->win_v_is_hotkey());
  core::settings::Shortcuts shortcuts;
  shortcuts.win_v = true;
  hotkeys.register_hotkeys(shortcuts);
  ASSERT_TRUE(hotkeys.panel());
  EXPECT_EQ(hotkeys.failures(), HotkeyFailures{});

  std::atomic<int> win_v{0};
  std::atomic<int> panel{0};
  std::atomic<int> preference{0};
  std::thread bridge([&] {
    hotkey_bridge_loop(**service, *hotkeys.actions(),
                       {.panel = [&] { return ++panel, true; },
                        .quick_paste = [](int) { return true; },
                        .preference = [&] { return ++preference, true; },
                        .plain_paste = [] { return true; },
                        .win_v = [&] { return ++win_v, true; },
                        .mask_modifier_release = {}});
  });

  desktop_.run("xdotool", {"key", "alt+c"});
  EXPECT_TRUE(eventually([&] { return panel == 1; }));
  desktop_.run("xdotool", {"key", "alt+x"});
  EXPECT_TRUE(eventually([&] { return preference == 1; }));
  // Super+V is an ordinary hotkey here.
  desktop_.run("xdotool", {"key", "super+v"});
  EXPECT_TRUE(eventually([&] { return win_v == 1; }));
  // With NumLock on the grab still holds.
  desktop_.run("xdotool", {"key", "Num_Lock", "alt+c", "Num_Lock"});
  EXPECT_TRUE(eventually([&] { return panel == 2; }));
  EXPECT_EQ(desktop_.focused_window(), peer.id());

  // The hotkey's C never reached the peer; a plain C does.
  desktop_.run("xdotool", {"key", "c"});
  const xcb_keycode_t c = testing::keycode_of(peer.connection(), 'c');
  const auto presses = peer.presses(std::chrono::milliseconds(300));
  EXPECT_EQ(std::count(presses.begin(), presses.end(), c), 1);

  // Unregistered, Alt+C goes to the peer.
  hotkeys.unregister_all();
  desktop_.run("xdotool", {"key", "alt+c"});
  EXPECT_THAT(peer.presses(std::chrono::milliseconds(300)), Contains(c));
  EXPECT_EQ(panel, 2);

  (*service)->close();
  bridge.join();
}

// Starts another program that grabs Alt+C and waits until it holds it; its
// pid.
pid_t start_alt_c_grabber(testing::TestDesktop& desktop) {
  const std::string grabber =
      "import sys, time\n"
      "from Xlib import X, XK, display\n"
      "d = display.Display()\n"
      "code = d.keysym_to_keycode(XK.string_to_keysym('c'))\n"
      "d.screen().root.grab_key(code, X.Mod1Mask, True, X.GrabModeAsync, X.GrabModeAsync)\n"
      "d.sync()\n"
      "print('ready', flush=True)\n"
      "time.sleep(60)\n";
  int output = -1;
  const pid_t other = desktop.start("/usr/bin/python3", {"-c", grabber}, true, &output);
  if (other <= 0) return other;
  // Python may write the word and its newline apart: read the whole line,
  // or the closed pipe kills the grabber on its newline and frees the chord.
  std::string ready;
  for (char c = 0; c != '\n' && ::read(output, &c, 1) == 1;) ready += c;
  ::close(output);
  return ready == "ready\n" ? other : -1;
}

TEST_F(HotkeysOnX11, AChordGrabbedByAnotherClientIsInUse) {
  const pid_t other = start_alt_c_grabber(desktop_);
  ASSERT_GT(other, 0);

  auto service = X11HotkeyService::open(desktop_.display());
  ASSERT_TRUE(service) << service.error().full();
  Hotkeys hotkeys(**service);
  sv::testing::CapturedLog log;
  hotkeys.register_hotkeys(core::settings::Shortcuts{});
  EXPECT_TRUE(hotkeys.failures().panel_failed);
  EXPECT_FALSE(hotkeys.failures().preference_failed);
  EXPECT_THAT(log.messages(core::log::Level::Error),
              Contains("hotkey alt+KeyC could not be registered: already registered by another "
                       "program"));

  // Once the other program is gone the next registration takes the chord;
  // the server drops the grab when it has seen the connection close.
  desktop_.stop(other);
  EXPECT_TRUE(eventually([&] {
    hotkeys.register_hotkeys(core::settings::Shortcuts{});
    return !hotkeys.failures().panel_failed;
  }));
  EXPECT_TRUE(hotkeys.panel());
}

// Grabbing several chords at once answers for each: the one another client
// holds is in use and stays ungrabbed, the others are taken.
TEST_F(HotkeysOnX11, GrabbingSeveralChordsAnswersForEach) {
  const pid_t other = start_alt_c_grabber(desktop_);
  ASSERT_GT(other, 0);
  auto connection = Connection::open(desktop_.display());
  ASSERT_TRUE(connection) << connection.error().full();
  KeyGrabs grabs(**connection);
  const std::vector<KeyChord> chords = {*core::settings::parse_keystroke("alt-x"),
                                        *core::settings::parse_keystroke("alt-c"),
                                        *core::settings::parse_keystroke("secondary-shift-v")};
  const std::vector<Result<void>> grabbed = grabs.grab_each(chords);
  ASSERT_EQ(grabbed.size(), chords.size());
  EXPECT_TRUE(grabbed[0]);
  ASSERT_FALSE(grabbed[1]);
  EXPECT_EQ(grabbed[1].error().message(), kHotkeyInUse);
  EXPECT_TRUE(grabbed[2]);
  xcb_key_symbols_t* symbols = xcb_key_symbols_alloc((*connection)->get());
  const auto code = [&](char key) {
    XcbPtr<xcb_keycode_t> codes(xcb_key_symbols_get_keycode(symbols, key));
    return codes ? codes.get()[0] : xcb_keycode_t{0};
  };
  EXPECT_EQ(grabs.grabbed(code('x'), XCB_MOD_MASK_1), chords[0]);
  EXPECT_EQ(grabs.grabbed(code('c'), XCB_MOD_MASK_1), std::nullopt);
  EXPECT_EQ(grabs.grabbed(code('v'), XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT), chords[2]);
  xcb_key_symbols_free(symbols);
  desktop_.stop(other);
}

}  // namespace
}  // namespace sv::os::x11
