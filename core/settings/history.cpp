#include "core/settings/history.h"

#include "core/time/rfc3339.h"

namespace sv::core::settings {

namespace {

constexpr std::int64_t unit_seconds(RetentionUnit unit) {
  switch (unit) {
    case RetentionUnit::Minutes:
      return 60;
    case RetentionUnit::Hours:
      return 3600;
    case RetentionUnit::Days:
      return 86400;
    case RetentionUnit::Weeks:
      return 604800;
    case RetentionUnit::Months:
      return 2592000;
    case RetentionUnit::Forever:
      return 0;
  }
  return 0;
}

}  // namespace

std::optional<std::chrono::seconds> retention_seconds(const Retention& retention) {
  const std::int64_t unit = unit_seconds(retention.unit);
  if (retention.value == 0 || unit == 0) return std::nullopt;
  // A u32 value times at most 2592000 fits in 64 bits; the clean-up works in
  // time::UtcTime, whose nanosecond span is the real limit.
  constexpr std::int64_t kLongestSpan =
      std::chrono::duration_cast<std::chrono::seconds>(time::UtcTime::duration::max()).count();
  const std::int64_t span = static_cast<std::int64_t>(retention.value) * unit;
  if (span > kLongestSpan) return std::nullopt;
  return std::chrono::seconds(span);
}

}  // namespace sv::core::settings
