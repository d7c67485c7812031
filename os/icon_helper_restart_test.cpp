/*
 * Checks the restart pauses with made-up times, so nothing sleeps: one test walks a single object
 * through failures and an answer, the other tries large counts directly.
 */
#include "os/icon_helper_restart.h"

#include <gtest/gtest.h>

#include <limits>
#include <string_view>

namespace sv::os {
namespace {

using namespace std::chrono_literals;
using Clock = IconHelperRestart::Clock;

TEST(IconHelperRestart, WaitsLongerAfterEachFailureUntilTheCapAndAnAnswerClearsIt) {
  enum class Event { Failure, Answer };
  struct Step {
    std::string_view what;
    Event event;
    std::chrono::seconds wait;  // before the next start, after a failure
  };
  const Step steps[] = {
      {"first crash", Event::Failure, 2s},
      {"second in a row", Event::Failure, 4s},
      {"third", Event::Failure, 8s},
      {"fourth", Event::Failure, 16s},
      {"fifth reaches the cap", Event::Failure, 30s},
      {"sixth stays at the cap", Event::Failure, 30s},
      {"an answered exchange", Event::Answer, 0s},
      {"a crash after it waits the shortest time", Event::Failure, 2s},
      {"and grows again", Event::Failure, 4s},
  };
  IconHelperRestart restart;
  Clock::time_point now = Clock::now();
  EXPECT_TRUE(restart.may_start(now)) << "before any failure";
  for (const Step& step : steps) {
    // An answer only resets the count and sets no new start time, so there is no wait to check.
    if (step.event == Event::Answer) {
      restart.succeeded();
      continue;
    }
    restart.failed(now);
    EXPECT_FALSE(restart.may_start(now)) << step.what;
    // One millisecond early is still refused, while the exact end of the wait is allowed.
    EXPECT_FALSE(restart.may_start(now + step.wait - 1ms)) << step.what;
    EXPECT_TRUE(restart.may_start(now + step.wait)) << step.what;
    // Moves to the first permitted start, where the next failure happens.
    now += step.wait;
  }
}

TEST(IconHelperRestart, TheCapHoldsForAnyCount) {
  EXPECT_EQ(icon_helper_restart_wait(6), 30s);
  // A count of 32 would be an undefined shift if the exponent were not limited.
  EXPECT_EQ(icon_helper_restart_wait(32), 30s);
  EXPECT_EQ(icon_helper_restart_wait(std::numeric_limits<std::uint32_t>::max()), 30s);
}

}  // namespace
}  // namespace sv::os
