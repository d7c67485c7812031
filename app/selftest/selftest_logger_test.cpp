/*
 * Checks the logger's level filter directly, then the exact bytes it writes to a temporary stream.
 */
#include "app/selftest/selftest_logger.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace sv::app::selftest {
namespace {

using core::log::Level;

TEST(SelftestLoggerTest, OwnTargetsPassUpToDebugOthersUpToWarn) {
  const SelftestLogger logger(stderr);
  struct Case {
    Level level;
    std::string_view target;
    bool enabled;
  };
  // The near misses matter most: Trace is one level too far for an own target, Info one too far
  // for a library, and "skelvora" is one letter short of the own name. Upper case must still
  // match.
  for (const Case& c : {
           Case{Level::Debug, "Skelvoran::platform", true},
           Case{Level::Debug, "skelvoran_os::x11", true},
           Case{Level::Debug, "SKELVORAN", true},
           Case{Level::Trace, "Skelvoran", false},
           Case{Level::Info, "qt.qpa", false},
           Case{Level::Warn, "qt.qpa", true},
           Case{Level::Debug, "skelvora", false},
       }) {
    SCOPED_TRACE(std::string(c.target));
    EXPECT_EQ(logger.logger_enabled(c.level, c.target), c.enabled);
  }
}

TEST(SelftestLoggerTest, WritesOneBracketedLinePerRecord) {
  std::FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  SelftestLogger logger(stream);
  logger.logger_log(Level::Debug, "Skelvoran::platform", "step one");
  logger.logger_log(Level::Info, "other", "not shown");
  logger.logger_log(Level::Error, "other", "shown");
  // Besides going back to the start, the rewind is required by C between writing and reading the
  // same stream.
  std::rewind(stream);
  char buffer[256] = {};
  // Reads one byte less than the buffer holds, so a zero byte remains at the end.
  const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, stream);
  std::fclose(stream);
  EXPECT_EQ(std::string(buffer, n),
            "[DEBUG Skelvoran::platform] step one\n"
            "[ERROR other] shown\n");
}

}  // namespace
}  // namespace sv::app::selftest
