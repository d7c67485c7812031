#pragma once

// Starting a program as a child process. The arguments go to the program as
// they are, never through a shell. The child holds only its three standard
// streams (and on POSIX the descriptors passed to it): none of this process's
// other sockets and files.
//
// POSIX (launch.cpp): fork and exec; the child starts with no signal blocked
// and every signal at its default handling, whatever this process has
// changed for itself.
// Windows (launch_win.cpp): CreateProcessW with a command line that the
// child's C runtime splits back into exactly these arguments, UTF-16 all the
// way, no console window; the piped streams are C runtime descriptors.

#ifdef _WIN32
#include "core/fs/win32.h"
#else
#include <sys/types.h>
#endif

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/fs/fd.h"

namespace sv::core::process {

#ifdef _WIN32
using ProcessId = unsigned long;  // DWORD
#else
using ProcessId = pid_t;
#endif

// What one of the child's standard streams is connected to.
enum class StandardStream {
  Inherit,  // this process's own stream
  Pipe,     // a pipe to this process (see LaunchedProcess)
  Null,     // /dev/null, or NUL on Windows
};

#ifndef _WIN32
// A descriptor of this process handed to the child under another number.
struct PassedFd {
  int fd;        // in this process
  int child_fd;  // in the child
};
#endif

struct LaunchOptions {
  // The program. A bare name is looked up in PATH when `search_path` is set.
  std::filesystem::path executable;
  // The arguments after the program's own name, which the launcher puts first.
  std::vector<std::string> arguments;
  bool search_path = false;
  // The child's whole environment as "NAME=value" entries; nothing: this
  // process's environment.
  std::optional<std::vector<std::string>> environment;
  StandardStream input = StandardStream::Inherit;
  StandardStream output = StandardStream::Inherit;
  StandardStream error = StandardStream::Inherit;
#ifndef _WIN32
  std::vector<PassedFd> passed_fds;
#endif
  // Runs the child at a lower scheduling priority (nice 10; below normal on
  // Windows), so that it never competes with the foreground programs.
  bool lower_priority = false;
  // The child is killed when this process ends, also when it is killed or
  // crashes. On Linux the kernel ties this to the thread that starts the
  // child, so start such children from a thread that lives as long as they
  // should. On Windows the child is held in a job that ends with this
  // process's handle to it (LaunchedProcess::job).
  bool die_with_parent = false;
  // The child leads a process group of its own (its id is the child's pid),
  // so that it can be ended together with everything it starts. On Windows
  // the job plays that part: what the child starts stays in it.
  bool own_process_group = false;
};

struct LaunchedProcess {
#ifdef _WIN32
  // The job is declared first, so that it closes last: with
  // `die_with_parent` or `own_process_group` it holds the child (started
  // suspended until it was in the job) and kills whatever it still holds
  // when it closes.
  fs::UniqueHandle job;
  fs::UniqueHandle process;
  ProcessId pid = 0;
#else
  ProcessId pid = -1;
#endif
  fs::UniqueFd input;   // writes to the child's standard input, when piped
  fs::UniqueFd output;  // reads the child's standard output, when piped
  fs::UniqueFd error;   // reads the child's standard error, when piped
};

// Starts the program; the caller owns the child and waits for it.
// Fails with "cannot start <program>: <reason>", the reason being the
// system's text (also when the program cannot be executed in the child).
[[nodiscard]] Result<LaunchedProcess> launch_process(const LaunchOptions& options);

}  // namespace sv::core::process
