/*
 * Starts, watches and ends child processes, and asks the system for this process's own id, path,
 * arguments and working directory. spawn_process is the one way to a new child: it builds a
 * complete environment and passes it to the launcher, while start_program and run_program add what
 * happens afterwards. A child that has ended keeps its pid until somebody reaps it, which
 * run_program and terminate_and_wait do and wait_for_process_exit does not.
 */
#include "os/process.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

#include "core/fs/path_text.h"
#include "core/process/launch.h"

extern char** environ;

namespace sv::os {

namespace {

// Name of an environment entry "NAME=value".
std::string_view entry_name(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// Inherited entries come first, without those set or removed, then the set ones. Removal wins when
// a name is in both lists: from A=1 and B=2, setting B=3 and C=4 and removing C gives A=1 and B=3.
std::vector<std::string> changed_environment(const EnvironmentChanges& changes) {
  const auto replaced = [&](std::string_view name) {
    return std::any_of(changes.set.begin(), changes.set.end(),
                       [&](const auto& s) { return s.first == name; }) ||
           std::find(changes.remove.begin(), changes.remove.end(), name) != changes.remove.end();
  };
  std::vector<std::string> out;
  // No other thread may change the environment while this walks it.
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    if (!replaced(entry_name(*e))) out.emplace_back(*e);
  }
  for (const auto& [name, value] : changes.set) {
    if (std::find(changes.remove.begin(), changes.remove.end(), name) == changes.remove.end()) {
      out.push_back(name + "=" + value);
    }
  }
  return out;
}

}  // namespace

ProcessId current_process_id() { return static_cast<ProcessId>(::getpid()); }

Result<std::filesystem::path> current_executable_path() {
  std::error_code ec;
  // The kernel provides this link, so the answer does not depend on argv[0] or PATH.
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail("the executable path could not be read: " + ec.message());
  return path;
}

// The kernel ends each argument with a NUL, so "a\0\0b\0" gives "a", "" and "b"; empty arguments
// survive. An unreadable file gives an empty list.
std::vector<std::string> current_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const auto end = bytes.find('\0', start);
    // Without a last NUL the rest is still one argument, and start then passes the size and ends
    // the loop.
    const auto stop = end == std::string::npos ? bytes.size() : end;
    out.push_back(bytes.substr(start, stop - start));
    start = stop + 1;
  }
  return out;
}

std::string current_working_directory() {
  std::error_code ec;
  auto path = std::filesystem::current_path(ec);
  return ec ? std::string() : core::fs::path_utf8(path);
}

// The child must not have been reaped yet, since its pid could by then belong to another process.
// SIGKILL cannot be caught, so the wait does not depend on the child's cooperation.
void ChildProcess::terminate_and_wait() {
  ::kill(static_cast<pid_t>(pid_), SIGKILL);
  while (::waitpid(static_cast<pid_t>(pid_), nullptr, 0) < 0 && errno == EINTR) {
  }
}

Result<ChildProcess> spawn_process(const std::filesystem::path& executable,
                                   const std::vector<std::string>& arguments,
                                   const EnvironmentChanges& changes, StandardStreams streams) {
  const auto stream = streams == StandardStreams::Null ? core::process::StandardStream::Null
                                                       : core::process::StandardStream::Inherit;
  SV_TRY(core::process::LaunchedProcess launched,
         core::process::launch_process({.executable = executable,
                                        .arguments = arguments,
                                        .environment = changed_environment(changes),
                                        .input = stream,
                                        .output = stream,
                                        .error = stream}));
  return ChildProcess(static_cast<ProcessId>(launched.pid));
}

// Success means only that the program was launched; how it ends is not reported.
Result<void> start_program(const std::filesystem::path& executable,
                           const std::vector<std::string>& arguments) {
  auto started = spawn_process(executable, arguments, {}, StandardStreams::Null);
  if (!started) {
    return fail(
        std::move(started).error().context("failed to start " + core::fs::path_utf8(executable)));
  }
  // The child is reaped by nobody but the system once this process ends.
  return {};
}

Result<void> run_program(const std::filesystem::path& executable,
                         const std::vector<std::string>& arguments) {
  auto started = spawn_process(executable, arguments);
  if (!started) {
    return fail(
        std::move(started).error().context("failed to run " + core::fs::path_utf8(executable)));
  }
  int status = 0;
  // A signal handler may interrupt the wait, which is then repeated. Other errors are final, such
  // as ECHILD when the child was already reaped elsewhere.
  while (::waitpid(static_cast<pid_t>(started->pid()), &status, 0) < 0) {
    if (errno != EINTR) {
      return fail(io_error(std::error_code(errno, std::system_category()),
                           "failed to run " + core::fs::path_utf8(executable)));
    }
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  // Follows the shell's convention for signals: exit code 3 stays 3, while a child killed by
  // SIGKILL (9) gives 137.
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return fail(fmt::format("{} exited with {}", core::fs::path_utf8(executable), code));
}

// Works for processes that are not children too, which waitpid would reject. False means the
// process could not be watched, for instance because its pid is gone.
bool wait_for_process_exit(ProcessId pid) {
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
  if (fd < 0) return false;
  pollfd p{fd, POLLIN, 0};
  // The pidfd becomes readable when the process ends; -1 sets no time limit.
  while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
  ::close(fd);
  return true;
}

}  // namespace sv::os
