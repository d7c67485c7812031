#include "core/process/launch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <linux/close_range.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "core/fs/path_text.h"

extern char** environ;

namespace sv::core::process {
namespace {

// The nice value of a child started with `lower_priority`.
constexpr int kLowerPriorityNice = 10;

// One of the child's descriptors and where it comes from in this process.
struct Connection {
  int fd;
  int child_fd;
};

// Everything the child does between fork and exec, prepared in this process:
// after a fork in a threaded program the child may only make
// async-signal-safe calls, so it allocates nothing.
struct ChildPlan {
  std::string program;  // the resolved path that is executed
  std::vector<char*> argv;
  char* const* envp = nullptr;
  std::vector<Connection> connections;
  bool lower_priority = false;
  bool die_with_parent = false;
  bool own_process_group = false;
  pid_t parent = -1;
};

// Connects the child's stream `child_fd` as asked. `own_end` gets this
// process's end of a pipe; `child_end` keeps the descriptor the child takes
// (a pipe end or /dev/null) until it is started.
Result<void> connect_stream(ChildPlan& plan, StandardStream stream, int child_fd,
                            fs::UniqueFd& own_end, fs::UniqueFd& child_end) {
  const bool child_reads = child_fd == STDIN_FILENO;
  switch (stream) {
    case StandardStream::Inherit:
      return {};
    case StandardStream::Null: {
      child_end =
          fs::UniqueFd(::open("/dev/null", (child_reads ? O_RDONLY : O_WRONLY) | O_CLOEXEC));
      if (!child_end) return fail("/dev/null: " + fs::errno_text());
      break;
    }
    case StandardStream::Pipe: {
      SV_TRY(fs::Pipe pipe, fs::open_pipe());
      own_end = std::move(child_reads ? pipe.write : pipe.read);
      child_end = std::move(child_reads ? pipe.read : pipe.write);
      break;
    }
  }
  plan.connections.push_back({child_end.get(), child_fd});
  return {};
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (auto& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

bool is_executable_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The program as exec needs it: a name without a slash is looked up in PATH
// when asked, as the shell would.
Result<std::string> resolve_program(const std::string& program, bool search_path) {
  if (!search_path || program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const std::size_t colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
    if (is_executable_file(candidate)) return candidate;
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return fail(fs::errno_text(ENOENT));
}

// Ends the child before exec, its errno value sent through `report_fd`.
[[noreturn]] void give_up(int report_fd) {
  const int code = errno;
  [[maybe_unused]] const ssize_t n = ::write(report_fd, &code, sizeof code);
  ::_exit(127);
}

// Marks every descriptor from 3 up close-on-exec, so the program starts with
// its three streams and the passed descriptors only: a listening socket or an
// open file of this process never leaks into it, whatever flags it was opened
// with.
void close_on_exec_from_3() {
  if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  // Kernels before 5.11: one descriptor at a time up to the limit.
  struct rlimit limit {};
  const rlim_t end = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                         ? limit.rlim_cur
                         : 65536;
  for (rlim_t fd = 3; fd < end; ++fd) ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
}

// The child's side: only async-signal-safe calls. On a failure the errno value
// goes through `report_fd` and the child ends.
[[noreturn]] void run_child(const ChildPlan& plan, int report_fd) {
  if (plan.own_process_group && ::setpgid(0, 0) != 0) give_up(report_fd);
  if (plan.die_with_parent) {
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) give_up(report_fd);
    // The parent may have died before the request was made; then nobody
    // would ever kill this child.
    if (::getppid() != plan.parent) ::_exit(1);
  }
  for (const Connection& c : plan.connections) {
    // dup2 onto itself keeps close-on-exec; clear it so the child keeps it.
    if (c.fd == c.child_fd ? ::fcntl(c.fd, F_SETFD, 0) != 0 : ::dup2(c.fd, c.child_fd) < 0) {
      give_up(report_fd);
    }
  }
  close_on_exec_from_3();
  for (const Connection& c : plan.connections) {
    if (c.child_fd > STDERR_FILENO && ::fcntl(c.child_fd, F_SETFD, 0) != 0) give_up(report_fd);
  }
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &default_action, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (plan.lower_priority) {
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, 0);
    if (errno == 0 && nice < kLowerPriorityNice) ::setpriority(PRIO_PROCESS, 0, kLowerPriorityNice);
  }
  ::execve(plan.program.c_str(), plan.argv.data(), plan.envp);
  give_up(report_fd);
}

}  // namespace

Result<LaunchedProcess> launch_process(const LaunchOptions& options) {
  const std::string name = fs::path_utf8(options.executable);
  auto failure = [&name](const std::string& reason) {
    return fail("cannot start " + name + ": " + reason);
  };

  ChildPlan plan;
  plan.lower_priority = options.lower_priority;
  plan.die_with_parent = options.die_with_parent;
  plan.own_process_group = options.own_process_group;
  plan.parent = ::getpid();
  LaunchedProcess launched;
  // The child's descriptors stay open here until the child has its copies.
  fs::UniqueFd child_ends[3];
  SV_TRY(connect_stream(plan, options.input, STDIN_FILENO, launched.input, child_ends[0]));
  SV_TRY(connect_stream(plan, options.output, STDOUT_FILENO, launched.output, child_ends[1]));
  SV_TRY(connect_stream(plan, options.error, STDERR_FILENO, launched.error, child_ends[2]));
  for (const PassedFd& passed : options.passed_fds) {
    plan.connections.push_back({passed.fd, passed.child_fd});
  }

  auto program = resolve_program(name, options.search_path);
  if (!program) return failure(program.error().message());
  plan.program = std::move(*program);
  std::vector<std::string> argv_texts{name};
  argv_texts.insert(argv_texts.end(), options.arguments.begin(), options.arguments.end());
  plan.argv = pointers(argv_texts);
  std::vector<std::string> env_texts = options.environment.value_or(std::vector<std::string>{});
  std::vector<char*> envp = pointers(env_texts);
  plan.envp = options.environment ? envp.data() : environ;

  // Closed on exec: the child's report of a failure before exec, or nothing.
  SV_TRY(fs::Pipe report, fs::open_pipe());
  launched.pid = ::fork();
  if (launched.pid < 0) return failure(fs::errno_text());
  if (launched.pid == 0) run_child(plan, report.write.get());
  // Also here, so that the group exists when this function returns, whoever
  // of the two runs first (the second call may fail once the child has
  // exec'd, which changes nothing).
  if (options.own_process_group) ::setpgid(launched.pid, launched.pid);
  report.write.reset();

  int child_errno = 0;
  if (fs::read_exact(report.read.get(), reinterpret_cast<char*>(&child_errno),
                     sizeof child_errno)) {
    int status = 0;
    while (::waitpid(launched.pid, &status, 0) < 0 && errno == EINTR) {
    }
    return failure(fs::errno_text(child_errno));
  }
  return launched;
}

}  // namespace sv::core::process
