/*
 * Tests the parts of the list bench that work without a window: the script, the statistics, the
 * options, the gate lines, the written files and the fixture rows, and also the private temp
 * folders. The summary tests start from a recording that passes each gate and then spoil one value
 * at a time. Gate lines are compared as whole text, so a change of wording, rounding or limits in
 * bench_summary has to be repeated here.
 */
#include "app/selftest/list_bench.h"

#include <cmath>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/selftest/launch_modes.h"
#include "testing/temp_dir.h"

namespace sv::app::selftest {
namespace {

namespace cb = sv::app::clipboard;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(ListBenchScript, HasItsTimelineInOrder) {
  const auto script = list_bench_script();
  // Stops the test on a wrong size, since the lines below index into the script and call back() on
  // it.
  ASSERT_EQ(script.size(), 58u);
  for (std::size_t i = 1; i < script.size(); ++i) {
    // Two entries may share a time; only a step back in time fails.
    EXPECT_LE(script[i - 1].at, script[i].at) << i;
  }
  EXPECT_EQ(bench_step_debug(script[1].step), "Drive { phase: down, speed: 6000, seconds: 5 }");
  EXPECT_EQ(bench_step_debug(script[3].step), "Drive { phase: up, speed: -3000, seconds: 5 }");
  EXPECT_EQ(script.back().step.kind, BenchStep::Kind::Finish);
  EXPECT_FLOAT_EQ(script.back().at, 50.5f);
  // Five hide-and-show pairs 0.4 s apart, and eight arrows ending at 44.55.
  std::vector<float> hides;
  std::vector<float> arrows;
  for (const auto& entry : script) {
    if (entry.step.kind == BenchStep::Kind::Hide) hides.push_back(entry.at);
    if (entry.step.kind == BenchStep::Kind::Arrow) arrows.push_back(entry.at);
  }
  ASSERT_EQ(hides.size(), 5u);
  // Floats near 33.2 lie about 0.000004 apart, so 1e-4 absorbs the rounding of a computed time but
  // still catches a moved step.
  EXPECT_NEAR(hides.back(), 33.2f, 1e-4);
  ASSERT_EQ(arrows.size(), 8u);
  EXPECT_NEAR(arrows.back(), 44.55f, 1e-4);
}

TEST(ListBenchStatistics, MeanAndPercentiles) {
  // The values are unsorted: indexing them as given would return 3 for p = 100 and 5 for p = 0.
  const std::vector<double> values = {5, 1, 4, 2, 3};
  EXPECT_DOUBLE_EQ(bench_mean(values), 3);
  EXPECT_DOUBLE_EQ(bench_percentile(values, 100), 5);
  EXPECT_DOUBLE_EQ(bench_percentile(values, 0), 1);
  // (5 - 1) * 95 / 100 = 3.8 rounds to index 4; 50 gives index 2.
  EXPECT_DOUBLE_EQ(bench_percentile(values, 95), 5);
  EXPECT_DOUBLE_EQ(bench_percentile(values, 50), 3);
  // NaN compares unequal even to itself, so these results need isnan rather than an equality
  // check.
  EXPECT_TRUE(std::isnan(bench_mean({})));
  EXPECT_TRUE(std::isnan(bench_percentile({}, 95)));
}

TEST(ListBenchOptions, RowsAndOutputFolder) {
  using Args = std::vector<std::string>;
  EXPECT_EQ(bench_row_count(Args{"sv"}), 10000u);
  EXPECT_EQ(bench_row_count(Args{"sv", "--selftest-rows", "12"}), 12u);
  EXPECT_EQ(bench_row_count(Args{"sv", "--selftest-rows", "many"}), 10000u);
  EXPECT_EQ(bench_row_count(Args{"sv", "--selftest-rows", "5", "--selftest-rows", "7"}), 7u);
  EXPECT_EQ(bench_row_count(Args{"sv", "--selftest-rows", "9", "--selftest-rows", "x"}), 9u);
  // A switch at the end of the line has no value after it and counts as absent; the parser must
  // not read beyond the last argument.
  EXPECT_EQ(bench_row_count(Args{"sv", "--selftest-rows"}), 10000u);
  EXPECT_EQ(bench_out_dir(Args{"sv", "--selftest-out", "/x/y"}), std::filesystem::path("/x/y"));
  EXPECT_EQ(bench_out_dir(Args{"sv", "--selftest-out"}), std::nullopt);
}

// A recorder whose every gate passes, to break one at a time.
struct Passing {
  cb::ListBench recorder;
  BenchMeasures measures;
  Passing() {
    // The first sample of each phase is not counted.
    recorder.phases["down"].span_us = {9000, 500, 600, 700};
    // Without their first samples the two phases leave 500, 600, 700 and 400 us: the mean is 0.55
    // ms, and p95 falls on index round(3 * 0.95) = 3, which is 0.7 ms.
    recorder.phases["up"].span_us = {9000, 400};
    // The 80 belongs to the first show, so it may exceed 16 ms, yet the gate line still prints it.
    recorder.first_frame_ms = {80, 5, 6, 7, 8, 9};
    // The flag says whether the gate judges the check: with false, 30 px is only reported as
    // informational.
    recorder.anchors = {{"A2 remove", 0.0f, true}, {"A4 top", 30.0f, false}};
    measures.idle_fps = 0;
    // Only the drag to 0.5 is judged; the 40 percent error at 1.0 is listed but fails nothing.
    measures.drags = {{0.5f, 0.25}, {1.0f, 40.0}};
  }
};

std::vector<std::string> gates(const BenchSummary& summary) {
  std::vector<std::string> out;
  for (const auto& line : summary.lines) {
    if (line.starts_with("GATE ")) out.push_back(line);
  }
  return out;
}

TEST(ListBenchSummary, FiveGatesThatPass) {
  Passing run;
  const BenchSummary summary = bench_summary(run.recorder, run.measures);
  EXPECT_FALSE(summary.failed);
  EXPECT_THAT(summary.lines.front(), StartsWith("build=release rows=0 cached_rows=0 images="));
  EXPECT_THAT(
      gates(summary),
      ElementsAre(
          "GATE PASS scroll frame time at 6000 px/s (mean <= 0.8 ms, p95 <= 1.2 ms): mean 0.550 "
          "ms, p95 0.700 ms over 4 frames (release)",
          "GATE PASS visible and idle (0 fps): 0.00 fps",
          "GATE PASS first frame after re-show (<= 16 ms): [80.0, 5.0, 6.0, 7.0, 8.0, 9.0] ms",
          "GATE PASS drag the scrollbar to 50% with 10k rows (error <= 1%): 0.250% (all drags "
          "[(0.5, 0.25), (1, 40)])",
          "GATE PASS anchoring: rows that should stay put move 0 px: worst 0.00 px over 2 "
          "checks"));
  EXPECT_THAT(summary.lines, ::testing::Contains("anchor A4 top: 30.00 px (informational)"));
  // Three samples count here: 1800 us / 3 = 0.600 ms, and p95 falls on index round(2 * 0.95) = 2.
  EXPECT_THAT(summary.lines,
              ::testing::Contains("scroll down: frames=3 mean=0.600 ms p95=0.700 ms max=0.700 ms "
                                  "jumps=0 max_jump=0.00 px placeholder_frames=0"));
}

// Each case spoils a fresh Passing and expects FAIL on the named gate and on none of the others.
TEST(ListBenchSummary, EachGateFailsOnItsOwn) {
  struct Case {
    const char* gate;
    std::function<void(Passing&)> spoil;
  };
  // Missing data has to fail as well: cleared phases, no idle_fps or no drag to 0.5 must not pass
  // as a good result. The added 5000 us raises the mean over five frames to 7200 / 5 = 1.44 ms.
  const std::vector<Case> cases = {
      {"scroll frame time", [](Passing& r) { r.recorder.phases["up"].span_us.push_back(5000); }},
      {"scroll frame time", [](Passing& r) { r.recorder.phases.clear(); }},
      {"visible and idle", [](Passing& r) { r.measures.idle_fps = 0.67; }},
      {"visible and idle", [](Passing& r) { r.measures.idle_fps.reset(); }},
      {"first frame after re-show", [](Passing& r) { r.recorder.first_frame_ms[3] = 16.5; }},
      // A single show leaves no re-show to measure.
      {"first frame after re-show", [](Passing& r) { r.recorder.first_frame_ms = {3}; }},
      {"drag the scrollbar", [](Passing& r) { r.measures.drags[0].second = 1.5; }},
      {"drag the scrollbar", [](Passing& r) { r.measures.drags.erase(r.measures.drags.begin()); }},
      {"anchoring",
       [](Passing& r) {
         // One pixel in a judged check is too much, and so is the 0.75 px of the next case.
         r.recorder.anchors.push_back({"A9 jump", 1.0f, true});
       }},
      {"anchoring", [](Passing& r) { r.recorder.anchors[0].value = 0.75f; }},
  };
  for (const auto& c : cases) {
    Passing run;
    c.spoil(run);
    const BenchSummary summary = bench_summary(run.recorder, run.measures);
    EXPECT_TRUE(summary.failed) << c.gate;
    for (const auto& line : gates(summary)) {
      const bool is_it = line.find(c.gate) != std::string::npos;
      EXPECT_EQ(line.starts_with("GATE FAIL"), is_it) << c.gate << ": " << line;
    }
  }
}

TEST(ListBenchSummary, UngatedAndEmptyChecksDoNotCount) {
  Passing run;
  run.recorder.anchors.push_back({"A3 visible", 12.0f, false});
  run.recorder.first_frame_ms[0] = 400;  // the first show is excluded
  EXPECT_FALSE(bench_summary(run.recorder, run.measures).failed);
}

TEST(ListBenchFiles, EachFileIsItsLinesWithoutATrailingBreak) {
  sv::testing::TempDir dir;
  cb::ListBench recorder;
  recorder.csv = {std::string(cb::kListBenchHeader), "1,2"};
  recorder.events = {"[      1.0 ms] STEP Show"};
  const std::vector<std::string> summary = {"a", "b"};
  // Neither level exists yet, so the writer has to create both.
  const auto folder = dir.path() / "nested" / "out";
  ASSERT_TRUE(write_bench_files(folder, recorder, summary));
  EXPECT_EQ(sv::testing::read_file(folder / "frames.csv"),
            std::string(cb::kListBenchHeader) + "\n1,2");
  EXPECT_EQ(sv::testing::read_file(folder / "events.log"), "[      1.0 ms] STEP Show");
  EXPECT_EQ(sv::testing::read_file(folder / "summary.txt"), "a\nb");
  // A folder that cannot be made is an error, not a crash.
  ASSERT_TRUE(write_bench_files(dir.path() / "file", recorder, summary));
  // The call above made frames.csv a regular file, so no folder can be created beneath it.
  EXPECT_FALSE(write_bench_files(dir.path() / "file" / "frames.csv" / "x", recorder, summary));
}

TEST(ListBenchFixture, PinsTheFirstTwoRows) {
  const auto content = bench_fixture({}, 5);
  ASSERT_EQ(content.records.size(), 5u);
  EXPECT_TRUE(content.records[0]->is_pinned);
  EXPECT_TRUE(content.records[1]->is_pinned);
  EXPECT_FALSE(content.records[2]->is_pinned);
}

TEST(PrivateTempDir, IsNewAndOwnerOnly) {
  auto first = make_private_temp_dir("skelvoran-test");
  auto second = make_private_temp_dir("skelvoran-test");
  // Both results are dereferenced below, so a failure has to stop the test here.
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
#ifndef _WIN32
  // Windows keeps the owner's access in the folder's access list, which
  // core/fs/private_dir_win_test.cpp checks.
  const auto perms = std::filesystem::status(*first).permissions();
  // The mask leaves out special bits such as set-group-ID and compares the nine access bits alone.
  EXPECT_EQ(perms & std::filesystem::perms::all, std::filesystem::perms::owner_all);
#endif
  std::filesystem::remove_all(*first);
  std::filesystem::remove_all(*second);
}

}  // namespace
}  // namespace sv::app::selftest
