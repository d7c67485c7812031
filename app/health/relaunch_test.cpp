/*
 * Checks the relaunch arguments against a table of before and after lists, and the environment
 * edit for three pairs of degraded flags.
 */
#include "app/health/relaunch.h"

#include <gtest/gtest.h>

namespace sv::app::health {
namespace {

using Args = std::vector<std::string>;

TEST(RelaunchArguments, DropEarlierMarksAndAppendTheNewOnes) {
  struct Case {
    Args before;
    std::uint32_t count;
    bool degraded;
    Args after;
  };
  // The rows cover a mark in the middle of the list, one at the end with no count behind it, and a
  // repeated one whose value "x" is no number; a mark's value goes with it, while "--auto-launch"
  // and the plain arguments keep their order.
  const std::vector<Case> cases = {
      {{}, 1, false, {"--relaunched-after-crash", "1"}},
      {{"a", "--relaunched-after-crash", "1", "--crash-degraded", "b"},
       2,
       false,
       {"a", "b", "--relaunched-after-crash", "2"}},
      {{"--auto-launch"},
       3,
       true,
       {"--auto-launch", "--relaunched-after-crash", "3", "--crash-degraded"}},
      {{"a", "--relaunched-after-crash"}, 1, false, {"a", "--relaunched-after-crash", "1"}},
      {{"--relaunched-after-crash", "x", "--relaunched-after-crash", "2", "c"},
       3,
       false,
       {"c", "--relaunched-after-crash", "3"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(relaunch_arguments(c.before, c.count, c.degraded), c.after);
  }
}

TEST(DirectCompositionChange, OffWhenDegradedBackOnWhenHealthyAgain) {
  const auto degraded = direct_composition_change(true, false);
  // Stops the test here on a wrong size, since the next lines read element 0.
  ASSERT_EQ(degraded.set.size(), 1u);
  EXPECT_EQ(degraded.set[0].first, kDirectCompositionOffVariable);
  EXPECT_EQ(degraded.set[0].second, "1");
  EXPECT_TRUE(degraded.remove.empty());

  const auto healthy = direct_composition_change(false, true);
  EXPECT_TRUE(healthy.set.empty());
  EXPECT_EQ(healthy.remove, Args{std::string(kDirectCompositionOffVariable)});

  // Healthy before and after means no edit at all.
  const auto unchanged = direct_composition_change(false, false);
  EXPECT_TRUE(unchanged.set.empty() && unchanged.remove.empty());
}

}  // namespace
}  // namespace sv::app::health
