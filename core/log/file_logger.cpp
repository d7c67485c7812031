/*
 * Formats log lines and gets them into one size-limited file, either directly from the calling
 * thread or through a queue that a writer thread empties. A line first passes the level check and
 * the repeat filter; its level then decides between the two routes, which meet again in
 * log_file_write, where reopening and rotation happen. The file lock guards the file state and the
 * queue lock guards the queue with its flags, and no thread here holds both at once. The
 * process-wide logger at the end is published through an atomic pointer, so health_log can be
 * called before it exists.
 */
#include "core/log/file_logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <system_error>

#include <fmt/format.h>

#include "core/fs/fd.h"
#include "core/fs/path_text.h"
#include "core/log/targets.h"
#include "core/runtime/thread_name.h"

namespace sv::core::log {

namespace {

void print_stderr(std::string_view text) {
  [[maybe_unused]] auto written = ::write(STDERR_FILENO, text.data(), text.size());
}

std::filesystem::path previous_generation(const std::filesystem::path& path) {
  auto p = path;
  p += ".1";
  return p;
}

}  // namespace

std::string format_log_line(std::string_view target, Level level, std::string_view message) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  const std::size_t n = std::strftime(stamp, sizeof stamp, "[%Y-%m-%d][%H:%M:%S]", &local);
  std::string line;
  // The 12 covers six characters of brackets, space and newline plus a level name of up to five.
  line.reserve(n + target.size() + message.size() + 12);
  line.append(stamp, n);
  line += '[';
  line += target;
  line += "][";
  line += level_name(level);
  line += "] ";
  line += message;
  line += '\n';
  return line;
}

LogFileState open_log_file(const std::filesystem::path& path, bool report_failure) {
  const auto open = [&] { return core::fs::open_fd(path, O_WRONLY | O_APPEND | O_CREAT, 0644); };
  int fd = open();
  // Only a missing path is worth a second try. The result of create_directories can be ignored,
  // because the second open fails too if the folder is still absent, and that failure is the one
  // reported.
  if (fd < 0 && errno == ENOENT) {
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    fd = open();
  }
  if (fd < 0) {
    if (report_failure) {
      print_stderr(fmt::format("log file {} could not be opened: {}\n", core::fs::path_utf8(path),
                               core::fs::errno_text()));
    }
    LogFileState failed;
    failed.open_failed = true;
    return failed;
  }
  struct stat st {};
  LogFileState opened;
  opened.fd = fd;
  opened.size = ::fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  return opened;
}

void rotate_log_file(const std::filesystem::path& path) {
  const auto previous = previous_generation(path);
  std::error_code ec;
  // A missing earlier generation is not an error for remove. If removal does fail, the current
  // file keeps its name and the caller goes on appending to it.
  std::filesystem::remove(previous, ec);
  if (ec) {
    print_stderr(fmt::format("previous log could not be replaced: {}\n", ec.message()));
    return;
  }
  std::filesystem::rename(path, previous, ec);
  if (ec) print_stderr(fmt::format("log could not be rotated: {}\n", ec.message()));
}

