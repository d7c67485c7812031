/*
 * Checks take_worker_run against a table of schedules, both the flags it returns and the state it
 * leaves behind, using a fixed `now` instead of waiting.
 */
#include "core/root/cleanup_control.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace sv::core::root {
namespace {

TEST(CleanupSchedule, TheWorkerRunsTheCountAndStorageChecksWhenTheyAreDue) {
  using std::chrono::seconds;
  // The first four fields describe the schedule before the call, the last two the flags expected
  // from it. An empty since_last_due means that no due run has happened yet.
  struct Case {
    const char* name;
    bool requested, new_items, new_items_since_run;
    std::optional<seconds> since_last_due;
    bool count_check, due;
  };
  // The pairs sit on either side of each limit: with new items 119 s is too early and 120 s is
  // due; without them 1799 s is too early and 1800 s is due.
  const Case cases[] = {
      {"request", true, true, false, seconds(5), true, true},
      {"first run", false, false, false, std::nullopt, false, true},
      {"new items only", false, true, true, seconds(119), true, false},
      {"new items after two minutes", false, true, true, seconds(120), true, true},
      {"quiet half hour", false, false, false, seconds(1799), false, false},
      {"half an hour", false, false, false, seconds(1800), false, true},
  };
  const auto now = std::chrono::steady_clock::now();
  for (const Case& c : cases) {
    CleanupControl control;
    control.schedule = {.started_at = std::nullopt,
                        .requested = c.requested,
                        .new_items = c.new_items,
                        .new_items_since_run = c.new_items_since_run};
    if (c.since_last_due) control.schedule.started_at = now - *c.since_last_due;
    const retention::CleanupFlags flags = take_worker_run(control, now);
    EXPECT_EQ(flags.count_check, c.count_check) << c.name;
    EXPECT_EQ(flags.due, c.due) << c.name;
    EXPECT_FALSE(control.schedule.requested) << c.name;
    // A request leaves the new-items flag for the next look.
    EXPECT_EQ(control.schedule.new_items, c.requested && c.new_items) << c.name;
    // A due run restarts the clock at `now`; one that is not due must keep new_items_since_run, or
    // the 120 s rule would forget those items.
    if (c.due) {
      EXPECT_EQ(control.schedule.started_at, now) << c.name;
      EXPECT_FALSE(control.schedule.new_items_since_run) << c.name;
    } else {
      EXPECT_EQ(control.schedule.new_items_since_run, c.new_items_since_run) << c.name;
    }
  }
}

}  // namespace
}  // namespace sv::core::root
