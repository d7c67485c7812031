// The extension child on POSIX: a process group led by the child, killed and
// reaped as one.

#include "core/extensions/process.h"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>

namespace sv::core::extensions {
namespace {

int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

std::optional<std::vector<std::string>> extension_environment() { return std::nullopt; }

ChildProcess::ChildProcess(process::LaunchedProcess&& launched) : pid_(launched.pid) {}

void ChildProcess::reap_locked(bool block) {
  siginfo_t info{};
  const int flags = WEXITED | WNOWAIT | (block ? 0 : WNOHANG);
  int waited = 0;
  while ((waited = ::waitid(P_PID, static_cast<id_t>(pid_), &info, flags)) < 0 && errno == EINTR) {
  }
  if (waited < 0) {  // no child of ours any more: nothing is left to reap
    status_ = 0;
    return;
  }
  if (info.si_pid == 0) return;  // still running
  // The child is a zombie now: its pid cannot have been reused, so the group
  // it names is still its own.
  ::kill(-pid_, SIGKILL);
  status_ = wait_for(pid_);
}

void ChildProcess::kill_and_wait() {
  std::lock_guard lock(mutex_);
  if (status_) return;
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);  // also when it has left its group
  reap_locked(true);
}

}  // namespace sv::core::extensions
