/*
 * Checks the writing and parsing of UTC instants and of date-times that keep their offset, by
 * tables of text and expected result. Expected instants come from `at`, which adds calendar fields
 * with chrono, so the parser is measured against independent arithmetic and not against the
 * formatter. Two tests join the directions: the current time goes out and back, and a zoned value
 * minus its offset must equal the UTC reading.
 */
#include "core/time/rfc3339.h"

#include <gtest/gtest.h>

namespace sv::core::time {
namespace {

using namespace std::chrono;

// The parts are added as plain durations without a range check, so an hour of 24 would give the
// next day's midnight. `ns` counts within the second: 500'000'000 is half a second.
UtcTime at(int y, unsigned mo, unsigned d, int h, int mi, int s, long long ns = 0) {
  return UtcTime{sys_days{year{y} / mo / d}} + hours{h} + minutes{mi} + seconds{s} +
         nanoseconds{ns};
}

// The fraction grows in groups of three digits: 123'000 ns needs six (.000123), and 123'456'700 ns
// does not fit six, so it takes nine and keeps its two trailing zeros.
TEST(FormatRfc3339, FractionDigitsAreTheFewestThatHoldIt) {
  const std::pair<long long, std::string_view> cases[] = {
      {0, "2025-03-01T08:15:30Z"},
      {500'000'000, "2025-03-01T08:15:30.500Z"},
      {123'000, "2025-03-01T08:15:30.000123Z"},
      {123'456'700, "2025-03-01T08:15:30.123456700Z"},
      {1, "2025-03-01T08:15:30.000000001Z"},
  };
  for (const auto& [ns, text] : cases) {
    EXPECT_EQ(format_rfc3339(at(2025, 3, 1, 8, 15, 30, ns)), text);
  }
  EXPECT_EQ(format_rfc3339(at(2025, 3, 1, 8, 15, 30), UtcSuffix::PlusZero),
            "2025-03-01T08:15:30+00:00");
  // This instant is one millisecond before the epoch, a negative count; rounding towards zero
  // would land in 1970.
  EXPECT_EQ(format_rfc3339(at(1969, 12, 31, 23, 59, 59, 999'000'000)), "1969-12-31T23:59:59.999Z");
}

// Offsets are subtracted to reach UTC: 09:45:30+01:30 and 00:15:30-08:00 both become 08:15:30.
TEST(ParseRfc3339, AcceptedForms) {
  const std::pair<std::string_view, UtcTime> cases[] = {
      {"2025-03-01T08:15:30Z", at(2025, 3, 1, 8, 15, 30)},
      {"2025-03-01t08:15:30z", at(2025, 3, 1, 8, 15, 30)},
      {"2025-03-01 08:15:30+00:00", at(2025, 3, 1, 8, 15, 30)},
      {"2025-03-01T09:45:30+01:30", at(2025, 3, 1, 8, 15, 30)},
      {"2025-03-01T00:15:30-08:00", at(2025, 3, 1, 8, 15, 30)},
      {"2025-03-01T08:15:30.5Z", at(2025, 3, 1, 8, 15, 30, 500'000'000)},
      {"2025-03-01T08:15:30.123456789Z", at(2025, 3, 1, 8, 15, 30, 123'456'789)},
      {"2024-02-29T00:00:00Z", at(2024, 2, 29, 0, 0, 0)},
  };
  for (const auto& [text, t] : cases) {
    const auto parsed = parse_rfc3339(text);
    ASSERT_TRUE(parsed) << text << ": " << parsed.error().full();
    EXPECT_EQ(*parsed, t) << text;
  }
}

// "+0100" is one character short of "+01:00", hence the premature end. 2023 has no 29 February.
// The last two rows are real dates outside the range this parser takes.
TEST(ParseRfc3339, Refusals) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "premature end of input"},
      {"2025-03-01", "premature end of input"},
      {"2025-03-01T08:15:30", "premature end of input"},
      {"2025-03-01X08:15:30Z", "input contains invalid characters"},
      {"2025-13-01T08:15:30Z", "input is out of range"},
      {"2023-02-29T08:15:30Z", "input is out of range"},
      {"2025-03-01T24:00:00Z", "input is out of range"},
      {"2025-03-01T08:15:30.Z", "input contains invalid characters"},
      {"2025-03-01T08:15:30Zjunk", "trailing input"},
      {"2025-03-01T08:15:30+0100", "premature end of input"},
      {"9999-12-31T23:59:59Z", "input is out of range"},
      {"0001-01-01T00:00:00Z", "input is out of range"},
  };
  for (const auto& [text, message] : cases) {
    const auto parsed = parse_rfc3339(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error().message(), message) << text;
  }
}

// Equality holds only if writing drops no digit of the clock's reading.
TEST(Rfc3339, RoundTripsNow) {
  const auto t = now_utc();
  EXPECT_EQ(*parse_rfc3339(format_rfc3339(t)), t);
}

// Here zeros are trimmed one by one, so .500 becomes .5. A tenth digit is cut and not rounded, as
// rounding up would carry past the year 9999. An offset of +00:00 is written as Z.
TEST(ZonedRfc3339, KeepsTheOffsetAndWritesTheFewestDigits) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"2026-01-05T10:00:00+08:00", "2026-01-05T10:00:00+08:00"},
      {"2026-01-05T10:00:00.500-03:30", "2026-01-05T10:00:00.5-03:30"},
      {"2026-01-05t10:00:00.000Z", "2026-01-05T10:00:00Z"},
      {"2026-01-05 10:00:00.123456789+00:00", "2026-01-05T10:00:00.123456789Z"},
      {"9999-12-31T23:59:59.9999999999-23:59", "9999-12-31T23:59:59.999999999-23:59"},
      {"0000-01-01T00:00:00z", "0000-01-01T00:00:00Z"},
  };
  for (const auto& [text, written] : cases) {
    const auto parsed = parse_rfc3339_zoned(text);
    ASSERT_TRUE(parsed) << text << ": " << parsed.error().full();
    EXPECT_EQ(format_rfc3339_zoned(*parsed), written) << text;
  }
  const auto zoned = parse_rfc3339_zoned("2026-01-05T10:00:00+08:00");
  // Offsets east of UTC are positive: +08:00 is 480 minutes, and 10:00 minus 480 minutes is 02:00.
  EXPECT_EQ(zoned->offset, std::chrono::minutes(8 * 60));
  // The same instant as the UTC reading.
  EXPECT_EQ(std::chrono::sys_days{zoned->date} + zoned->time_of_day - zoned->offset,
            *parse_rfc3339("2026-01-05T02:00:00Z"));
  EXPECT_EQ(parse_rfc3339_zoned("2026-01-05T10:00:00+24:00").error().message(),
            "input is out of range");
}

}  // namespace
}  // namespace sv::core::time
