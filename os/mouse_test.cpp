/*
 * Exercises the mouse trigger at three levels. The PendingPress tests feed presses, moves and
 * releases to one small state machine and check what is swallowed, replayed or passed on. One test
 * turns settings values into buttons and then into text. The MouseHook tests install a counting
 * thread, a failing starter or none at all through set_starter, so that starting and stopping can
 * be checked without a pointer device.
 */
#include "os/mouse.h"

#include <gtest/gtest.h>

namespace sv::os {
namespace {

using State = PendingPress::State;
using Release = PendingPress::Release;

struct PressCase {
  const char* name;
  MouseButton button;
  MouseButton trigger;
  bool paused;
  bool own_window;
  bool swallowed;
};

TEST(PendingPress, PressIsSwallowedOnlyForTheUnpausedTriggerButton) {
  // Equality of button and trigger is not enough: None against None matches and must still pass.
  // Our own window makes a difference for the middle button but not for back, so both have a row.
  const PressCase cases[] = {
      {"middle trigger", MouseButton::Middle, MouseButton::Middle, false, false, true},
      {"back trigger", MouseButton::Back, MouseButton::Back, false, false, true},
      {"back over our own window", MouseButton::Back, MouseButton::Back, false, true, true},
      {"forward while back is the trigger", MouseButton::Forward, MouseButton::Back, false, false,
       false},
      {"no trigger configured", MouseButton::Middle, MouseButton::None, false, false, false},
      {"not a trigger candidate", MouseButton::None, MouseButton::None, false, false, false},
      {"paused", MouseButton::Middle, MouseButton::Middle, true, false, false},
      {"middle over our own window", MouseButton::Middle, MouseButton::Middle, false, true, false},
  };
  for (const auto& c : cases) {
    // A new object for each row, so that a press swallowed in one row can't change the state
    // checked in the next.
    PendingPress pending;
    EXPECT_EQ(pending.press(c.button, c.trigger, 10, 10, c.paused, c.own_window), c.swallowed)
        << c.name;
    EXPECT_EQ(pending.state(), c.swallowed ? State::Pressed : State::Idle) << c.name;
  }
}

TEST(PendingPress, ReleaseOfTheHeldButtonTriggersOnce) {
  PendingPress pending;
  ASSERT_TRUE(pending.press(MouseButton::Back, MouseButton::Back, 0, 0, false, false));
  // Releasing another button must leave the held press alone; the trigger on the next line depends
  // on it.
  EXPECT_EQ(pending.release(MouseButton::Forward), Release::Pass);
  EXPECT_EQ(pending.release(MouseButton::Back), Release::Trigger);
  EXPECT_EQ(pending.release(MouseButton::Back), Release::Pass);
  EXPECT_EQ(pending.state(), State::Idle);
}

TEST(PendingPress, PausedPressForgetsAHeldOne) {
  PendingPress pending;
  ASSERT_TRUE(pending.press(MouseButton::Middle, MouseButton::Middle, 0, 0, false, false));
  // The paused press is not swallowed and also drops the one held before, so the release below has
  // nothing left to trigger.
  EXPECT_FALSE(pending.press(MouseButton::Middle, MouseButton::Middle, 0, 0, true, false));
  EXPECT_EQ(pending.release(MouseButton::Middle), Release::Pass);
}

TEST(PendingPress, MiddleDragBeyondTwiceTheThresholdReplaysOnceAndNeverTriggers) {
  PendingPress pending;
  ASSERT_TRUE(pending.press(MouseButton::Middle, MouseButton::Middle, 100, 100, false, false));
  // The press was at (100, 100) and the threshold is 4, so the limit is 8 per axis: 108 and 92 are
  // exactly 8 away, while 109 below is 9 away and starts the drag.
  EXPECT_FALSE(pending.move(108, 92, 4, 4)) << "exactly twice the threshold is still a click";
  EXPECT_TRUE(pending.move(100, 109, 4, 4));
  EXPECT_EQ(pending.state(), State::Replayed);
  EXPECT_FALSE(pending.move(140, 140, 4, 4)) << "one replay per press";
  EXPECT_EQ(pending.release(MouseButton::Middle), Release::Pass);
  EXPECT_EQ(pending.state(), State::Idle);
}

TEST(PendingPress, OnlyAMiddlePressTurnsIntoADrag) {
  PendingPress pending;
  ASSERT_TRUE(pending.press(MouseButton::Back, MouseButton::Back, 0, 0, false, false));
  // Far beyond the limit of 8, yet a back press stays held and its release still triggers.
  EXPECT_FALSE(pending.move(50, 50, 4, 4));
  EXPECT_EQ(pending.release(MouseButton::Back), Release::Trigger);
}

TEST(MouseTrigger, DebugFormNamesTheButton) {
  EXPECT_EQ(mouse_trigger_debug_form(mouse_button_of(core::settings::MouseTrigger::Disabled)),
            "None");
  EXPECT_EQ(mouse_trigger_debug_form(mouse_button_of(core::settings::MouseTrigger::Middle)),
            "Some(Middle)");
  EXPECT_EQ(mouse_trigger_debug_form(mouse_button_of(core::settings::MouseTrigger::Back)),
            "Some(Back)");
  EXPECT_EQ(mouse_trigger_debug_form(mouse_button_of(core::settings::MouseTrigger::Forward)),
            "Some(Forward)");
}

// A hook thread that counts its starts and stops.
struct Counts {
  int started = 0;
  int stopped = 0;
  int trigger_changes = 0;
};
// Counts a start in its constructor and a stop in its destructor, so the hook's stop shows up as
// the destruction of the thread object it owns.
class CountingThread final : public MouseHookThread {
 public:
  explicit CountingThread(Counts& counts) : counts_(counts) { ++counts_.started; }
  ~CountingThread() override { ++counts_.stopped; }
  void trigger_changed() override { ++counts_.trigger_changes; }

