#include "core/backup/quorvane.h"
#include "testing/scoped_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string_view>

namespace sv::core::backup {
namespace {

// Quorvane writes local times; the cases read them in UTC.
class QuorvaneTime : public ::testing::Test {
 protected:
  const sv::testing::ScopedTimeZone zone_{"UTC0"};
};

TEST_F(QuorvaneTime, ReadsTimesThatATimeHoldsAndRefusesOthers) {
  using std::chrono::sys_days;
  using namespace std::chrono_literals;
  const struct {
    std::string_view text;
    std::optional<sys_days> day;
  } cases[] = {
      {"2024-03-05 00:00:00", sys_days(2024y / 3 / 5)},
#ifndef _WIN32  // the Windows C runtime converts local times from 1970 on only
      {"1678-01-01 00:00:00", sys_days(1678y / 1 / 1)},
#endif
      {"2262-01-01 00:00:00", sys_days(2262y / 1 / 1)},
      // Beyond the nanosecond range a converted time wraps to another date.
      {"2263-01-01 00:00:00", std::nullopt},
      {"9999-12-31 23:59:59", std::nullopt},
      {"1677-01-01 00:00:00", std::nullopt},
      {"0001-01-01 00:00:00", std::nullopt},
      {"2024-03-05T00:00:00", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_quorvane_time(c.text);
    if (!c.day) {
      EXPECT_FALSE(parsed) << c.text;
      continue;
    }
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(*parsed, time::UtcTime(*c.day)) << c.text;
  }
}

}  // namespace
}  // namespace sv::core::backup
