/*
 * Turns the daily usage state into its file text and back, writes the file, and does the date and
 * identifier checks that go with it. Dates travel as text; iso_week_text and days_between both
 * read them through parse_day and answer none for whatever it refuses. Reading the file checks
 * only its JSON form, so a caller has to test the identifier with is_canonical_uuid_v4. Nothing is
 * remembered between calls.
 */
#include "updater/usage/state.h"

#include <date/date.h>
#include <date/iso_week.h>
#include <fmt/format.h>

#include <chrono>
#include <system_error>

#include "core/fs/atomic_file.h"

namespace sv::updater::usage {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_lower_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f'); }

// A "%Y-%m-%d" text of a real date, four-digit year.
std::optional<std::chrono::sys_days> parse_day(std::string_view text) {
  // Fixes the length first, so every index used below is in range. "2026-3-01" has nine characters
  // and stops here.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (!is_digit(text[i])) return std::nullopt;
  }
  const auto number = [&](std::size_t at, std::size_t count) {
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) value = value * 10 + (text[i] - '0');
    return value;
  };
  const std::chrono::year_month_day date{std::chrono::year(number(0, 4)),
                                         std::chrono::month(static_cast<unsigned>(number(5, 2))),
                                         std::chrono::day(static_cast<unsigned>(number(8, 2)))};
  // Digits alone do not make a date: 2026-02-30 gets this far. Without this check the conversion
  // to sys_days would carry it over to 2026-03-02.
  if (!date.ok()) return std::nullopt;
  return std::chrono::sys_days(date);
}

}  // namespace

std::string utc_day_text(core::time::UtcTime time) {
  // Rounds down, so 23:59:59.999 still belongs to its own day.
  const std::chrono::year_month_day date{std::chrono::floor<std::chrono::days>(time)};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
}

std::optional<std::string> iso_week_text(std::string_view day) {
  const std::optional<std::chrono::sys_days> parsed = parse_day(day);
  if (!parsed) return std::nullopt;
  // Both libraries count days from 1970-01-01, so the bare count carries the date from one to the
  // other.
  const date::sys_days days{date::days(parsed->time_since_epoch().count())};
  const iso_week::year_weeknum_weekday week{days};
  return fmt::format("{:04}-W{:02}", static_cast<int>(week.year()),
                     static_cast<unsigned>(week.weeknum()));
}

std::optional<std::int64_t> days_between(std::string_view earlier, std::string_view later) {
  const auto from = parse_day(earlier);
  const auto to = parse_day(later);
  // Equal days pass and give 0; only a reversed pair is refused.
  if (!from || !to || *from > *to) return std::nullopt;
  return (*to - *from).count();
}

bool is_canonical_uuid_v4(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen_place ? text[i] != '-' : !is_lower_hex(text[i])) return false;
  }
  // Index 14 is the first character of the third group, which holds the UUID version.
  return text[14] == '4';
}

std::string usage_state_text(const DailyState& state) {
  core::json::Document document = core::json::write_document(state);
  // The optional members are left out rather than written as null.
  for (const char* key : {"lastSentDay", "lastSentVersion", "installWeek"}) {
    if (document[key].is_null()) document.erase(key);
  }
  return document.dump();
}

Result<DailyState> parse_usage_state(std::string_view text) {
  return core::json::read_text<DailyState>(text);
}

Result<void> save_usage_state(const std::filesystem::path& path, const DailyState& state) {
  const std::filesystem::path folder = path.parent_path();
  // A bare file name has an empty parent path, for which no folder could be created.
  if (folder.empty()) return fail("usage state has no parent directory");
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  // A folder that already exists is no error, so later saves pass through here as well.
  if (error) return fail(io_error(error, "create usage state directory"));
  if (auto written = core::fs::write_file_atomically_or_error(path, usage_state_text(state));
      !written) {
    return fail(std::move(written.error()).context("save usage state"));
  }
  return {};
}

}  // namespace sv::updater::usage
