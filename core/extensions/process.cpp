/*
 * Launches an extension child, hands its input and output pipes to the caller, and moves its error
 * pipe into a thread that logs it until the stream ends. The child sits behind a shared pointer
 * whose mutex guards the exit status: once that is set, later calls return it and reap nothing.
 * Teardown follows a fixed order, pipes first, then the kill, then the reader thread, since the
 * reader ends only when no process holds the error pipe open for writing.
 */
#include "core/extensions/process.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/log/log.h"
#include "core/log/repeats.h"
#include "core/process/launch.h"
#include "core/text/utf8.h"
#include "core/runtime/thread_name.h"

namespace sv::core::extensions {
namespace {

// The text without trailing white space (ASCII and Unicode).
std::string_view without_trailing_space(std::string_view text) {
  // `end` stays behind the last character that is not white space, and a byte that does not decode
  // counts as text. "ab \r\n" leaves it at 2; a blank text gives an empty view.
  std::size_t end = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::optional<char32_t> c = text::decode_utf8(text, pos);
    if (!c || !text::is_unicode_whitespace(*c)) end = pos;
  }
  return text.substr(0, end);
}

void log_piece(std::string_view name, std::string_view piece) {
  // Checked first so that decoding is skipped when WARN is off; the caller still goes on reading
  // the pipe.
  if (!log::logger_enabled(log::Level::Warn, kProcessLogTarget)) return;
  const std::string decoded = text::utf8_with_replacements(piece);
  log::warn(kProcessLogTarget, "[ext:{}] {}", name, without_trailing_space(decoded));
}

void log_held_back(std::string_view name, std::uint64_t count) {
  log::warn(kProcessLogTarget, "[ext:{}] ... {} more lines in the last minute", name, count);
}

}  // namespace

ChildProcess::~ChildProcess() { kill_and_wait(); }

std::optional<process::ProcessId> ChildProcess::pid() const {
  std::lock_guard lock(mutex_);
  // After reaping, the system may give the same id to another process.
  if (status_) return std::nullopt;
  return pid_;
}

int ChildProcess::wait() {
  std::lock_guard lock(mutex_);
  // The mutex stays held while this blocks, so another thread's poll() or pid() returns only after
  // the child has been reaped.
  if (!status_) reap_locked(true);
  return *status_;
}

std::optional<int> ChildProcess::poll() {
  std::lock_guard lock(mutex_);
  if (!status_) reap_locked(false);
  return status_;
}

ExtensionChild::~ExtensionChild() {
  input.reset();
  output.reset();
  if (child) kill_extension_child(*child);
  join_reader(stderr_thread, stderr_done, "error output");
}

void join_reader(std::thread& reader, std::future<void>& done, std::string_view name) {
  // Covers a moved-from ExtensionChild and a caller that has joined the thread itself.
  if (!reader.joinable()) return;
  if (done.valid() && done.wait_for(kReaderEndGrace) != std::future_status::ready) {
    log::warn(kProcessLogTarget,
              "an extension's {} stayed open after it was ended (a process it started keeps "
              "it); no longer waiting for it",
              name);
    reader.detach();
    return;
  }
  reader.join();
}

void kill_extension_child(ChildProcess& child) { child.kill_and_wait(); }

void log_extension_stderr(std::string_view name, fs::UniqueFd error) {
  log::LineBudget budget(kStderrLinesPerMinute);
  const auto log_limited = [&budget, name](std::string_view piece) {
    // `ended` receives the count held back in a minute just over; it is logged before the new
    // piece to keep the log in order.
    std::uint64_t ended = 0;
    const bool passes = budget.pass(log::LogClock::now(), &ended);
    if (ended != 0) log_held_back(name, ended);
    if (passes) log_piece(name, piece);
  };
  std::string buffer(kStderrPieceLimit, '\0');
  std::size_t filled = 0;
  for (;;) {
    // Appends behind an unfinished line. The requested size is never 0, which would read as the
    // end of the stream, because a full buffer is always emptied or shortened below.
    const ssize_t n = ::read(error.get(), buffer.data() + filled, buffer.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    filled += static_cast<std::size_t>(n);
    // Every complete line, then a full buffer without a line feed as a piece
    // of its own.
    std::size_t start = 0;
    for (;;) {
      const auto line_end = std::find(buffer.begin() + start, buffer.begin() + filled, '\n');
      if (line_end == buffer.begin() + filled) break;
      const auto end = static_cast<std::size_t>(line_end - buffer.begin()) + 1;
      log_limited(std::string_view(buffer).substr(start, end - start));
      start = end;
    }
    // No line feed in a full buffer: 20000 bytes without one go out as 8192 and 8192, and the last
    // 3616 are logged after the loop.
    if (start == 0 && filled == buffer.size()) {
      log_limited(buffer);
      start = filled;
    }
    // The unfinished line moves to the front; memmove because the two ranges may overlap.
    std::memmove(buffer.data(), buffer.data() + start, filled - start);
    filled -= start;
  }
  if (filled > 0) log_limited(std::string_view(buffer).substr(0, filled));
  // Without this, lines held back since the last report would go uncounted when the stream ends.
  if (budget.held_back() != 0) log_held_back(name, budget.held_back());
}

Result<ExtensionChild> start_extension_child(std::string_view name,
                                             const std::filesystem::path& executable,
                                             const std::vector<std::string>& arguments) {
  SV_TRY(process::LaunchedProcess launched,
         process::launch_process({.executable = executable,
                                  .arguments = arguments,
                                  .environment = extension_environment(),
                                  .input = process::StandardStream::Pipe,
                                  .output = process::StandardStream::Pipe,
                                  .error = process::StandardStream::Pipe,
                                  .lower_priority = true,
                                  .die_with_parent = true,
                                  .own_process_group = true}));
  ExtensionChild started;
  started.input = std::move(launched.input);
  started.output = std::move(launched.output);
  // Taken out before `launched` is moved into the ChildProcess, which takes over only the child.
  fs::UniqueFd error = std::move(launched.error);
  started.child = std::make_shared<ChildProcess>(std::move(launched));

  std::string thread_name = "ext-" + std::string(name) + "-stderr";
  std::promise<void> stderr_ended;
  // The future must be fetched before the promise moves into the thread.
  started.stderr_done = stderr_ended.get_future();
  try {
    started.stderr_thread = std::thread([log_name = std::string(name), error = std::move(error),
                                         ended = std::move(stderr_ended)]() mutable {
      log_extension_stderr(log_name, std::move(error));
      // Set as the last step, so a join that follows the signal has next to nothing left to wait
      // for.
      ended.set_value();
    });
  } catch (const std::system_error& e) {
    // Dropping `started` kills and reaps the child and closes its pipes.
    return fail(std::string("cannot start the error-output thread: ") + e.what());
  }
  runtime::name_thread(started.stderr_thread, thread_name);
  return started;
}

}  // namespace sv::core::extensions
