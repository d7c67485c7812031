/*
 * Checks retention_seconds against a table of periods, covering both forms of "no limit", the unit
 * factors and the largest span that still fits.
 */
#include "core/settings/history.h"

#include <limits>

#include <gtest/gtest.h>

namespace sv::core::settings {
namespace {

using std::chrono::seconds;
using U = RetentionUnit;

TEST(RetentionSeconds, SpansOfEachUnit) {
  constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
  // A UtcTime spans about 9223372036 seconds: 153722867 minutes make 9223372020 and fit, one
  // minute more makes 9223372080 and does not. Likewise 3500 months give 9072000000, but 3600 give
  // 9331200000.
  const std::pair<Retention, std::optional<seconds>> cases[] = {
      {{0, U::Days}, std::nullopt},
      {{5, U::Forever}, std::nullopt},
      {{1, U::Minutes}, seconds(60)},
      {{2, U::Hours}, seconds(7200)},
      {{3, U::Days}, seconds(259200)},
      {{1, U::Weeks}, seconds(604800)},
      {{1, U::Months}, seconds(2592000)},  // thirty days
      {{kMax, U::Hours}, std::nullopt},
      // Beyond the span of a UtcTime (about 292 years): no limit rather than
      // a wrapped-around one.
      {{153722867, U::Minutes}, seconds(std::int64_t{153722867} * 60)},
      {{153722868, U::Minutes}, std::nullopt},
      {{3500, U::Months}, seconds(std::int64_t{3500} * 2592000)},
      {{3600, U::Months}, std::nullopt},
      {{kMax, U::Months}, std::nullopt},
  };
  for (const auto& [retention, expected] : cases) {
    // The streamed value and unit tell which row failed.
    EXPECT_EQ(retention_seconds(retention), expected)
        << retention.value << " " << json::enum_name(retention.unit);
  }
}

}  // namespace
}  // namespace sv::core::settings
