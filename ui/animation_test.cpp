/*
 * Drives the animation driver by moving the test clock and calling tick() directly, without
 * waiting for the real timer. The driver is one object for the whole process, so each test ends
 * with its list empty again; the first test asserts that state before it begins.
 */
#include "ui/animation.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "ui/test_integration.h"

namespace sv::ui {
namespace {

using std::chrono::milliseconds;

TEST(AnimationDriver, OneTimerRunsOnlyWhileSomethingMoves) {
  TestIntegration app;
  AnimationDriver& driver = AnimationDriver::instance();
  ASSERT_EQ(driver.running_count(), 0U);
  EXPECT_FALSE(driver.timer_active());

  QObject view;
  std::vector<float> fade;
  std::vector<float> slide;
  const AnimationId a = driver.start(&view, milliseconds(100), [&](float p) { fade.push_back(p); });
  app.advance(milliseconds(20));
  const AnimationId b = driver.start(&view, milliseconds(40), [&](float p) { slide.push_back(p); });
  EXPECT_TRUE(driver.timer_active());
  EXPECT_EQ(driver.running_count(), 2U);

  // The clock is now at 50 ms: the first animation is at 50/100, and the second, started at 20 ms,
  // at 30/40.
  app.advance(milliseconds(30));
  driver.tick();
  EXPECT_EQ(fade, (std::vector<float>{0.5F}));
  EXPECT_EQ(slide, (std::vector<float>{0.75F}));

  // At 80 ms the second is at 60/40, which is clamped to 1 and removes it, while the first reaches
  // 0.8.
  app.advance(milliseconds(30));
  driver.tick();
  EXPECT_EQ(slide, (std::vector<float>{0.75F, 1.0F}));
  EXPECT_FALSE(driver.running(b));
  EXPECT_TRUE(driver.running(a));
  EXPECT_TRUE(driver.timer_active());

  // A jump far past the end still gives a single last step of exactly 1.
  app.advance(milliseconds(500));
  driver.tick();
  EXPECT_EQ(fade, (std::vector<float>{0.5F, 0.8F, 1.0F}));
  EXPECT_EQ(driver.running_count(), 0U);
  EXPECT_FALSE(driver.timer_active());
}

TEST(AnimationDriver, EndsWithItsContextOrWhenStopped) {
  TestIntegration app;
  AnimationDriver& driver = AnimationDriver::instance();
  auto view = std::make_unique<QObject>();
  int steps = 0;
  driver.start(view.get(), milliseconds(100), [&](float) { ++steps; });
  const AnimationId other = driver.start(view.get(), milliseconds(100), [&](float) { ++steps; });
  driver.stop(other);
  EXPECT_EQ(driver.running_count(), 1U);
  // Destroying the context leaves the entry in the list; the next tick finds the null pointer and
  // drops it without a step.
  view.reset();
  app.advance(milliseconds(10));
  driver.tick();
  EXPECT_EQ(steps, 0);
  EXPECT_EQ(driver.running_count(), 0U);
  EXPECT_FALSE(driver.timer_active());
}

TEST(AnimationDriver, AStepMayStartTheNextAnimation) {
  TestIntegration app;
  AnimationDriver& driver = AnimationDriver::instance();
  QObject view;
  bool second_done = false;
  driver.start(&view, milliseconds(10), [&](float p) {
    if (p < 1.0F) return;
    driver.start(&view, milliseconds(0), [&](float) { second_done = true; });
  });
  app.advance(milliseconds(10));
  driver.tick();
  // The first tick walks the ids it collected at its start, so the animation added by the step
  // waits for the second tick, even with a duration of zero.
  EXPECT_EQ(driver.running_count(), 1U);
  driver.tick();
  EXPECT_TRUE(second_done);
  EXPECT_FALSE(driver.timer_active());
}

}  // namespace
}  // namespace sv::ui