void log_file_write(LogFileState& state, const std::filesystem::path& path, std::string_view line) {
  // A file removed while it is open (its folder removed, say) takes every
  // line and keeps none: it is opened again by its name.
  struct stat st {};
  if (state.fd >= 0 && ::fstat(state.fd, &st) == 0 && st.st_nlink == 0) {
    ::close(state.fd);
    // The cleared state has size 0, so the rotation steps below are passed over and the file is
    // simply opened again.
    state = {};
  }
  // The limit itself is still allowed: 39,990 bytes plus a line of 10 is appended, one of 11
  // rotates. An empty file takes a line of whatever length, since rotating could not make it fit.
  if (state.fd >= 0 && state.size != 0 && state.size + line.size() > kLogRotateBytes) {
    // The descriptor was opened with O_APPEND, so after the truncation the next write lands at
    // offset 0. If truncation fails, the ordinary rotation below is used.
    if (state.run_start_in_previous && ::ftruncate(state.fd, 0) == 0) {
      // Rotating would delete this run's first lines; the newest give way.
      state.size = 0;
      const std::string note = format_log_line(
          log::target::kHealth, Level::Warn,
          "earlier lines of this run were dropped; its first lines are in the previous log");
      if (::write(state.fd, note.data(), note.size()) == static_cast<ssize_t>(note.size())) {
        state.size = note.size();
      }
    } else {
      // Read before the state is cleared. Zero means the file holds only lines of an earlier run,
      // so moving it does not put this run's start in the earlier generation and the next rotation
      // may still replace that one.
      const bool run_start_moves = state.run_bytes != 0;
      ::close(state.fd);
      state = {};
      rotate_log_file(path);
      state = open_log_file(path);
      // Set last, because open_log_file returns a whole new state with the flag off.
      state.run_start_in_previous = run_start_moves;
    }
  }
  if (state.fd < 0) {
    if (state.size != 0) rotate_log_file(path);
    // After a reported failure each line still retries the open, but silently; a successful open
    // clears the flag.
    state = open_log_file(path, !state.open_failed);
  }
  if (state.fd < 0) return;
  // One unbuffered write per line: a line is on disk once the call returns.
  const ssize_t written = ::write(state.fd, line.data(), line.size());
  if (written == static_cast<ssize_t>(line.size())) {
    state.size += line.size();
    state.run_bytes += line.size();
  }
}

FileLogger::FileLogger(std::filesystem::path path) : path_(std::move(path)) {}

std::unique_ptr<FileLogger> FileLogger::open(const std::filesystem::path& logs_dir,
                                             WriterStart start) {
  std::unique_ptr<FileLogger> logger(new FileLogger(logs_dir / "Skelvoran.log"));
  logger->file_ = open_log_file(logger->path_);
  // A file of exactly 40,000 bytes is kept here; the next line written to it causes the rotation.
  if (logger->file_.fd >= 0 && logger->file_.size > kLogRotateBytes) {
    ::close(logger->file_.fd);
    rotate_log_file(logger->path_);
    logger->file_ = open_log_file(logger->path_);
  }
  // Opened before a writer exists, so with a deferred start the lines collect in the queue.
  logger->queue_open_ = true;
  if (start == WriterStart::Now) logger->start_writer();
  return logger;
}

void FileLogger::start_writer() {
  try {
    writer_ = std::thread([this] {
      runtime::name_current_thread("log-writer");
      writer_loop();
    });
  } catch (const std::system_error& e) {
    print_stderr(fmt::format("log writer could not be started: {}\n", e.what()));
    std::lock_guard lock(queue_lock_);
    // With no thread to empty the queue, ordinary lines are discarded from now on and flushes
    // return at once. Clearing it also destroys queued promises, which makes the futures of
    // waiting flushes ready.
    queue_open_ = false;
    queue_.clear();
  }
}

FileLogger::~FileLogger() {
  {
    std::lock_guard lock(queue_lock_);
    stopping_ = true;
  }
  queue_changed_.notify_all();
  // The writer drains the queue before it ends, so the file may be closed only after the join.
  if (writer_.joinable()) writer_.join();
  if (file_.fd >= 0) ::close(file_.fd);
}

bool FileLogger::logger_enabled(Level level, std::string_view target) const {
  // A lower level is more severe: own targets pass up to Info, others only up to Warn.
  const Level max = is_own_target(target) ? Level::Info : Level::Warn;
  return level <= max;
}

void FileLogger::write_locked(std::string_view line) { log_file_write(file_, path_, line); }

void FileLogger::logger_log(Level level, std::string_view target, std::string_view message) {
  if (!logger_enabled(level, target)) return;
  auto verdict = repeats_.filter(level, target, message, clock_());
  // Summaries of earlier repeats go out before the line that brought them up, even when that line
  // is itself held back.
  for (const auto& summary : verdict.summaries) {
    write_line(summary.level, summary.target, summary.message);
  }
  if (verdict.pass) write_line(level, target, message);
}

