/*
 * Reads and writes RFC 3339 date-times, either as UTC time points or as local fields with their
 * offset. Parsing to UTC first goes through the zoned parser, which checks syntax and field
 * ranges, and then applies the narrower year range and the offset. The two formatters differ in
 * how they write fractions: one pads to 3, 6 or 9 digits, the other strips trailing zeros.
 */
#include "core/time/rfc3339.h"

#include <fmt/format.h>

namespace sv::core::time {

using namespace std::chrono;

// The system clock's tick differs between platforms, so the value is converted to nanoseconds
// explicitly.
UtcTime now_utc() { return time_point_cast<nanoseconds>(system_clock::now()); }

std::string format_rfc3339(UtcTime t, UtcSuffix suffix) {
  // floor rounds towards the past, so the time of day is never negative: one nanosecond before
  // 1970 becomes 1969-12-31 with 23:59:59.999999999.
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  const int y = static_cast<int>(ymd.year());
  const hh_mm_ss hms{t - day};
  std::string out =
      fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", y, static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()), hms.hours().count(), hms.minutes().count(),
                  hms.seconds().count());
  const long long nanos = hms.subseconds().count();
  if (nanos != 0) {
    // The coarsest unit that divides evenly wins: 500'000'000 gives ".500" and 1'500'000 gives
    // ".001500".
    if (nanos % 1'000'000 == 0) {
      out += fmt::format(".{:03}", nanos / 1'000'000);
    } else if (nanos % 1'000 == 0) {
      out += fmt::format(".{:06}", nanos / 1'000);
    } else {
      out += fmt::format(".{:09}", nanos);
    }
  }
  out += suffix == UtcSuffix::Z ? "Z" : "+00:00";
  return out;
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The value of the `n` digits at `s[at]`, or -1 when one is not a digit.
int digits_at(std::string_view s, std::size_t at, std::size_t n) {
  // Does no bounds check; callers make sure that all n bytes exist.
  int v = 0;
  for (std::size_t k = 0; k < n; ++k) {
    if (!is_digit(s[at + k])) return -1;
    v = v * 10 + (s[at + k] - '0');
  }
  return v;
}

}  // namespace

Result<ZonedTime> parse_rfc3339_zoned(std::string_view s) {
  // Fixed part: "YYYY-MM-DDTHH:MM:SS" (19 bytes).
  constexpr std::string_view layout = "0000-00-00T00:00:00";
  // In the layout '0' stands for any digit. Length is checked position by position, so "20x"
  // reports an invalid character and "2025" a premature end.
  for (std::size_t i = 0; i < layout.size(); ++i) {
    if (i >= s.size()) return fail("premature end of input");
    const char want = layout[i];
    const char got = s[i];
    const bool ok = want == '0'   ? is_digit(got)
                    : want == 'T' ? (got == 'T' || got == 't' || got == ' ')
                                  : got == want;
    if (!ok) return fail("input contains invalid characters");
  }
  // The loop above has proved these positions to be digits, so none of the values can be -1.
  const int yr = digits_at(s, 0, 4), mo = digits_at(s, 5, 2), dy = digits_at(s, 8, 2);
  const int hr = digits_at(s, 11, 2), mi = digits_at(s, 14, 2), se = digits_at(s, 17, 2);

  std::size_t i = layout.size();
  long long nanos = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    const std::size_t first = i;
    while (i < s.size() && is_digit(s[i])) {
      if (i - first < 9) nanos = nanos * 10 + (s[i] - '0');
      ++i;
    }
    // A point must be followed by at least one digit.
    if (i == first) return fail("input contains invalid characters");
    // Scales a short fraction to nanoseconds: ".5" reads as 5 and is multiplied by ten eight
    // times, giving 500'000'000.
    for (std::size_t k = i - first; k < 9; ++k) nanos *= 10;
  }

  if (i >= s.size()) return fail("premature end of input");
  int offset_minutes = 0;
  if (s[i] == 'Z' || s[i] == 'z') {
    ++i;
  } else if (s[i] == '+' || s[i] == '-') {
    // Sign, two digits, colon and two digits make six bytes, which must exist before digits_at
    // reads them.
    if (s.size() - i < 6) return fail("premature end of input");
    const int oh = digits_at(s, i + 1, 2), om = digits_at(s, i + 4, 2);
    if (oh < 0 || om < 0 || s[i + 3] != ':') return fail("input contains invalid characters");
    if (oh > 23 || om > 59) return fail("input is out of range");
    // The sign covers hours and minutes together: "-05:30" gives -330.
    offset_minutes = (s[i] == '-' ? -1 : 1) * (oh * 60 + om);
    i += 6;
  } else {
    return fail("input contains invalid characters");
  }
  if (i != s.size()) return fail("trailing input");

  const year_month_day ymd{year{yr}, month{static_cast<unsigned>(mo)},
                           day{static_cast<unsigned>(dy)}};
  // ok() refuses dates such as February 30. A seconds value of 60 is refused too, so leap seconds
  // are not accepted.
  if (!ymd.ok() || hr > 23 || mi > 59 || se > 59) return fail("input is out of range");
  return ZonedTime{ymd, hours{hr} + minutes{mi} + seconds{se} + nanoseconds{nanos},
                   minutes{offset_minutes}};
}

Result<UtcTime> parse_rfc3339(std::string_view s) {
  SV_TRY(const ZonedTime zoned, parse_rfc3339_zoned(s));
  // Nanoseconds since 1970 in 64 bits reach from 1677-09-21 to 2262-04-11.
  const int yr = static_cast<int>(zoned.date.year());
  // Checked on the year as written, before the conversion to nanoseconds could overflow. An offset
  // moves the time by less than a day, which still fits at both ends.
  if (yr < 1678 || yr > 2261) return fail("input is out of range");
  // Local time is ahead of UTC for a positive offset, so the offset is subtracted: 10:00+08:00
  // becomes 02:00.
  return UtcTime{sys_days{zoned.date}} + zoned.time_of_day - zoned.offset;
}

std::string format_rfc3339_zoned(const ZonedTime& t) {
  const hh_mm_ss hms{t.time_of_day};
  std::string out =
      fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(t.date.year()),
                  static_cast<unsigned>(t.date.month()), static_cast<unsigned>(t.date.day()),
                  hms.hours().count(), hms.minutes().count(), hms.seconds().count());
  if (long long nanos = hms.subseconds().count(); nanos != 0) {
    std::string fraction = fmt::format("{:09}", nanos);
    // The fraction is not zero, so a digit to keep is always found: "500000000" shrinks to "5".
    fraction.erase(fraction.find_last_not_of('0') + 1);
    out += '.' + fraction;
  }
  const long long offset = t.offset.count();
  // An offset read as "+00:00" or "-00:00" is also zero and comes back as "Z".
  if (offset == 0) {
    out += 'Z';
  } else {
    // The sign is written separately, so the division works on the magnitude: -330 gives "-05:30".
    const long long magnitude = offset < 0 ? -offset : offset;
    out += fmt::format("{}{:02}:{:02}", offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
  }
  return out;
}

}  // namespace sv::core::time