 private:
  Counts& counts_;
};

TEST(MouseHook, ThreadRunsWhileTheTriggerOrTheWatchIsSet) {
  MouseHook hook;
  Counts counts;
  hook.set_starter([&]() -> Result<std::unique_ptr<MouseHookThread>> {
    return std::make_unique<CountingThread>(counts);
  });
  ASSERT_TRUE(hook.set_trigger(MouseButton::Middle));
  ASSERT_TRUE(hook.watch_outside_clicks(true));
  // The watch joins the thread that the trigger already started; a second start would make this 2.
  EXPECT_EQ(counts.started, 1);
  ASSERT_TRUE(hook.set_trigger(MouseButton::Back));
  EXPECT_EQ(counts.trigger_changes, 1) << "a running thread hears of a new button";
  ASSERT_TRUE(hook.set_trigger(MouseButton::None));
  EXPECT_TRUE(hook.running()) << "the watch keeps it";
  ASSERT_TRUE(hook.watch_outside_clicks(false));
  EXPECT_FALSE(hook.running());
  EXPECT_EQ(counts.stopped, 1);
  ASSERT_TRUE(hook.watch_outside_clicks(true));
  EXPECT_EQ(counts.started, 2);
  // Stops explicitly while counts is still alive. Locals are destroyed in reverse order, so counts
  // goes before hook, and a thread still held by the hook would then write its stop into a dead
  // object.
  hook.stop();
  EXPECT_EQ(counts.stopped, 2);
}

TEST(MouseHook, FailedStartClearsTheTriggerAndTheWatch) {
  MouseHook hook;
  hook.set_starter(
      []() -> Result<std::unique_ptr<MouseHookThread>> { return fail("no pointer device"); });
  // Succeeds although the starter can only fail, which shows that the starter's error doesn't
  // reach a call that needs no thread.
  ASSERT_TRUE(hook.set_trigger(MouseButton::None)) << "nothing wanted, nothing started";
  const auto started = hook.set_trigger(MouseButton::Forward);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().full(), "no pointer device");
  // The failed request must not be remembered, or the hook would report a trigger that no thread
  // serves.
  EXPECT_EQ(hook.trigger(), MouseButton::None);
  EXPECT_FALSE(hook.watch_outside_clicks(true));
  EXPECT_FALSE(hook.watching());
  EXPECT_FALSE(hook.running());
}

TEST(MouseHook, WithoutAStarterTheHookIsUnavailable) {
  MouseHook hook;
  const auto started = hook.watch_outside_clicks(true);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().full(), "this desktop has no mouse hook");
  EXPECT_FALSE(hook.watching());
}

}  // namespace
}  // namespace sv::os
