#pragma once

// Extension child processes (POSIX): started with piped standard streams, at
// a lower priority and tied to this process, so that no extension outlives
// the core, also after a crash. A thread per child copies its error output
// into the log.

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/error.h"
#include "core/fs/fd.h"

namespace sv::core::extensions {

inline constexpr std::string_view kProcessLogTarget = "skelvoran_core::extensions::process";

// Error output is logged in pieces of at most this many bytes.
inline constexpr std::size_t kStderrPieceLimit = 8192;
// Error-output lines of one child logged per minute; the rest are counted.
inline constexpr std::size_t kStderrLinesPerMinute = 100;

// A running child, shared by everybody who may have to end it. Every call
// takes its lock. The last owner kills and reaps a child still running.
class ChildProcess {
 public:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The process id while the child has not been reaped.
  [[nodiscard]] std::optional<pid_t> pid() const;
  // Kills the child (the counterpart of terminating it with exit code 1) and
  // waits until it has ended; failures are ignored.
  void kill_and_wait();
  // Waits for the child to end; its exit status as waitpid gives it.
  int wait();
  // The exit status when the child has ended, without waiting.
  [[nodiscard]] std::optional<int> poll();

 private:
  mutable std::mutex mutex_;
  pid_t pid_;
  std::optional<int> status_;
};

// What the start of an extension gives. Dropping it closes the child's input,
// kills the child if it still runs and joins the error-output thread.
struct ExtensionChild {
  ExtensionChild() = default;
  ExtensionChild(ExtensionChild&&) = default;
  ExtensionChild& operator=(ExtensionChild&&) = default;
  ~ExtensionChild();

  std::shared_ptr<ChildProcess> child;
  fs::UniqueFd input;   // the child's standard input, for the one writing thread
  fs::UniqueFd output;  // the child's standard output, for the one reading thread
  std::thread stderr_thread;
};

// Starts `executable` with `arguments`, standard streams piped, nice 10, killed
// with this process. `name` ("ocr", "wetype") names the error-output thread
// "ext-<name>-stderr" (cut to the 15 bytes a thread name holds) and prefixes
// its log lines. A program that cannot be started fails with the system's
// text, and nothing of the child is left behind.
[[nodiscard]] Result<ExtensionChild> start_extension_child(
    std::string_view name, const std::filesystem::path& executable,
    const std::vector<std::string>& arguments);

// The body of the error-output thread: logs each line of `error` at WARN
// under kProcessLogTarget as "[ext:<name>] <line>", lines longer than
// kStderrPieceLimit in pieces of that size, invalid UTF-8 replaced by U+FFFD,
// trailing white space removed, at most kStderrLinesPerMinute a minute: the
// count of the lines held back is logged once the minute is over or the
// stream ends ("[ext:<name>] ... 983 more lines in the last minute"). Reads
// until the child closes the stream, also when WARN is off, so that the child
// never blocks on a full pipe.
void log_extension_stderr(std::string_view name, fs::UniqueFd error);

// Kills the child and waits for it; failures are ignored.
void kill_extension_child(ChildProcess& child);

}  // namespace sv::core::extensions
