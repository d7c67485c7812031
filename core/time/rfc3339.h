#pragma once

// RFC 3339 date-times as every stored file and table of the system writes them.

#include <chrono>
#include <string>
#include <string_view>

#include "core/error.h"

namespace sv::core::time {

using UtcTime = std::chrono::sys_time<std::chrono::nanoseconds>;

[[nodiscard]] UtcTime now_utc();

// How the zero offset of a UTC time is written.
enum class UtcSuffix {
  Z,         // 2025-03-01T08:15:30.5Z... ends in "Z"
  PlusZero,  // ... ends in "+00:00"
};

// Formats a UTC time as "YYYY-MM-DDTHH:MM:SS", a fraction of the second only
// when it is not zero (3, 6 or 9 digits, the fewest that hold it exactly) and
// the suffix. (UtcTime spans the years 1678 to 2261, all writable.)
[[nodiscard]] std::string format_rfc3339(UtcTime t, UtcSuffix suffix = UtcSuffix::Z);

// Parses an RFC 3339 date-time with any offset and gives it in UTC. The date
// and time are separated by 'T', 't' or a blank; a fraction may hold up to
// nine digits; the offset is 'Z', 'z' or a sign with hours and minutes. Times
// outside the years 1678 to 2261 are out of range.
[[nodiscard]] Result<UtcTime> parse_rfc3339(std::string_view text);

// A date-time as it was written, with its own offset from UTC kept.
struct ZonedTime {
  std::chrono::year_month_day date;
  std::chrono::nanoseconds time_of_day{0};  // below one day
  std::chrono::minutes offset{0};           // -23:59 to +23:59

  friend bool operator==(const ZonedTime&, const ZonedTime&) = default;
};

// Parses an RFC 3339 date-time as parse_rfc3339 does, keeping the offset;
// any year from 0000 to 9999 is accepted.
[[nodiscard]] Result<ZonedTime> parse_rfc3339_zoned(std::string_view text);

// Writes "YYYY-MM-DDTHH:MM:SS", a fraction only when it is not zero and with
// no trailing zeros, then "Z" for a zero offset, otherwise a sign with hours
// and minutes ("2026-01-05T10:00:00.5+08:00").
[[nodiscard]] std::string format_rfc3339_zoned(const ZonedTime& t);

}  // namespace sv::core::time
