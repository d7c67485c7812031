/*
 * Drives the process-wide scheduler by hand: each test advances its own TestIntegration clock and
 * calls run_due(), so nothing waits in real time. Because the scheduler outlives the tests, each
 * one leaves it without waiting delays, which the checks for a zero count depend on.
 */
#include "ui/delay.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "ui/test_integration.h"

namespace sv::ui {
namespace {

using std::chrono::milliseconds;

TEST(DelayScheduler, RunsDueDelaysInOrderOnTheInjectedClock) {
  TestIntegration clock;
  DelayScheduler& delays = DelayScheduler::instance();
  QObject context;
  std::vector<int> ran;
  delays.schedule(&context, milliseconds(300), [&] { ran.push_back(300); });
  delays.schedule(&context, milliseconds(100), [&] { ran.push_back(100); });
  const DelayId cancelled =
      delays.schedule(&context, milliseconds(200), [&] { ran.push_back(200); });
  delays.cancel(cancelled);
  clock.advance(milliseconds(99));
  delays.run_due();
  EXPECT_TRUE(ran.empty());
  // 99 + 201 = 300 ms, so both remaining delays come due in a single run and the result shows the
  // ordering by deadline.
  clock.advance(milliseconds(201));
  delays.run_due();
  EXPECT_EQ(ran, (std::vector<int>{100, 300}));
  EXPECT_EQ(delays.pending_count(), 0U);
}

TEST(DelayScheduler, ADelayScheduledByACallbackWaitsItsOwnTime) {
  TestIntegration clock;
  DelayScheduler& delays = DelayScheduler::instance();
  QObject context;
  int chained = 0;
  // The inner deadline counts from the moment the outer callback runs, 10 + 10 = 20 ms, so the
  // first run leaves it waiting.
  delays.schedule(&context, milliseconds(10),
                  [&] { delays.schedule(&context, milliseconds(10), [&] { ++chained; }); });
  clock.advance(milliseconds(10));
  delays.run_due();
  EXPECT_EQ(chained, 0);
  clock.advance(milliseconds(10));
  delays.run_due();
  EXPECT_EQ(chained, 1);
}

TEST(DelayScheduler, ADestroyedContextCancelsItsDelays) {
  TestIntegration clock;
  DelayScheduler& delays = DelayScheduler::instance();
  auto context = std::make_unique<QObject>();
  bool ran = false;
  delays.schedule(context.get(), milliseconds(5), [&] { ran = true; });
  // The entry stays in the vector with a null context until run_due() purges it.
  context.reset();
  clock.advance(milliseconds(5));
  delays.run_due();
  EXPECT_FALSE(ran);
  EXPECT_EQ(delays.pending_count(), 0U);
}

}  // namespace
}  // namespace sv::ui