void FileLogger::write_line(Level level, std::string_view target, std::string_view message) {
  std::string line = format_log_line(target, level, message);
  // Skipping the queue means a warning can stand in the file ahead of ordinary lines logged before
  // it.
  if (level <= Level::Warn) {
    std::lock_guard lock(file_lock_);
    write_locked(line);
    return;
  }
  {
    std::lock_guard lock(queue_lock_);
    if (!queue_open_) return;
    // The caller is never made to wait for room; the loss is only counted.
    if (queue_.size() >= kLogQueueCapacity) {
      dropped_.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    queue_.emplace_back(std::move(line));
  }
  queue_changed_.notify_one();
}

void FileLogger::logger_flush() {
  auto ack = std::make_shared<std::promise<void>>();
  auto done = ack->get_future();
  {
    std::unique_lock lock(queue_lock_);
    queue_changed_.wait(
        lock, [&] { return !queue_open_ || stopping_ || queue_.size() < kLogQueueCapacity; });
    if (!queue_open_ || stopping_) return;
    // The request takes its place behind the lines already queued, so its promise is fulfilled
    // only after the writer has dealt with them.
    queue_.emplace_back(std::move(ack));
  }
  queue_changed_.notify_all();
  done.wait_for(std::chrono::milliseconds(200));
}

void FileLogger::writer_loop() {
  while (true) {
    Message message;
    {
      std::unique_lock lock(queue_lock_);
      queue_changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping and drained
      message = std::move(queue_.front());
      queue_.pop_front();
    }
    queue_changed_.notify_all();  // room for a waiting flush request

    std::unique_lock file(file_lock_);
    // Reading and zeroing in one step leaves a drop counted meanwhile for the next report.
    if (const auto dropped = dropped_.exchange(0); dropped != 0) {
      write_locked(
          format_log_line(log::target::kHealth, Level::Warn,
                          fmt::format("dropped {} ordinary log lines: queue full", dropped)));
    }
    if (auto* line = std::get_if<std::string>(&message)) {
      write_locked(*line);
    } else {
      // Unlocked first, so that the woken caller does not run into a file lock still held here.
      file.unlock();
      std::get<FlushAck>(message)->set_value();
    }
  }
}

void FileLogger::health_log(std::string_view message) {
  const std::string line = format_log_line(log::target::kHealth, Level::Error, message);
  std::unique_lock lock(file_lock_, std::try_to_lock);
  if (lock.owns_lock()) {
    write_locked(line);
    return;
  }
  // Without O_CREAT a missing file is not made again, and the line is then lost. O_APPEND puts the
  // line at the end of the file although the other handle is still open.
  const int fd = core::fs::open_fd(path_, O_WRONLY | O_APPEND);
  if (fd < 0) return;
  [[maybe_unused]] auto written = ::write(fd, line.data(), line.size());
  ::close(fd);
}

namespace {

std::atomic<FileLogger*> g_process_logger{nullptr};

}  // namespace

FileLogger& start_log_writer(const std::filesystem::path& logs_dir) {
  // Created once and never destroyed: every thread may log until the end.
  static FileLogger* const logger = [&] {
    FileLogger* created = FileLogger::open(logs_dir).release();
    // The release store pairs with the acquire load in health_log, so a thread that sees the
    // pointer sees a fully built logger.
    g_process_logger.store(created, std::memory_order_release);
    return created;
  }();
  return *logger;
}

void health_log(std::string_view message) {
  if (FileLogger* logger = g_process_logger.load(std::memory_order_acquire)) {
    logger->health_log(message);
    return;
  }
  print_stderr(format_log_line(log::target::kHealth, Level::Error, message));
}

}  // namespace sv::core::log
