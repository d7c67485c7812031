// The usage state file's form, its dates and its writer.

#include "updater/usage/state.h"

#include <gtest/gtest.h>

#include "core/time/rfc3339.h"
#include "testing/temp_dir.h"

namespace sv::updater::usage {
namespace {

constexpr const char* kStoredDailyId = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Sets only what has no usable default: version stays 1, first_pending false and the optional
// members empty.
DailyState usage_state_of_day(std::string day) {
  DailyState state;
  state.day = std::move(day);
  state.daily_id = kStoredDailyId;
  return state;
}

TEST(UsageState, IsCompactJsonInItsKeyOrderWithoutEmptyOptionalKeys) {
  DailyState state = usage_state_of_day("2026-03-01");
  state.first_pending = true;
  // The exact text pins key order and the absence of spaces. The three optional keys are missing
  // altogether, not null.
  EXPECT_EQ(usage_state_text(state),
            R"({"version":1,"day":"2026-03-01","dailyId":"0f8fad5b-d9cb-469f-a165-70867728950e",)"
            R"("firstPending":true})");

  state.first_pending = false;
  state.last_sent_day = "2026-03-01";
  state.last_sent_version = "2.0.9";
  state.install_week = "2026-W09";
  const std::string text = usage_state_text(state);
  EXPECT_EQ(text,
            R"({"version":1,"day":"2026-03-01","dailyId":"0f8fad5b-d9cb-469f-a165-70867728950e",)"
            R"("firstPending":false,"lastSentDay":"2026-03-01","lastSentVersion":"2.0.9",)"
            R"("installWeek":"2026-W09"})");
  // Reading the written text back must give an equal state, so the writer and the reader agree on
  // every key.
  EXPECT_EQ(parse_usage_state(text), state);
}

TEST(UsageState, ReadsTheObjectAndTheArrayFormAndRefusesAStateWithoutItsRequiredKeys) {
  DailyState full = usage_state_of_day("2026-02-26");
  full.last_sent_day = "2026-02-26";
  full.last_sent_version = "2.0.8";
  full.install_week = "2026-W01";
  const DailyState bare = usage_state_of_day("2026-02-26");
  DailyState other_version = bare;
  // Still a readable state: the reader accepts any version that fits the field and leaves judging
  // it to its caller.
  other_version.version = 2;

  // An array may stop after its fourth value because the last three are optional; with three
  // values firstPending is missing and it is refused. Version 70000 exceeds the 65535 a 16-bit
  // field holds and must be refused, not wrapped to 4464. The text "no" does not pass for a
  // boolean, and the unknown key "extra" is skipped.
  const struct {
    std::string text;
    std::optional<DailyState> read;  // none: refused
  } cases[] = {
      {R"({"version":1,"day":"2026-02-26","dailyId":"0f8fad5b-d9cb-469f-a165-70867728950e",)"
       R"("firstPending":false,"extra":[1,2],"lastSentDay":"2026-02-26",)"
       R"("lastSentVersion":"2.0.8","installWeek":"2026-W01"})",
       full},
      {R"([1,"2026-02-26","0f8fad5b-d9cb-469f-a165-70867728950e",false,"2026-02-26","2.0.8",)"
       R"("2026-W01"])",
       full},
      {R"([1,"2026-02-26","0f8fad5b-d9cb-469f-a165-70867728950e",false,null,null,null])", bare},
      {R"([1,"2026-02-26","0f8fad5b-d9cb-469f-a165-70867728950e",false])", bare},
      // A later version still reads; the report treats it as no state.
      {R"({"version":2,"day":"2026-02-26","dailyId":"0f8fad5b-d9cb-469f-a165-70867728950e",)"
       R"("firstPending":false})",
       other_version},
      {R"({"version":1,"day":"2026-02-26","firstPending":false})", std::nullopt},
      {R"([1,"2026-02-26","0f8fad5b-d9cb-469f-a165-70867728950e"])", std::nullopt},
      {R"({"version":70000,"day":"2026-02-26","dailyId":"x","firstPending":false})", std::nullopt},
      {R"({"version":1,"day":"2026-02-26","dailyId":"x","firstPending":"no"})", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Result<DailyState> read = parse_usage_state(c.text);
    if (c.read) {
      // An assertion, because the next line dereferences the result.
      ASSERT_TRUE(read) << read.error().full();
      EXPECT_EQ(*read, *c.read);
    } else {
      EXPECT_FALSE(read);
    }
  }
}

TEST(UsageState, CountsDaysAndWeeksOfTheCalendar) {
  EXPECT_EQ(utc_day_text(*core::time::parse_rfc3339("2026-12-31T23:59:59.999Z")), "2026-12-31");
  // 00:30 at +02:00 is 22:30 UTC of the day before, so the local date must not show through.
  EXPECT_EQ(utc_day_text(*core::time::parse_rfc3339("2027-01-01T00:30:00+02:00")), "2026-12-31");

  // An ISO week belongs to the year of its Thursday. 2027-01-01 is a Friday whose week has its
  // Thursday on 2026-12-31, hence 2026-W53; 2024-12-30 is a Monday whose Thursday is 2025-01-02,
  // hence 2025-W01.
  const struct {
    const char* day;
    std::optional<std::string> week;
  } weeks[] = {
      // A Sunday ends its week.
      {"2026-03-01", "2026-W09"},
      {"2026-03-02", "2026-W10"},
      // The year's end belongs to the old year's last week, and the new
      // year's first week may start in December.
      {"2027-01-01", "2026-W53"},
      {"2024-12-30", "2025-W01"},
      {"2026-01-05", "2026-W02"},
      {"2026-02-30", std::nullopt},
      {"2026-3-01", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& w : weeks) EXPECT_EQ(iso_week_text(w.day), w.week) << w.day;

  // "2026-13-01" has the right shape and fails only as a calendar date, while "yesterday" already
  // fails on its length.
  const struct {
    const char* earlier;
    const char* later;
    std::optional<std::int64_t> days;
  } spans[] = {
      {"2026-03-01", "2026-03-01", 0},
      {"2026-02-26", "2026-03-01", 3},
      {"2024-02-28", "2024-03-01", 2},  // a leap day between
      {"2026-12-31", "2027-01-01", 1},
      {"2026-03-05", "2026-03-01", std::nullopt},  // in the future
      {"yesterday", "2026-03-01", std::nullopt},
      {"2026-13-01", "2026-03-01", std::nullopt},
  };
  for (const auto& s : spans) {
    EXPECT_EQ(days_between(s.earlier, s.later), s.days) << s.earlier << " to " << s.later;
  }
}

TEST(UsageState, KeepsOnlyLowerCaseHyphenatedVersionFourIdentifiers) {
  // The braces, the missing hyphens and the lost last digit all fail on the length of 36. The
  // final "g" has the right length and fails as a hexadecimal digit, and the version 1 identifier
  // fails only at index 14.
  const struct {
    const char* id;
    bool kept;
  } ids[] = {
      {kStoredDailyId, true},
      {"0F8FAD5B-D9CB-469F-A165-70867728950E", false},
      {"{0f8fad5b-d9cb-469f-a165-70867728950e}", false},
      {"0f8fad5bd9cb469fa16570867728950e", false},
      {"c232ab00-9414-11ec-b3c8-9f6bdeced846", false},  // version 1
      {"0f8fad5b-d9cb-469f-a165-70867728950", false},
      {"0f8fad5b-d9cb-469f-a165-70867728950g", false},
  };
  for (const auto& c : ids) EXPECT_EQ(is_canonical_uuid_v4(c.id), c.kept) << c.id;
}

TEST(UsageState, SavesIntoANewFolderAndReportsWhatKeepsItFromSaving) {
  sv::testing::TempDir dir;
  const DailyState state = usage_state_of_day("2026-03-01");
  // Two missing levels, so the writer has to create the whole chain of folders.
  const std::filesystem::path file = dir.path() / "a" / "b" / "update-usage.json";
  ASSERT_TRUE(save_usage_state(file, state));
  EXPECT_EQ(sv::testing::read_file(file), usage_state_text(state));
  // The temporary sibling must be gone after a successful save, since the rename turns it into the
  // state file.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "a" / "b" / "update-usage.json.tmp"));

  const Result<void> bare = save_usage_state("update-usage.json", state);
  ASSERT_FALSE(bare);
  EXPECT_EQ(bare.error().full(), "usage state has no parent directory");

  // A regular file where the folder should be, so creating the folder fails before anything is
  // written.
  sv::testing::write_file(dir.path() / "blocker", "a file");
  const Result<void> blocked =
      save_usage_state(dir.path() / "blocker" / "update-usage.json", state);
  ASSERT_FALSE(blocked);
  // Only the outermost message is compared; the cause below it is the system's text.
  EXPECT_EQ(blocked.error().message(), "create usage state directory");

  // Here the folder exists but a directory occupies the file's own name, so the failure comes one
  // step later, when the file is put in place.
  std::filesystem::create_directories(dir.path() / "taken" / "update-usage.json");
  const Result<void> taken = save_usage_state(dir.path() / "taken" / "update-usage.json", state);
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().message(), "save usage state");
}

}  // namespace
}  // namespace sv::updater::usage
