/*
 * Exercises the crash log, the running marker and the UTC display against real files in a fresh
 * temporary folder per test. Writing is checked in two ways: by the exact text on disk, which pins
 * key order and indentation, and by reading it back into an equal value. Reading is then fed
 * hand-written text to separate what the format tolerates from what makes the whole log count as
 * empty. The trim and window tests work on records in memory and use the pid as a tag, so that a
 * list of pids shows which records stayed and in which order.
 */
#include "app/health/crash_log.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace sv::app::health {
namespace {

using core::time::UtcTime;
using namespace std::chrono_literals;

// The text must be a valid RFC 3339 time: the parsed optional is dereferenced without a check.
UtcTime at(std::string_view text) { return *core::time::parse_rfc3339(text); }

CrashRecord record(UtcTime when, std::uint32_t pid = 1, std::string phase = "idle") {
  return {when, pid, "2.0.9", std::move(phase), "main", "src/x.rs:1:2", "boom", "restart"};
}

// The fresh folder has no "state" subfolder, so this write also has to create it.
TEST(CrashLogFile, IsWrittenAsPrettyJsonWithKeysInOrder) {
  sv::testing::TempDir dir;
  const auto path = dir / "state" / "last-crash.json";
  CrashLog log{{record(at("2026-03-01T14:05:09.250Z"), 42)}, false};
  crash_log_write(path, log);
  EXPECT_EQ(sv::testing::read_file(path), R"({
  "crashes": [
    {
      "at": "2026-03-01T14:05:09.250Z",
      "pid": 42,
      "version": "2.0.9",
      "phase": "idle",
      "thread": "main",
      "location": "src/x.rs:1:2",
      "message": "boom",
      "action": "restart"
    }
  ],
  "gaveUp": false
})");
  // A ".tmp" file left beside the target would mean that the atomic write did not finish with its
  // replacement step.
  EXPECT_FALSE(std::filesystem::exists(dir / "state" / "last-crash.json.tmp"));
  EXPECT_EQ(crash_log_read(path), log);
}

// Missing keys take the field defaults, unknown keys are ignored, and a record or the log may also
// be an array of values in field order. The phase is the one record field not marked required, so
// leaving it out gives "". A time with an offset is converted: 16:05:09+02:00 equals 14:05:09Z.
TEST(CrashLogFile, ReadingToleratesWhatTheFormatAllows) {
  sv::testing::TempDir dir;
  const auto path = dir / "last-crash.json";
  const auto one = record(at("2026-03-01T14:05:09Z"), 7);
  struct Case {
    std::string_view text;
    CrashLog expected;
  };
  const std::vector<Case> cases = {
      {R"({"gaveUp": true})", {{}, true}},
      {R"({"crashes": []})", {{}, false}},
      {R"({"crashes": [], "gaveUp": true, "other": 1})", {{}, true}},
      {R"([[["2026-03-01T14:05:09Z", 7, "2.0.9", "idle", "main", "src/x.rs:1:2", "boom",
            "restart"]], false])",
       {{one}, false}},
      {R"({"crashes": [{"at": "2026-03-01T16:05:09+02:00", "pid": 7, "version": "2.0.9",
           "thread": "main", "location": "src/x.rs:1:2", "message": "boom",
           "action": "restart", "extra": null}]})",
       {{CrashRecord{at("2026-03-01T14:05:09Z"), 7, "2.0.9", "", "main", "src/x.rs:1:2", "boom",
                     "restart"}},
        false}},
  };
  for (const auto& c : cases) {
    sv::testing::write_file(path, c.text);
    EXPECT_EQ(crash_log_read(path), c.expected) << c.text;
  }
}

// One bad part discards the whole log instead of the affected record. Two of the texts carry a
// valid give-up flag of true, so a reader that kept the good parts would return gave_up true and
// fail here. The last text is an array record with seven of its eight values.
TEST(CrashLogFile, AnythingMalformedReadsAsTheEmptyLog) {
  sv::testing::TempDir dir;
  const auto path = dir / "last-crash.json";
  EXPECT_EQ(crash_log_read(path), CrashLog{});  // missing
  const std::vector<std::string_view> malformed = {
      "",
      "{",
      R"({"gaveUp": true, "gaveUp": false})",
      R"({"gaveUp": "yes"})",
      // a record without its thread
      R"({"gaveUp": true, "crashes": [{"at": "2026-03-01T14:05:09Z", "pid": 7,
          "version": "", "phase": "", "location": "", "message": "", "action": "none"}]})",
      R"({"crashes": [{"at": "yesterday", "pid": 7, "version": "", "thread": "",
          "location": "", "message": "", "action": "none"}]})",
      R"({"crashes": [{"at": "2026-03-01T14:05:09Z", "pid": -1, "version": "", "thread": "",
          "location": "", "message": "", "action": "none"}]})",
      R"([[["2026-03-01T14:05:09Z", 7, "", "", "", "", ""]], true])",
  };
  for (auto text : malformed) {
    sv::testing::write_file(path, text);
    EXPECT_EQ(crash_log_read(path), CrashLog{}) << text;
  }
}

