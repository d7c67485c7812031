// The show trace: parts in the order they ended, each timed from the end of
// the one before, kept when the trace finishes; marks outside a trace are
// ignored.

#include "app/commands/show_trace.h"

#include <gtest/gtest.h>

#include <chrono>

#include "testing/captured_log.h"

namespace sv::app::clipboard {
namespace {

std::int64_t trace_ticks_now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

TEST(ShowTrace, PartsFollowEachOtherFromTheCommandToTheFinish) {
  testing::CapturedLog log;
  ShowTrace trace;
  trace.mark("before");                                     // no trace runs
  const std::int64_t sent = trace_ticks_now() - 3'000'000;  // 3 ms ago
  trace.begin(sent);
  EXPECT_TRUE(trace.running());
  trace.mark_at(sent + 4'000'000, "placement");
  trace.mark_at(sent + 4'500'000, "list", "first page kept");
  trace.finish("paint");
  EXPECT_FALSE(trace.running());
  trace.mark("after");  // the trace ended

  const std::vector<ShowTracePart>& parts = trace.last();
  ASSERT_EQ(parts.size(), 4u);
  EXPECT_EQ(parts[0].name, "command");
  EXPECT_GE(parts[0].ms, 3.0);
  EXPECT_EQ(parts[1].name, "placement");
  EXPECT_NEAR(parts[1].ms, 4.0 - parts[0].ms, 1e-9);
  EXPECT_EQ(parts[2].name, "list");
  EXPECT_DOUBLE_EQ(parts[2].ms, 0.5);
  EXPECT_EQ(parts[2].detail, "first page kept");
  EXPECT_EQ(parts[3].name, "paint");
  const std::vector<std::string> lines = log.messages(core::log::Level::Debug);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "show path: " + show_trace_text(parts));
  // The parts add up to the time from the command to the finish.
  EXPECT_NEAR(show_trace_total(parts), static_cast<double>(trace_ticks_now() - sent) / 1e6, 5.0);
}

TEST(ShowTrace, TheTextNamesEveryPartAndTheTotal) {
  const std::vector<ShowTracePart> parts{
      {"command", 0.25, {}}, {"list", 1.5, "first page asked"}, {"paint", 2.0, {}}};
  EXPECT_EQ(show_trace_text(parts),
            "command 0.25 ms, list 1.50 ms (first page asked), paint 2.00 ms = total 3.75 ms");
  EXPECT_EQ(show_trace_text({}), " = total 0.00 ms");
}

// A new show replaces a trace that never reached its paint.
TEST(ShowTrace, ANewBeginDropsAnUnfinishedTrace) {
  ShowTrace trace;
  trace.begin(trace_ticks_now());
  trace.mark("placement");
  trace.begin(trace_ticks_now());
  trace.finish("paint");
  ASSERT_EQ(trace.last().size(), 2u);
  EXPECT_EQ(trace.last()[0].name, "command");
  EXPECT_EQ(trace.last()[1].name, "paint");
}

}  // namespace
}  // namespace sv::app::clipboard
