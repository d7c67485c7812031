/*
 * Checks the file logger from the line format up to the logging functions that programs call,
 * mostly by logging into a temporary folder and reading the files back. Warnings can be read as
 * soon as the call returns, while ordinary lines need a flush first because the writer thread
 * delivers them. Where timing matters the tests take control of it: a deferred writer fills the
 * queue, a replaced clock moves the repeat window, and a held lock forces the other route of
 * health_log. The rotation tests call log_file_write directly to hit exact byte counts.
 */
#include "core/log/file_logger.h"

#include <unistd.h>

#include <functional>
#include <regex>

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace sv::core::log {

// The logger names this struct as a friend, so it has to stay in the same namespace and outside
// the unnamed one below.
struct FileLoggerTestAccess {
  static std::mutex& file_lock(FileLogger& logger) { return logger.file_lock_; }
  static void set_clock(FileLogger& logger, std::function<LogClock::time_point()> clock) {
    logger.clock_ = std::move(clock);
  }
};

namespace {

using sv::testing::read_file;
using sv::testing::TempDir;
using sv::testing::write_file;

// A word of its own for each number, without digits, so that lines built
// from it are all of different kinds.
std::string word(int number) {
  std::string out = "w";
  // Digits in base 26, lowest first: 0 gives "wa", 25 gives "wz" and 26 gives "wab". The loop runs
  // at least once, so 0 has a letter too.
  do {
    out += static_cast<char>('a' + number % 26);
    number /= 26;
  } while (number != 0);
  return out;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    out.push_back(text.substr(start, end - start));
    // An unterminated tail is kept as a last line. Going on would wrap npos + 1 to 0 and start
    // over from the beginning.
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

TEST(FormatLogLine, TimeTargetLevelMessage) {
  // regex_match has to cover the whole line, so extra text before the stamp or after the newline
  // fails the test.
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
  // The last two cases differ in where the name's nine bytes end. In the first they end before the
  // two-byte character, so the target counts as own; in the second they would cut that character
  // in half.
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
  // No flush comes before this read, since a warning is written before logger_log returns.
  EXPECT_NE(read_file(logger->log_path()).find("[skelvoran_core::db][WARN] disk nearly full\n"),
            std::string::npos);
  logger->logger_log(Level::Info, "skelvoran_core::db", "opened");
  logger->logger_log(Level::Info, "other", "refused");
  logger->logger_flush();
  const std::string text = read_file(logger->log_path());
  EXPECT_NE(text.find("[skelvoran_core::db][INFO] opened\n"), std::string::npos);
  // Info from a foreign target is above its Warn limit and never reaches the queue.
  EXPECT_EQ(text.find("refused"), std::string::npos);
}

// The folder removed while the program runs comes back with the next line,
// the ordinary ones through the writer included; so does the file alone.
TEST(FileLogger, AFolderOrFileRemovedWhileRunningIsMadeAgain) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows keeps a folder that holds an open file from being removed";
#endif
  TempDir dir;
  auto logger = FileLogger::open(dir / "logs");
  logger->logger_log(Level::Warn, "skelvoran_core::db", "before");
  // The logger still holds the removed file open here; the next write finds its link count at zero
  // and opens the path again, folder included.
  std::filesystem::remove_all(dir / "logs");
  logger->logger_log(Level::Warn, "skelvoran_core::db", "after the folder");
  logger->logger_log(Level::Info, "skelvoran_core::db", "through the writer");
  logger->logger_flush();
  // "before" went away with the folder, which leaves the two later lines.
  EXPECT_EQ(lines_of(read_file(logger->log_path())).size(), 2u);
  std::filesystem::remove(logger->log_path());
  logger->logger_log(Level::Error, "skelvoran_core::db", "after the file");
  const std::string text = read_file(logger->log_path());
  EXPECT_EQ(text.find("before"), std::string::npos);
  // This line was in the file that has just been removed, so the new file holds only the error.
  EXPECT_EQ(text.find("through the writer"), std::string::npos);
  EXPECT_NE(text.find("[skelvoran_core::db][ERROR] after the file\n"), std::string::npos);
}

TEST(FileLogger, FullQueueDropsAndReportsOnce) {
  TempDir dir;
  auto logger = FileLogger::open(dir.path(), FileLogger::WriterStart::Deferred);
  // With no reader, the first 256 lines fill the queue and the last three are counted as dropped.
  // The words keep the lines different in kind, so the repeat filter does not collapse them.
  for (int i = 0; i < 256 + 3; ++i) {
    logger->logger_log(Level::Info, "Skelvoran::test", "line " + word(i));
  }
  logger->start_writer();
  // The queue may still be full at this point; the request then waits until the writer has taken a
  // line out.
  logger->logger_flush();
  logger->logger_log(Level::Info, "Skelvoran::test", "after");
  logger->logger_flush();

  const auto lines = lines_of(read_file(logger->log_path()));
  // One report, the 256 queued lines and "after". The report comes first because the writer looks
  // at the drop count before it writes the line it has taken.
  ASSERT_EQ(lines.size(), 1u + 256u + 1u);
  EXPECT_NE(lines[0].find("[Skelvoran::health][WARN] dropped 3 ordinary log lines: queue full"),
            std::string::npos);
  EXPECT_NE(lines[1].find("line " + word(0)), std::string::npos);
  EXPECT_NE(lines[256].find("line " + word(255)), std::string::npos);
  EXPECT_NE(lines[257].find("after"), std::string::npos);
}

// A flood of one kind of warning (numbers aside) leaves ten lines a minute
// and one summary line once the minute is over; other lines pass meanwhile.
TEST(FileLogger, RepeatedLinesOfAKindAreCollapsedPerMinute) {
  TempDir dir;
  auto logger = FileLogger::open(dir.path());
  // Time stands still unless the test moves it, so the thousand lines fall into one window however
  // slowly they are logged.
  auto now = LogClock::now();
  FileLoggerTestAccess::set_clock(*logger, [&now] { return now; });
  const auto drop = [](int i) {
    return fmt::format("lan sync drops 10.0.{}.{}:{}: too many pending handshakes", i / 250,
                       i % 250, 40000 + i);
  };
  for (int i = 0; i < 1000; ++i) {
    logger->logger_log(Level::Warn, "skelvoran_core::sync::service", drop(i));
    if (i == 500) logger->logger_log(Level::Warn, "skelvoran_core::sync::service", "other");
  }
  auto text = read_file(logger->log_path());
  // Ten lines of the flood, numbers 0 to 9, and "other", which is of a different kind.
  EXPECT_EQ(lines_of(text).size(), 11u) << text;
  EXPECT_NE(text.find(drop(9) + "\n"), std::string::npos);
  EXPECT_EQ(text.find(drop(10)), std::string::npos);
  EXPECT_NE(text.find("[WARN] other\n"), std::string::npos);

  // Only the next line of the kind brings out the summary; moving the clock writes nothing by
  // itself.
  now += kRepeatWindow;
  logger->logger_log(Level::Warn, "skelvoran_core::sync::service", drop(1000));
  const auto lines = lines_of(read_file(logger->log_path()));
  // The 11 lines from before, the summary and the new line. The summary quotes the first line held
  // back, number 10, and counts 1000 - 10 = 990.
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_NE(lines[11].find("[skelvoran_core::sync::service][WARN] " + drop(10) +
                           " ... 990 more in the last minute"),
            std::string::npos)
      << lines[11];
  EXPECT_NE(lines[12].find(drop(1000)), std::string::npos);
}

// However many different lines follow, the first lines of the run stay in
// one of the two generations, and the newest lines are in the current file.
TEST(FileLogger, AFloodNeverPushesOutTheFirstLinesOfTheRun) {
  TempDir dir;
  // This leftover moves to the earlier generation together with the start-up line at the first
  // rotation.
  write_file(dir / "Skelvoran.log", "[an earlier run]\n");
  auto logger = FileLogger::open(dir.path());
  logger->logger_log(Level::Warn, "Skelvoran", "start-up line");
  std::string last;
  // The dots alone come to 160,000 bytes, four times the limit. The first overflow renames the
  // file, and the later ones empty the current file, which leaves the start-up line where it is.
  for (int i = 0; i < 4000; ++i) {
    last = "flood line " + word(i) + std::string(40, '.');
    logger->logger_log(Level::Warn, "Skelvoran", last);
  }
  const auto previous = read_file(dir / "Skelvoran.log.1");
  const auto current = read_file(dir / "Skelvoran.log");
  EXPECT_NE(previous.find("[WARN] start-up line\n"), std::string::npos);
  EXPECT_NE(current.find("earlier lines of this run were dropped; its first lines are in the "
                         "previous log"),
            std::string::npos);
  EXPECT_NE(current.find(last + "\n"), std::string::npos);
  // The note about dropped lines counts towards the size as well, so the file stays within the
  // limit after it has started afresh.
  EXPECT_LE(current.size(), kLogRotateBytes);
  EXPECT_LE(previous.size(), kLogRotateBytes);
}

TEST(FileLogger, RotatesAtStartOnlyAboveTheLimit) {
  // 40,000 bytes are kept and 40,001 are rotated.
  for (const std::uint64_t size : {kLogRotateBytes, kLogRotateBytes + 1}) {
    TempDir dir;
    write_file(dir / "Skelvoran.log", std::string(size, 'x'));
    auto logger = FileLogger::open(dir.path());
    const bool rotated = size > kLogRotateBytes;
    EXPECT_EQ(std::filesystem::exists(dir / "Skelvoran.log.1"), rotated) << size;
    // After a rotation the new file is empty, because opening the logger writes no line.
    EXPECT_EQ(std::filesystem::file_size(dir / "Skelvoran.log"), rotated ? 0 : size) << size;
  }
}

TEST(LogFileWrite, RotationBoundaries) {
  TempDir dir;
  const auto path = dir / "Skelvoran.log";
  write_file(path, std::string(39'990, 'x'));
  write_file(dir / "Skelvoran.log.1", "old generation");
  // The state does not close its descriptor by itself, so the test does that at the end.
  LogFileState state = open_log_file(path);
  ASSERT_EQ(state.size, 39'990u);

  log_file_write(state, path, "123456789\n");  // exactly 40,000: appended
  EXPECT_EQ(state.size, 40'000u);
  EXPECT_EQ(read_file(dir / "Skelvoran.log.1"), "old generation");

  log_file_write(state, path, "a\n");  // past the limit: rotated first, .1 replaced
  EXPECT_EQ(read_file(path), "a\n");
  // The renamed file holds the 39,990 bytes from the start and the 10 appended ones; the old
  // generation is gone.
  EXPECT_EQ(std::filesystem::file_size(dir / "Skelvoran.log.1"), 40'000u);
  ::close(state.fd);
}

TEST(LogFileWrite, EmptyFileTakesAnOverlongLineWhole) {
  TempDir dir;
  const auto path = dir / "Skelvoran.log";
  LogFileState state = open_log_file(path);
  const std::string line(50'000, 'y');
  // The file is empty, so the size check is passed over and the line is neither split nor moved,
  // although it is 10,000 bytes over the limit.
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
    // Held for the whole call, so the line has to arrive through the second handle.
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
  // Debug and Trace stop at this limit, before the logger is asked.
  set_max_level(Level::Info);
  debug("Skelvoran::test", "debug {}", 1);
  write(Level::Trace, "Skelvoran::test", "trace");
  info("Skelvoran::test", "info {}", 2);
  // A foreign target passes here because the line is a warning.
  warn("other::crate", "warn {}", 3);
  logger_flush();
  // Must come before the end of the test destroys the logger, or the global pointer would be left
  // dangling.
  set_logger(nullptr);
  const std::string text = read_file(logger->log_path());
  EXPECT_EQ(text.find("debug"), std::string::npos);
  EXPECT_EQ(text.find("trace"), std::string::npos);
  EXPECT_NE(text.find("[Skelvoran::test][INFO] info 2"), std::string::npos);
  EXPECT_NE(text.find("[other::crate][WARN] warn 3"), std::string::npos);
}

}  // namespace
}  // namespace sv::core::log