// Eleven records are one over the capacity. They are appended oldest first with pids 0 to 10, so
// trimming has to drop pid 0 from the front.
TEST(CrashLogTrim, KeepsTheNewestTen) {
  const auto base = at("2026-03-01T00:00:00Z");
  CrashLog log;
  for (std::uint32_t i = 0; i < 11; ++i) log.crashes.push_back(record(base + i * 1s, i));
  crash_log_trim(log);
  ASSERT_EQ(log.crashes.size(), 10u);
  EXPECT_EQ(log.crashes.front().pid, 1u);
  EXPECT_EQ(log.crashes.back().pid, 10u);
}

// The comparison is strict and made in nanoseconds: an age of exactly 600 s is out, one nanosecond
// less is in. Rounding ages to whole seconds first could move records 2 and 6 across the limit.
TEST(CrashWindow, HoldsRecordsYoungerThanTenMinutes) {
  const auto now = at("2026-03-01T12:00:00Z");
  const std::vector<CrashRecord> records = {
      record(now - 600s, 1),            // exactly 600 s: out
      record(now - 599900ms, 2),        // 599.9 s: in
      record(now - 600s - 1ns, 3),      // out
      record(now, 4),                   // in
      record(now + 1h, 5),              // future: in
      record(now - 599999999999ns, 6),  // just below 600 s: in
  };
  std::vector<std::uint32_t> pids;
  for (const auto& r : crash_records_in_window(records, now)) pids.push_back(r.pid);
  EXPECT_EQ(pids, (std::vector<std::uint32_t>{2, 4, 5, 6}));
}

// The nanosecond clock holds 292 years either side of 1970: a record dated
// further back than that from now is old, not a difference that wraps.
TEST(CrashWindow, RecordsAtTheEndsOfTheDateRangeCountByTheirDate) {
  // From 1678 to 2026 is about 348 years, more than the signed 64-bit nanosecond range of 292. A
  // wrapped difference would come out near minus 236 years, look like a future date and wrongly
  // put record 1 in the window.
  const auto now = at("2026-03-01T12:00:00Z");
  const std::vector<CrashRecord> records = {
      record(at("1678-01-01T00:00:00Z"), 1),  // the earliest date the reader takes
      record(at("1733-12-31T23:59:59Z"), 2),  // just within the clock's difference
      record(at("1970-01-01T00:00:00Z"), 3),  // the clock's zero
      record(at("2261-12-31T23:59:59Z"), 4),  // the latest: in the future, so in
  };
  std::vector<std::uint32_t> pids;
  for (const auto& r : crash_records_in_window(records, now)) pids.push_back(r.pid);
  EXPECT_EQ(pids, (std::vector<std::uint32_t>{4}));
}

// The half second is written with three digits, ".500", and still reads back as the same instant.
TEST(RunningMarker, RoundTripsAndNeedsBothKeys) {
  sv::testing::TempDir dir;
  const auto path = dir / "state" / "running.json";
  running_marker_write(path, {1234, at("2026-03-01T14:05:09.5Z")});
  EXPECT_EQ(sv::testing::read_file(path), R"({
  "pid": 1234,
  "started": "2026-03-01T14:05:09.500Z"
})");
  EXPECT_EQ(running_marker_read(path), (Running{1234, at("2026-03-01T14:05:09.5Z")}));

  // A marker without its start time counts as no marker, even though the pid is readable.
  sv::testing::write_file(path, R"({"pid": 1234})");
  EXPECT_EQ(running_marker_read(path), std::nullopt);
  std::filesystem::remove(path);
  EXPECT_EQ(running_marker_read(path), std::nullopt);
}

// The fraction is left out when zero and otherwise shown with three or six digits, as these times
// need.
TEST(UtcDisplay, ShowsTheFractionAsNeeded) {
  EXPECT_EQ(utc_display(at("2026-03-01T14:05:09.250Z")), "2026-03-01 14:05:09.250 UTC");
  EXPECT_EQ(utc_display(at("2026-03-01T14:05:09Z")), "2026-03-01 14:05:09 UTC");
  EXPECT_EQ(utc_display(at("2026-03-01T14:05:09.000001Z")), "2026-03-01 14:05:09.000001 UTC");
}

}  // namespace
}  // namespace sv::app::health
