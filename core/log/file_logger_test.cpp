#include "core/log/file_logger.h"

#include <unistd.h>

#include <regex>

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace sv::core::log {

struct FileLoggerTestAccess {
  static std::mutex& file_lock(FileLogger& logger) { return logger.file_lock_; }
};

namespace {

using sv::testing::read_file;
using sv::testing::TempDir;
using sv::testing::write_file;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    out.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

TEST(FormatLogLine, TimeTargetLevelMessage) {
  const std::string line = format_log_line("Skelvoran::health", Level::Warn, "dropped 3");
  EXPECT_TRUE(std::regex_match(
      line,
      std::regex(
          R"(\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[Skelvoran::health\]\[WARN\] dropped 3\n)")))
      << line;
  EXPECT_NE(format_log_line("t", Level::Error, "m").find("[t][ERROR] m\n"), std::string::npos);
}

TEST(FileLogger, FilterByTargetAndLevel) {
  TempDir dir;
  auto logger = FileLogger::open(dir.path());
  struct Case {
    std::string_view target;
    Level level;
    bool passes;
  };
  const Case cases[] = {
      {"SKELVORAN::platform", Level::Info, true},
      {"skelvoran_core::clipboard::watcher", Level::Info, true},
      {"skelvoran", Level::Info, true},
      {"Skelvoran::health", Level::Debug, false},
      {"skelvora", Level::Info, false},
      {"skelvora", Level::Warn, true},
      {"asio", Level::Info, false},
      {"asio", Level::Warn, true},
      {"asio", Level::Error, true},
      {"skelvoran\xC3\xA9", Level::Info, true},
      {"skelvora\xC3\xA9", Level::Info, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(logger->logger_enabled(c.level, c.target), c.passes) << c.target;
  }
}

TEST(FileLogger, WarningsAtOnceOrdinaryLinesThroughTheWriter) {
  TempDir dir;
  auto logger = FileLogger::open(dir.path());
  logger->logger_log(Level::Warn, "skelvoran_core::db", "disk nearly full");
  EXPECT_NE(read_file(logger->log_path()).find("[skelvoran_core::db][WARN] disk nearly full\n"),
            std::string::npos);
  logger->logger_log(Level::Info, "skelvoran_core::db", "opened");
  logger->logger_log(Level::Info, "other", "refused");
  logger->logger_flush();
  const std::string text = read_file(logger->log_path());
  EXPECT_NE(text.find("[skelvoran_core::db][INFO] opened\n"), std::string::npos);
  EXPECT_EQ(text.find("refused"), std::string::npos);
}

// The folder removed while the program runs comes back with the next line,
// the ordinary ones through the writer included; so does the file alone.
TEST(FileLogger, AFolderOrFileRemovedWhileRunningIsMadeAgain) {
  TempDir dir;
  auto logger = FileLogger::open(dir / "logs");
  logger->logger_log(Level::Warn, "skelvoran_core::db", "before");
  std::filesystem::remove_all(dir / "logs");
  logger->logger_log(Level::Warn, "skelvoran_core::db", "after the folder");
  logger->logger_log(Level::Info, "skelvoran_core::db", "through the writer");
  logger->logger_flush();
  EXPECT_EQ(lines_of(read_file(logger->log_path())).size(), 2u);
  std::filesystem::remove(logger->log_path());
  logger->logger_log(Level::Error, "skelvoran_core::db", "after the file");
  const std::string text = read_file(logger->log_path());
  EXPECT_EQ(text.find("before"), std::string::npos);
  EXPECT_EQ(text.find("through the writer"), std::string::npos);
  EXPECT_NE(text.find("[skelvoran_core::db][ERROR] after the file\n"), std::string::npos);
}

TEST(FileLogger, FullQueueDropsAndReportsOnce) {
  TempDir dir;
  auto logger = FileLogger::open(dir.path(), FileLogger::WriterStart::Deferred);
  for (int i = 0; i < 256 + 3; ++i) {
    logger->logger_log(Level::Info, "Skelvoran::test", fmt::format("line {}", i));
  }
  logger->start_writer();
  logger->logger_flush();
  logger->logger_log(Level::Info, "Skelvoran::test", "after");
  logger->logger_flush();

  const auto lines = lines_of(read_file(logger->log_path()));
  ASSERT_EQ(lines.size(), 1u + 256u + 1u);
  EXPECT_NE(lines[0].find("[Skelvoran::health][WARN] dropped 3 ordinary log lines: queue full"),
            std::string::npos);
  EXPECT_NE(lines[1].find("line 0"), std::string::npos);
  EXPECT_NE(lines[256].find("line 255"), std::string::npos);
  EXPECT_NE(lines[257].find("after"), std::string::npos);
}

TEST(FileLogger, RotatesAtStartOnlyAboveTheLimit) {
  for (const std::uint64_t size : {kLogRotateBytes, kLogRotateBytes + 1}) {
    TempDir dir;
    write_file(dir / "Skelvoran.log", std::string(size, 'x'));
    auto logger = FileLogger::open(dir.path());
    const bool rotated = size > kLogRotateBytes;
    EXPECT_EQ(std::filesystem::exists(dir / "Skelvoran.log.1"), rotated) << size;
    EXPECT_EQ(std::filesystem::file_size(dir / "Skelvoran.log"), rotated ? 0 : size) << size;
  }
}

TEST(LogFileWrite, RotationBoundaries) {
  TempDir dir;
  const auto path = dir / "Skelvoran.log";
  write_file(path, std::string(39'990, 'x'));
  write_file(dir / "Skelvoran.log.1", "old generation");
  LogFileState state = open_log_file(path);
  ASSERT_EQ(state.size, 39'990u);

  log_file_write(state, path, "123456789\n");  // exactly 40,000: appended
  EXPECT_EQ(state.size, 40'000u);
  EXPECT_EQ(read_file(dir / "Skelvoran.log.1"), "old generation");

  log_file_write(state, path, "a\n");  // past the limit: rotated first, .1 replaced
  EXPECT_EQ(read_file(path), "a\n");
  EXPECT_EQ(std::filesystem::file_size(dir / "Skelvoran.log.1"), 40'000u);
  ::close(state.fd);
}

TEST(LogFileWrite, EmptyFileTakesAnOverlongLineWhole) {
  TempDir dir;
  const auto path = dir / "Skelvoran.log";
  LogFileState state = open_log_file(path);
  const std::string line(50'000, 'y');
  log_file_write(state, path, line);
  EXPECT_EQ(state.size, 50'000u);
  EXPECT_FALSE(std::filesystem::exists(dir / "Skelvoran.log.1"));
  ::close(state.fd);
}

TEST(FileLogger, HealthLogDoesNotWaitForTheFileLock) {
  TempDir dir;
  auto logger = FileLogger::open(dir.path());
  logger->logger_log(Level::Error, "Skelvoran::test", "create the file");
  {
    std::lock_guard held(FileLoggerTestAccess::file_lock(*logger));
    logger->health_log("crashed while writing");
  }
  EXPECT_NE(read_file(logger->log_path()).find("[Skelvoran::health][ERROR] crashed while writing"),
            std::string::npos);
}

TEST(Facade, MaximumLevelStopsDebugAndTrace) {
  TempDir dir;
  auto logger = FileLogger::open(dir.path());
  set_logger(logger.get());
  set_max_level(Level::Info);
  debug("Skelvoran::test", "debug {}", 1);
  write(Level::Trace, "Skelvoran::test", "trace");
  info("Skelvoran::test", "info {}", 2);
  warn("other::crate", "warn {}", 3);
  logger_flush();
  set_logger(nullptr);
  const std::string text = read_file(logger->log_path());
  EXPECT_EQ(text.find("debug"), std::string::npos);
  EXPECT_EQ(text.find("trace"), std::string::npos);
  EXPECT_NE(text.find("[Skelvoran::test][INFO] info 2"), std::string::npos);
  EXPECT_NE(text.find("[other::crate][WARN] warn 3"), std::string::npos);
}

}  // namespace
}  // namespace sv::core::log
