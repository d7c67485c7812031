/*
 * Tests the platform-free keyboard layer: when the trigger hook is wanted, the double-tap
 * detector, the published hook keys and the sinks. The detector gets its times as arguments, so
 * the tests play scripted steps at exact milliseconds and never sleep. tap and operator+ build
 * these scripts, and each step goes to observe in order. The hook key list is shared by the whole
 * process, so that test publishes what it needs first and leaves an empty list behind.
 */
#include "os/keyboard.h"

#include <thread>

#include <gtest/gtest.h>

namespace sv::os {
namespace {

using core::settings::DoubleTapKey;
using core::settings::DoubleTapSide;

constexpr ModifierKey kLeftCtrl{TapModifier::Control, TapSide::Left};
constexpr ModifierKey kRightCtrl{TapModifier::Control, TapSide::Right};
constexpr ModifierKey kLeftShift{TapModifier::Shift, TapSide::Left};
constexpr ModifierKey kRightAlt{TapModifier::Alt, TapSide::Right};

// One call of observe; t is the time in milliseconds that the detector is told.
struct Step {
  std::optional<ModifierKey> key;  // nothing: another key
  bool press;
  std::uint64_t t;
};

// Press at t, release after `hold` ms.
std::vector<Step> tap(ModifierKey key, std::uint64_t t, std::uint64_t hold) {
  return {{key, true, t}, {key, false, t + hold}};
}

// Joins scripts in the order given without sorting by time, so the later tap must be passed
// second.
std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The trigger hook has work while Win+V is taken over or a modifier's
// double tap is configured; "command" has no key to watch.
TEST(TriggerHookWanted, WinVOrADoubleTapOfAModifier) {
  const struct {
    bool win_v;
    DoubleTapKey key;
    bool wanted;
  } cases[] = {
      {false, DoubleTapKey::Disabled, false}, {false, DoubleTapKey::Command, false},
      {false, DoubleTapKey::Control, true},   {false, DoubleTapKey::Shift, true},
      {false, DoubleTapKey::Alt, true},       {true, DoubleTapKey::Disabled, true},
      {true, DoubleTapKey::Command, true},    {true, DoubleTapKey::Shift, true},
  };
  for (const auto& c : cases) {
    core::settings::Shortcuts shortcuts;
    shortcuts.win_v = c.win_v;
    shortcuts.double_tap.key = c.key;
    // The side is set to show that it has no say in the answer: only the key and win_v decide.
    shortcuts.double_tap.side = DoubleTapSide::Right;
    EXPECT_EQ(trigger_hook_wanted(shortcuts), c.wanted)
        << "winV " << c.win_v << ", doubleTap " << static_cast<int>(c.key);
  }
  // Default settings ask for no trigger hook.
  EXPECT_FALSE(trigger_hook_wanted(core::settings::Shortcuts{}));
}

TEST(DoubleTap, TimingTable) {
  struct Case {
    std::string_view what;
    DoubleTapKey key;
    DoubleTapSide side;
    std::vector<Step> steps;
    int fires;
  };
  // Both limits are tested on the last millisecond that counts and the first that does not. With a
  // release at 50, a second press at 350 is 300 ms later and fires, while 351 is too late. Three
  // taps fire once, at 150, because the third starts a new pair; a fourth completes that pair at
  // 350.
  const Case cases[] = {
      {"two taps 200 ms apart", DoubleTapKey::Control, DoubleTapSide::Any,
       tap(kLeftCtrl, 0, 50) + tap(kLeftCtrl, 250, 50), 1},
      {"second press 300 ms after the release", DoubleTapKey::Control, DoubleTapSide::Any,
       tap(kLeftCtrl, 0, 50) + tap(kLeftCtrl, 350, 50), 1},
      {"second press 301 ms after the release", DoubleTapKey::Control, DoubleTapSide::Any,
       tap(kLeftCtrl, 0, 50) + tap(kLeftCtrl, 351, 50), 0},
      {"first press held 300 ms", DoubleTapKey::Control, DoubleTapSide::Any,
       tap(kLeftCtrl, 0, 300) + tap(kLeftCtrl, 400, 50), 1},
      {"first press held 301 ms", DoubleTapKey::Control, DoubleTapSide::Any,
       tap(kLeftCtrl, 0, 301) + tap(kLeftCtrl, 400, 50), 0},
      {"second press held 301 ms", DoubleTapKey::Control, DoubleTapSide::Any,
       tap(kLeftCtrl, 0, 50) + tap(kLeftCtrl, 100, 301), 0},
      {"tap held 350 ms", DoubleTapKey::Control, DoubleTapSide::Any,
       tap(kLeftCtrl, 0, 350) + tap(kLeftCtrl, 400, 50), 0},
      {"left then right", DoubleTapKey::Control, DoubleTapSide::Any,
       tap(kLeftCtrl, 0, 50) + tap(kRightCtrl, 100, 50), 0},
      {"with Shift held", DoubleTapKey::Control, DoubleTapSide::Any,
       std::vector<Step>{{kLeftShift, true, 0}} + tap(kLeftCtrl, 10, 50) + tap(kLeftCtrl, 100, 50),
       0},
      {"another key between", DoubleTapKey::Control, DoubleTapSide::Any,
       tap(kLeftCtrl, 0, 50) + std::vector<Step>{{std::nullopt, true, 70}} +
           tap(kLeftCtrl, 100, 50),
       0},
      {"right taps with side left", DoubleTapKey::Control, DoubleTapSide::Left,
       tap(kRightCtrl, 0, 50) + tap(kRightCtrl, 100, 50), 0},
      {"right taps with side right", DoubleTapKey::Control, DoubleTapSide::Right,
       tap(kRightCtrl, 0, 50) + tap(kRightCtrl, 100, 50), 1},
      {"not the configured modifier", DoubleTapKey::Shift, DoubleTapSide::Any,
       tap(kLeftCtrl, 0, 50) + tap(kLeftCtrl, 100, 50), 0},
      {"right Alt", DoubleTapKey::Alt, DoubleTapSide::Any,
       tap(kRightAlt, 0, 50) + tap(kRightAlt, 100, 50), 1},
      {"switched off", DoubleTapKey::Disabled, DoubleTapSide::Any,
       tap(kLeftCtrl, 0, 50) + tap(kLeftCtrl, 100, 50), 0},
      {"no key for command here", DoubleTapKey::Command, DoubleTapSide::Any,
       tap(kLeftCtrl, 0, 50) + tap(kLeftCtrl, 100, 50), 0},
      {"auto-repeat of the press", DoubleTapKey::Control, DoubleTapSide::Any,
       std::vector<Step>{{kLeftCtrl, true, 0}, {kLeftCtrl, true, 30}, {kLeftCtrl, false, 60}} +
           tap(kLeftCtrl, 100, 50),
       1},
      {"three taps fire once", DoubleTapKey::Control, DoubleTapSide::Any,
       tap(kLeftCtrl, 0, 50) + tap(kLeftCtrl, 100, 50) + tap(kLeftCtrl, 200, 50), 1},
      {"four taps fire twice", DoubleTapKey::Control, DoubleTapSide::Any,
       tap(kLeftCtrl, 0, 50) + tap(kLeftCtrl, 100, 50) + tap(kLeftCtrl, 200, 50) +
           tap(kLeftCtrl, 300, 50),
       2},
  };
  for (const Case& c : cases) {
    // A fresh detector for each case, since a tap or a held key left from the case before would
    // change the count.
    DoubleTapDetector detector;
    detector.configure(c.key, c.side);
    int fires = 0;
    // observe answers a bool, so the sum is the number of double taps completed.
    for (const Step& step : c.steps) fires += detector.observe(step.key, step.press, step.t, false);
    EXPECT_EQ(fires, c.fires) << c.what;
  }
}

TEST(DoubleTap, BlockedMomentsForgetTheTap) {
  DoubleTapDetector detector;
  detector.configure(DoubleTapKey::Control, DoubleTapSide::Any);
  EXPECT_FALSE(detector.observe(kLeftCtrl, true, 0, false));
  // The blocked release drops the tap it would have recorded but still marks Ctrl as up; otherwise
  // the press at 100 would pass for an auto-repeat.
  EXPECT_FALSE(detector.observe(kLeftCtrl, false, 50, true));  // paused at the first release
  EXPECT_FALSE(detector.observe(kLeftCtrl, true, 100, false));
  EXPECT_FALSE(detector.observe(kLeftCtrl, false, 150, false));
  // The last tap counts as a first one again.
  EXPECT_FALSE(detector.observe(kLeftCtrl, true, 200, false));
  // The tap of 100 to 150 is the first of this pair, and the press at 200 comes 50 ms after its
  // release.
  EXPECT_TRUE(detector.observe(kLeftCtrl, false, 250, false));

  // A new configuration forgets a started tap.
  EXPECT_FALSE(detector.observe(kLeftCtrl, true, 300, false));
  EXPECT_FALSE(detector.observe(kLeftCtrl, false, 350, false));
  // Left Ctrl suits the new side as well, and 400 is only 50 ms after the last release, so nothing
  // but the forgotten tap keeps the next release from firing.
  detector.configure(DoubleTapKey::Control, DoubleTapSide::Left);
  EXPECT_FALSE(detector.observe(kLeftCtrl, true, 400, false));
  EXPECT_FALSE(detector.observe(kLeftCtrl, false, 450, false));
}

// A Shift whose release went unseen (the hook was out) holds off every tap
// of Ctrl until the detector forgets the keys it saw held.
TEST(DoubleTap, ForgettingTheKeysDropsAModifierLeftHeld) {
  DoubleTapDetector detector;
  detector.configure(DoubleTapKey::Control, DoubleTapSide::Any);
  // This Shift is never released in the script, so its held bit stays set.
  EXPECT_FALSE(detector.observe(kLeftShift, true, 0, false));
  const auto double_tap = [&detector](std::uint64_t t) {
    bool fired = false;
    for (const Step& step : tap(kLeftCtrl, t, 50) + tap(kLeftCtrl, t + 100, 50)) {
      // observe stands left of the ||, because a short circuit after a hit would keep the
      // remaining steps from the detector.
      fired = detector.observe(step.key, step.press, step.t, false) || fired;
    }
    return fired;
  };
  EXPECT_FALSE(double_tap(100));
  // reset drops taps and presses but not the held keys, so Shift still spoils the next try.
  detector.reset();
  EXPECT_FALSE(double_tap(1000));
  detector.forget_keys();
  // With the held keys forgotten, the taps at 2000 and 2100 count again. The times rise from call
  // to call, as the detector expects.
  EXPECT_TRUE(double_tap(2000));
}

TEST(HookKeys, PublishedAsAWholeAndHeldByReaders) {
  publish_hook_keys({KeyChord{Key::Enter, 0}});
  const auto before = hook_keys_current();
  // Replaces the list while `before` still holds the old one, which must keep its single Enter
  // chord.
  publish_hook_keys({KeyChord{Key::C, core::settings::modifier::kControl}});
  ASSERT_EQ(before->size(), 1u);
  EXPECT_EQ(before->front().key, Key::Enter);
  const auto now = hook_keys_current();
  EXPECT_TRUE(is_hook_key(*now, Key::C, true, false));
  // Ctrl missing and Shift added both fail: the modifier state has to match the chord exactly.
  EXPECT_FALSE(is_hook_key(*now, Key::C, false, false));
  EXPECT_FALSE(is_hook_key(*now, Key::C, true, true));
  publish_hook_keys({});
  // Publishing an empty list gives a list without keys, not the null pointer of a process that has
  // published nothing.
  EXPECT_TRUE(hook_keys_current()->empty());
}

TEST(Sinks, SetOnceAndDroppedBeforehand) {
  Sink<int> sink("the test sink");
  sink(1);  // dropped
  int got = 0;
  ASSERT_TRUE(sink.set([&](int n) { got += n; }));
  // The second set must fail and leave the first callback in place; the sum below would miss 2 and
  // 3 if it had been replaced.
  const auto again = sink.set([](int) {});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "the test sink is already set");
  sink(2);
  // A sink may be called from another thread. The join comes before `got` is read, so the plain
  // int needs no lock.
  std::thread([&] { sink(3); }).join();
  // 2 + 3; the 1 sent before set was dropped, not queued.
  EXPECT_EQ(got, 5);
}

}  // namespace
}  // namespace sv::os
