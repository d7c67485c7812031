/*
 * Holds both ends of an icon request: the client that starts a child process and talks to it over
 * two pipes, and the loop that the child runs. IconHelperClient::icon_png() calls request() under
 * the client's mutex; that checks the child through HelperProcess, starts one if none is left, and
 * lets exchange() send the request and read the answer. A child that exited cleanly is replaced
 * without counting as a failure, while a crash, a timeout or a failed start goes through reset(),
 * which feeds the restart delay. HelperProcess has its own lock because a detached watcher thread
 * shares it.
 */
#include "os/x11/icon_helper.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <cerrno>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "core/fs/fd.h"
#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/runtime/thread_name.h"
#include "core/text/utf16.h"
#include "os/icon_helper_serve.h"
#include "os/x11/file_icon.h"

namespace sv::os::x11 {
namespace {

using core::fs::errno_text;
using core::fs::write_all;
using core::fs::write_some;

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kExchangeTimeout = 5s;
constexpr auto kExitWait = 500ms;
constexpr auto kExitPoll = 20ms;

enum class Io { Done, Failed, TimedOut };

// Done means only that poll() reported something, which may be a hang-up or an error; the read or
// write that follows finds out which.
Io wait_ready(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    // Recomputed on each pass, so signals cannot extend the deadline. Rounding up matters at the
    // end: 0.4 ms left becomes 1 ms, where truncation would give 0 and report a timeout early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return Io::TimedOut;
    pollfd p{fd, events, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return Io::Failed;
    if (ready > 0) return Io::Done;
  }
}

// A short write drops just the bytes that went out and waits again, so a full pipe is retried
// until the deadline passes.
Io write_until(int fd, std::string_view bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    if (const Io ready = wait_ready(fd, POLLOUT, deadline); ready != Io::Done) return ready;
    const std::optional<std::size_t> written = write_some(fd, bytes);
    if (!written) return Io::Failed;
    bytes.remove_prefix(*written);
  }
  return Io::Done;
}

struct Exchanged {
  Io io = Io::Done;
  std::string error;               // when io is not Done
  std::optional<std::string> png;  // when io is Done
};

// One deadline covers both directions: if writing the request takes 2 s, 3 s remain for the whole
// answer, however many reads it needs.
Exchanged exchange(int input, int output, std::string_view path, std::uint32_t size) {
  auto request = encode_icon_request(core::text::utf8_to_utf16(path), size);
  if (!request) return {Io::Failed, request.error().message()};
  const auto deadline = Clock::now() + kExchangeTimeout;
  if (const Io io = write_until(input, *request, deadline); io != Io::Done) {
    return {io, io == Io::TimedOut ? "no answer in time" : "writing the request failed"};
  }
  // read_icon_response() hands back just an error, so the lambda notes here whether its last wait
  // ran out; that is how a timeout is told from a broken pipe.
  bool timed_out = false;
  const ReadSome read = [&](char* out, std::size_t count) -> Result<std::size_t> {
    for (;;) {
      const Io ready = wait_ready(output, POLLIN, deadline);
      timed_out = ready == Io::TimedOut;
      if (timed_out) return fail("no answer in time");
      if (ready == Io::Failed) return fail(errno_text());
      const ssize_t n = ::read(output, out, count);
      if (n >= 0) return static_cast<std::size_t>(n);
      // The descriptor is non-blocking, so a read can find nothing even after poll() reported it
      // ready; EAGAIN therefore waits again.
      if (errno != EINTR && errno != EAGAIN) return fail(errno_text());
    }
  };
  Result<std::optional<std::string>> png = read_icon_response(read);
  if (!png) return {timed_out ? Io::TimedOut : Io::Failed, png.error().message()};
  return {Io::Done, {}, std::move(*png)};
}

enum class ChildState { Running, EndedCleanly, Failed };

}  // namespace

// A started helper and its reaping. A watcher thread waits for the helper
// to end and reaps it at once, so that a helper that left while idle is no
// zombie until the next request. The watcher waits without reaping and
// reaps under the lock, as every other reap does: the process id stays
// ours until then, so a kill never reaches another process.
class HelperProcess {
 public:
  explicit HelperProcess(pid_t pid) : pid_(pid) {}

  static std::shared_ptr<HelperProcess> watch(pid_t pid) {
    auto process = std::make_shared<HelperProcess>(pid);
    try {
      // The thread holds its own shared_ptr, so the object outlives the client's child_ when the
      // client forgets the helper first.
      std::thread([process] { process->wait_and_reap(); }).detach();
    } catch (const std::system_error& error) {
      // Without a watcher the next request reaps it.
      core::log::warn(core::log::target::kClipboardIconHelper,
                      "icon helper watcher did not start: {}", error.what());
    }
    return process;
  }

