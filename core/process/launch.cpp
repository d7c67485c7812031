#include "core/process/launch.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include "core/fs/path_text.h"

extern char** environ;

namespace sv::core::process {
namespace {

// The file actions and attributes of one posix_spawn call, released together.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes_, &none);
    posix_spawnattr_setsigdefault(&attributes_, &all);
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnSetup() {
    posix_spawnattr_destroy(&attributes_);
    posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  void connect(int fd, int child_fd) { posix_spawn_file_actions_adddup2(&actions_, fd, child_fd); }
  void discard(int child_fd, int flags) {
    posix_spawn_file_actions_addopen(&actions_, child_fd, "/dev/null", flags, 0);
  }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

// Connects the child's stream `child_fd` as asked. For a pipe, `own_end` gets
// this process's end and `child_end` keeps the child's until it is started.
Result<void> connect_stream(SpawnSetup& setup, StandardStream stream, int child_fd,
                            fs::UniqueFd& own_end, fs::UniqueFd& child_end) {
  const bool child_reads = child_fd == STDIN_FILENO;
  switch (stream) {
    case StandardStream::Inherit:
      return {};
    case StandardStream::Null:
      setup.discard(child_fd, child_reads ? O_RDONLY : O_WRONLY);
      return {};
    case StandardStream::Pipe: {
      SV_TRY(fs::Pipe pipe, fs::open_pipe());
      own_end = std::move(child_reads ? pipe.write : pipe.read);
      child_end = std::move(child_reads ? pipe.read : pipe.write);
      setup.connect(child_end.get(), child_fd);
      return {};
    }
  }
  return {};
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (auto& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

Result<LaunchedProcess> launch_process(const LaunchOptions& options) {
  SpawnSetup setup;
  LaunchedProcess launched;
  // The child's pipe ends stay open here until the child has its copies.
  fs::UniqueFd child_ends[3];
  SV_TRY(connect_stream(setup, options.input, STDIN_FILENO, launched.input, child_ends[0]));
  SV_TRY(connect_stream(setup, options.output, STDOUT_FILENO, launched.output, child_ends[1]));
  SV_TRY(connect_stream(setup, options.error, STDERR_FILENO, launched.error, child_ends[2]));
  for (const PassedFd& passed : options.passed_fds) setup.connect(passed.fd, passed.child_fd);

  const std::string program = fs::path_utf8(options.executable);
  std::vector<std::string> argv_texts{program};
  argv_texts.insert(argv_texts.end(), options.arguments.begin(), options.arguments.end());
  std::vector<char*> argv = pointers(argv_texts);
  std::vector<std::string> env_texts = options.environment.value_or(std::vector<std::string>{});
  std::vector<char*> envp = pointers(env_texts);
  char* const* env = options.environment ? envp.data() : environ;

  const auto spawn = options.search_path ? ::posix_spawnp : ::posix_spawn;
  const int rc = spawn(&launched.pid, options.executable.c_str(), setup.actions(),
                       setup.attributes(), argv.data(), env);
  if (rc != 0) return fail("cannot start " + program + ": " + fs::errno_text(rc));
  return launched;
}

}  // namespace sv::core::process
