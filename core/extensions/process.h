#pragma once

// Extension child processes: started with piped standard streams, at a lower
// priority, as the leader of a process group of their own (on Windows: in a
// job of their own) and tied to this process, so that no extension, nor
// anything it starts, outlives the core, also after a crash. A thread per
// child copies its error output into the log. The child itself is
// child_process.cpp on POSIX and child_process_win.cpp on Windows.

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/error.h"
#include "core/fs/fd.h"
#include "core/process/launch.h"

namespace sv::core::extensions {

inline constexpr std::string_view kProcessLogTarget = "skelvoran_core::extensions::process";

// Error output is logged in pieces of at most this many bytes.
inline constexpr std::size_t kStderrPieceLimit = 8192;
// Error-output lines of one child logged per minute; the rest are counted.
inline constexpr std::size_t kStderrLinesPerMinute = 100;

// How long a reader of a child's output may take to see the end of it once
// the child's group is killed. A process that left the group may keep the
// stream open; the reader is then left to run out on its own.
inline constexpr std::chrono::milliseconds kReaderEndGrace{2000};

// A running child, shared by everybody who may have to end it. Every call
// takes its lock. The last owner kills and reaps a child still running.
// Killing and reaping end the child's whole process group (on Windows its
// job): what it started in the background goes with it.
class ChildProcess {
 public:
  // Takes over the child of `launched`, whose streams the caller has taken.
  explicit ChildProcess(process::LaunchedProcess&& launched);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The process id while the child has not been reaped.
  [[nodiscard]] std::optional<process::ProcessId> pid() const;
  // Kills the child (on Windows: terminates it with exit code 1) and waits
  // until it has ended; failures are ignored.
  void kill_and_wait();
  // Waits for the child to end; its exit status as waitpid gives it (on
  // Windows its exit code).
  int wait();
  // The exit status when the child has ended, without waiting.
  [[nodiscard]] std::optional<int> poll();

 private:
  // Reaps the child once it has ended (waiting for that when `block`); the
  // rest of its group is killed first, while the child's pid still names it.
  // The constructor, this and kill_and_wait are the platform's
  // (child_process.cpp, child_process_win.cpp).
  void reap_locked(bool block);

  mutable std::mutex mutex_;
  process::ProcessId pid_;
#ifdef _WIN32
  fs::UniqueHandle job_;
  fs::UniqueHandle process_;
#endif
  std::optional<int> status_;
};

// What the start of an extension gives. Dropping it closes the child's input,
// kills the child's group and joins the error-output thread (or leaves it
// after kReaderEndGrace).
struct ExtensionChild {
  ExtensionChild() = default;
  ExtensionChild(ExtensionChild&&) = default;
  ExtensionChild& operator=(ExtensionChild&&) = default;
  ~ExtensionChild();

  std::shared_ptr<ChildProcess> child;
  fs::UniqueFd input;   // the child's standard input, for the one writing thread
  fs::UniqueFd output;  // the child's standard output, for the one reading thread
  std::thread stderr_thread;
  std::future<void> stderr_done;  // ready once the error-output thread ends
};

// Joins `reader` once `done` is ready, waiting at most kReaderEndGrace;
// otherwise logs that the output of extension `name` stays open and detaches
// the reader, which owns what it uses.
void join_reader(std::thread& reader, std::future<void>& done, std::string_view name);

// The environment an extension starts with; nothing: this process's own, as
// on POSIX. On Windows an installed extension is a lone executable in the data
// folder, and the libraries and recognition models it uses are those of the
// program's own folder: that folder comes first on PATH, where Windows looks
// for DLLs, and is TESSDATA_PREFIX unless the variable is set already.
[[nodiscard]] std::optional<std::vector<std::string>> extension_environment();

// Starts `executable` with `arguments`, standard streams piped, nice 10, killed
// with this process, in extension_environment(). `name` ("ocr", "wetype")
// names the error-output thread "ext-<name>-stderr" (cut to the 15 bytes a
// thread name holds) and prefixes its log lines. A program that cannot be
// started fails with the system's text, and nothing of the child is left
// behind.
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