  [[nodiscard]] pid_t pid() const { return pid_; }

  // Reaps the helper when it has ended and tells how it ended.
  ChildState poll(std::string& description) {
    std::lock_guard lock(mutex_);
    if (!reap(WNOHANG)) return ChildState::Running;
    description = description_;
    return state_;
  }

  // Once the helper is reaped its process id may belong to another process, hence the check before
  // the signal. The blocking reap is short, as SIGKILL cannot be caught.
  void kill_and_reap() {
    std::lock_guard lock(mutex_);
    if (reaped_) return;
    ::kill(pid_, SIGKILL);
    reap(0);
  }

 private:
  void wait_and_reap() {
    core::runtime::name_current_thread("icon-helper-end");
    siginfo_t info{};
    // WNOWAIT leaves the ended helper reapable, and the wait runs without the lock, so poll() and
    // kill_and_reap() can work meanwhile. Whichever of them takes the lock first reaps; the others
    // find reaped_ set.
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 &&
           errno == EINTR) {
    }
    std::lock_guard lock(mutex_);
    reap(WNOHANG);
  }

  // Whether the helper is reaped, reaping it when it has ended; `options`
  // 0 waits for it.
  bool reap(int options) {
    // The caller holds mutex_. The first reap fixes state_ and description_, and later calls
    // return without touching the process id.
    if (reaped_) return true;
    int status = 0;
    pid_t done = 0;
    while ((done = ::waitpid(pid_, &status, options)) < 0 && errno == EINTR) {
    }
    // Zero comes back only with WNOHANG and means the helper still runs.
    if (done == 0) return false;
    // Set even when waitpid() fails, for example because the child is already gone, so that the
    // process id is not signalled afterwards.
    reaped_ = true;
    if (done < 0) {
      state_ = ChildState::Failed;
      description_ = errno_text();
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      state_ = ChildState::EndedCleanly;
    } else {
      state_ = ChildState::Failed;
      // An exit with code 3 reads "exit code 3", a death by SIGKILL "signal 9".
      description_ = WIFEXITED(status) ? "exit code " + std::to_string(WEXITSTATUS(status))
                                       : "signal " + std::to_string(WTERMSIG(status));
    }
    return true;
  }

  const pid_t pid_;
  std::mutex mutex_;
  bool reaped_ = false;
  ChildState state_ = ChildState::Running;
  std::string description_;
};

int icon_helper_main(int input, int output, std::chrono::milliseconds idle) {
  // A theme's scalable icon may draw text, and fonts need a GUI application
  // (without one Qt ends the process). The helper shows nothing: the
  // offscreen platform serves, and no display connection is made.
  static int gui_argc = 3;
  // QGuiApplication keeps references to argc and argv and may edit them, so they are writable
  // arrays with static lifetime.
  static char gui_name[] = "icon-helper";
  static char platform_option[] = "-platform";
  static char offscreen[] = "offscreen";
  static char* gui_argv[] = {gui_name, platform_option, offscreen, nullptr};
  std::optional<QGuiApplication> gui;
  // Qt allows one application object per process, so an existing one is used as it is.
  if (QCoreApplication::instance() == nullptr) gui.emplace(gui_argc, gui_argv);

  const std::optional<std::string> error = serve_icon_requests({
      .read = [input](char* out, std::size_t size) -> Result<std::size_t> {
        for (;;) {
          const ssize_t n = ::read(input, out, size);
          if (n >= 0) return static_cast<std::size_t>(n);
          if (errno != EINTR) return fail(errno_text());
        }
      },
      .write = [output](std::string_view bytes) { return write_all(output, bytes); },
      .icon_png = [](const IconRequest& request) -> std::optional<std::string> {
        const std::string path = core::text::utf16_to_utf8(request.path);
        const auto pixels = file_icon_rgba(path, static_cast<std::uint16_t>(request.size));
        if (!pixels) return std::nullopt;
        return icon_png(*pixels, path, request.size);
      },
      .name_thread = core::runtime::name_current_thread,
      .idle = idle,
  });
  if (error) {
    const std::string line = "icon helper stopped: " + *error + "\n";
    [[maybe_unused]] const auto written = write_all(STDERR_FILENO, line);
  }
  // The client's reap() takes code 0 as EndedCleanly, so an ending reported on standard error is
  // not counted as a crash there.
  return 0;
}

IconHelperClient::IconHelperClient(std::filesystem::path executable,
                                   std::vector<std::string> arguments)
    : executable_(std::move(executable)), arguments_(std::move(arguments)) {}

// Takes no lock: no other call on this client may still be running.
IconHelperClient::~IconHelperClient() {
  if (child_) child_->kill_and_reap();
}

