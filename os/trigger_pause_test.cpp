/*
 * Checks the full-screen rule as a table, then drives one pause state through a scripted sequence
 * of foreground windows. The fake probe returns whatever window the test puts in front and counts
 * process lookups, which tells reused answers from new ones. The steps build on each other: the
 * notification count and the captured log span the sequence, so moving a step changes later
 * expectations.
 */
#include "os/trigger_pause.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/captured_log.h"

namespace sv::os {
namespace {

using ::testing::ElementsAre;

TEST(FullScreenRule, Table) {
  const Rect monitor{0, 0, 1920, 1080};
  const Rect second{1920, 0, 3840, 1080};
  struct Case {
    std::string_view what;
    WindowFacts facts;
    bool full_screen;
  };
  const Case cases[] = {
      {"borderless game covering its monitor", {monitor, monitor, true}, true},
      {"the same on the second monitor", {second, second, true}, true},
      {"larger than the monitor", {{-8, -8, 1928, 1088}, monitor, true}, true},
      {"one pixel short", {{0, 0, 1919, 1080}, monitor, true}, false},
      {"maximised with a title bar", {monitor, monitor, true, false, false, true}, false},
      {"says it is full screen", {{0, 0, 800, 600}, monitor, true, false, true}, true},
      {"the desktop", {monitor, monitor, true, true}, false},
      {"minimised or cloaked", {monitor, monitor, false}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_fullscreen_window(c.facts), c.full_screen) << c.what;
}

class FakeProbe final : public ForegroundProbe {
 public:
  std::optional<Foreground> foreground() override { return front; }
  std::vector<std::string> process_app_ids(std::uint32_t pid) override {
    ++lookups;
    // The second id is the one that equals the listed "/opt/game/game", so a pause for pid 42
    // shows that candidates after the first are tried too.
    return pid == 42 ? std::vector<std::string>{"/opt/Game/game", "/opt/game/game"}
                     : std::vector<std::string>{};
  }
  std::optional<Foreground> front;
  int lookups = 0;
};

TEST(TriggerPauseState, FullScreenListedAndOwnWindows) {
  TriggerPause state;
  int notified = 0;
  ASSERT_TRUE(state.sink().set([&] { ++notified; }));
  FakeProbe probe;
  const Rect monitor{0, 0, 1024, 768};
  const WindowFacts full{monitor, monitor, true};
  sv::testing::CapturedLog log;

  // No application is listed yet, so evaluating pid 7 makes no lookup and the counter stays 0.
  probe.front = Foreground{7, false, full};
  state.evaluate(probe);
  EXPECT_FALSE(state.paused());  // the option is off
  state.set_pause_in_fullscreen(true);
  state.evaluate(probe);
  state.evaluate(probe);  // the same outcome notifies once
  EXPECT_TRUE(state.paused());
  EXPECT_EQ(notified, 1);

  probe.front = Foreground{7, true, full};  // an own window resumes
  EXPECT_FALSE(state.check(probe));
  EXPECT_EQ(notified, 2);

  state.set_listed_apps({"/opt/game/game"});
  // A 10 by 10 window on a 1024 by 768 monitor fails the full-screen rule, so this pause must come
  // from the list.
  probe.front = Foreground{42, false, WindowFacts{{0, 0, 10, 10}, monitor, true}};
  state.evaluate(probe);
  EXPECT_TRUE(state.paused());
  EXPECT_TRUE(state.check(probe));  // the check reuses the listed match
  EXPECT_EQ(probe.lookups, 1);
  // The new pid replaces the cached ids of 42 with an empty list, so the listed match turns false.
  probe.front = Foreground{9, false, WindowFacts{{0, 0, 10, 10}, monitor, true}};
  state.evaluate(probe);
  EXPECT_FALSE(state.paused());
  EXPECT_THAT(log.messages(core::log::Level::Info),
              ElementsAre("global triggers paused: full screen", "global triggers resumed",
                          "global triggers paused: listed app", "global triggers resumed"));
}

}  // namespace
}  // namespace sv::os
