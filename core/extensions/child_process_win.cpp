// The extension child on Windows: the child and whatever it starts stay in
// its job, which is ended as one.

#include "core/extensions/process.h"

namespace sv::core::extensions {

ChildProcess::ChildProcess(process::LaunchedProcess&& launched)
    : pid_(launched.pid), job_(std::move(launched.job)), process_(std::move(launched.process)) {}

void ChildProcess::reap_locked(bool block) {
  if (::WaitForSingleObject(process_.get(), block ? INFINITE : 0) == WAIT_TIMEOUT) return;
  // What the child left running in the background goes with it.
  if (job_) ::TerminateJobObject(job_.get(), 1);
  DWORD code = 0;
  status_ = ::GetExitCodeProcess(process_.get(), &code) ? static_cast<int>(code) : 0;
}

void ChildProcess::kill_and_wait() {
  std::lock_guard lock(mutex_);
  if (status_) return;
  if (job_) ::TerminateJobObject(job_.get(), 1);
  ::TerminateProcess(process_.get(), 1);  // also when it is in no job
  reap_locked(true);
}

}  // namespace sv::core::extensions