std::optional<pid_t> IconHelperClient::helper_pid() const {
  std::lock_guard lock(mutex_);
  std::string description;
  // poll() may reap an ended helper here, but child_ stays set, so the next request still sees how
  // it ended and reacts to it.
  if (!child_ || child_->poll(description) != ChildState::Running) return std::nullopt;
  return child_->pid();
}

std::optional<std::string> IconHelperClient::icon_png(std::string_view path, std::uint32_t size) {
  std::lock_guard lock(mutex_);
  std::optional<std::string> png;
  // A Retry means the helper was leaving as the request arrived. A second one in a row ends the
  // loop and counts as a failure through reset().
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (request(path, size, png) != Answer::Retry) return png;
  }
  reset();
  return std::nullopt;
}

IconHelperClient::Answer IconHelperClient::request(std::string_view path, std::uint32_t size,
                                                   std::optional<std::string>& png) {
  png.reset();
  if (child_) {
    std::string description;
    switch (child_->poll(description)) {
      case ChildState::Running:
        break;
      case ChildState::EndedCleanly:  // left after its idle time: not a failure
        forget_helper();
        break;
      case ChildState::Failed:
        core::log::warn(core::log::target::kClipboardIconHelper,
                        "icon helper exited unexpectedly: {}", description);
        // The request that discovers the crash gets no icon; a later one starts a new helper once
        // restart_ permits.
        reset();
        return Answer::NoIcon;
    }
  }
  if (!child_ && !start_helper()) return Answer::NoIcon;
  if (!input_ || !output_) return Answer::NoIcon;

  Exchanged result = exchange(input_.get(), output_.get(), path, size);
  if (result.io == Io::TimedOut) {
    core::log::warn(core::log::target::kClipboardIconHelper,
                    "icon helper request timed out or disconnected: {}", result.error);
    // The helper must go: exchange() does not match answers to requests, so a late answer left in
    // the pipe would be read as the next file's icon.
    reset();
    return Answer::NoIcon;
  }
  if (result.io == Io::Done) {
    // An answer without an icon is a success too, since the helper itself worked.
    restart_.succeeded();
    png = std::move(result.png);
    return png ? Answer::Icon : Answer::NoIcon;
  }
  // A helper that was just leaving ends cleanly in a moment: try once more
  // with a new one.
  input_.reset();
  output_.reset();
  const auto until = Clock::now() + kExitWait;
  while (child_) {
    std::string description;
    const ChildState state = child_->poll(description);
    if (state == ChildState::EndedCleanly) {
      core::log::debug(core::log::target::kClipboardIconHelper,
                       "icon helper exited while idle, starting a new one");
      // Both pipe ends are already closed, so dropping the child is enough for the next attempt to
      // start a new one.
      child_.reset();
      return Answer::Retry;
    }
    // Gives up after about 500 ms, some 25 polls, with the client's mutex held throughout.
    if (state == ChildState::Failed || Clock::now() >= until) break;
    std::this_thread::sleep_for(kExitPoll);
  }
  core::log::warn(core::log::target::kClipboardIconHelper, "icon helper pipe failed: {}",
                  result.error);
  reset();
  return Answer::NoIcon;
}

bool IconHelperClient::start_helper() {
  // During the delay after failures this refuses without a log line, and the request simply has no
  // icon.
  if (!restart_.may_start(Clock::now())) return false;
  Result<PipedChild> child = spawn_piped(executable_, arguments_);
  if (!child) {
    core::log::warn(core::log::target::kClipboardIconHelper, "icon helper spawn failed: {}",
                    child.error().full());
    reset();
    return false;
  }
  // Our ends never block, so every exchange keeps its deadline.
  ::fcntl(child->input.get(), F_SETFL, ::fcntl(child->input.get(), F_GETFL) | O_NONBLOCK);
  ::fcntl(child->output.get(), F_SETFL, ::fcntl(child->output.get(), F_GETFL) | O_NONBLOCK);
  core::log::debug(core::log::target::kClipboardIconHelper, "icon helper started: pid={}",
                   child->pid);
  child_ = HelperProcess::watch(child->pid);
  input_ = std::move(child->input);
  output_ = std::move(child->output);
  return true;
}

void IconHelperClient::forget_helper() {
  child_.reset();
  input_.reset();
  output_.reset();
}

// Kills before forgetting, since child_ is the only handle to the process here. Unlike
// forget_helper() alone, it records a failure with its time.
void IconHelperClient::reset() {
  if (child_) child_->kill_and_reap();
  forget_helper();
  restart_.failed(Clock::now());
}

std::optional<std::string> icon_png_through_helper(const std::filesystem::path& executable,
                                                   std::string_view path, std::uint32_t size) {
  // The executable of the first call is kept for the life of the process; later calls share that
  // client and its helper.
  static IconHelperClient client(executable);
  return client.icon_png(path, size);
}

}  // namespace sv::os::x11
