#pragma once

// The one diagnostic log file of the process, "Skelvoran.log" in the logs
// directory, with one earlier generation "Skelvoran.log.1".
//
// ERROR and WARN lines are written by the logging thread before the call
// returns. Ordinary lines (INFO and below) go through a bounded queue of 256
// lines to the "log-writer" thread; when the queue is full they are dropped and
// counted, and the count is written just before the next line the writer
// delivers. A line that would take the file past 40,000 bytes first moves it to
// the earlier generation, except when that generation holds the first lines
// of this run: then the file starts afresh, with a line that says so, and the
// run's first lines stay. Repeated lines of one kind are collapsed
// (core/log/repeats.h).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include "core/log/log.h"
#include "core/log/repeats.h"

namespace sv::core::log {

inline constexpr std::uint64_t kLogRotateBytes = 40'000;
inline constexpr std::size_t kLogQueueCapacity = 256;

// "[%Y-%m-%d][%H:%M:%S][target][LEVEL] message\n" in local time.
[[nodiscard]] std::string format_log_line(std::string_view target, Level level,
                                          std::string_view message);

// The open log file and the bytes it holds. `open_failed`: the last open
// failed and was reported on stderr; the next failures are not.
struct LogFileState {
  int fd = -1;
  std::uint64_t size = 0;
  // What this run has written to the file, and whether the earlier
  // generation holds this run's first lines.
  std::uint64_t run_bytes = 0;
  bool run_start_in_previous = false;
  bool open_failed = false;
};

// Opens the log file for appending, making its folder first when it is
// missing (it may have been removed while the program runs).
[[nodiscard]] LogFileState open_log_file(const std::filesystem::path& path,
                                         bool report_failure = true);
void rotate_log_file(const std::filesystem::path& path);
void log_file_write(LogFileState& state, const std::filesystem::path& path, std::string_view line);

class FileLogger final : public Logger {
 public:
  // Deferred leaves the queue without a reader until start_writer(); tests use
  // it to fill the queue.
  enum class WriterStart { Now, Deferred };

  static std::unique_ptr<FileLogger> open(const std::filesystem::path& logs_dir,
                                          WriterStart start = WriterStart::Now);
  ~FileLogger() override;

  FileLogger(const FileLogger&) = delete;
  FileLogger& operator=(const FileLogger&) = delete;

  bool logger_enabled(Level level, std::string_view target) const override;
  void logger_log(Level level, std::string_view target, std::string_view message) override;
  // Waits until the lines queued before it are written, at most 200 ms once
  // the request is queued.
  void logger_flush() override;

  // Writes one ERROR line under "Skelvoran::health" at once, without waiting
  // for the file lock: when another thread holds it (perhaps the one that is
  // crashing), the line goes through a handle of its own.
  void health_log(std::string_view message);

  void start_writer();

  [[nodiscard]] const std::filesystem::path& log_path() const { return path_; }

 private:
  friend struct FileLoggerTestAccess;
  using FlushAck = std::shared_ptr<std::promise<void>>;
  using Message = std::variant<std::string, FlushAck>;

  explicit FileLogger(std::filesystem::path path);

  void writer_loop();
  void write_locked(std::string_view line);
  void write_line(Level level, std::string_view target, std::string_view message);

  const std::filesystem::path path_;

  std::mutex file_lock_;
  LogFileState file_;
  std::atomic<std::uint64_t> dropped_{0};
  RepeatFilter repeats_;
  std::function<LogClock::time_point()> clock_ = [] { return LogClock::now(); };

  std::mutex queue_lock_;
  std::condition_variable queue_changed_;
  std::deque<Message> queue_;
  bool queue_open_ = false;  // false while no writer thread can take from it
  bool stopping_ = false;
  std::thread writer_;
};

// Starts the process's file logger once (later calls return the same one).
FileLogger& start_log_writer(const std::filesystem::path& logs_dir);

// health_log of the process's file logger; before it exists the line goes to
// the standard error stream.
void health_log(std::string_view message);

}  // namespace sv::core::log
