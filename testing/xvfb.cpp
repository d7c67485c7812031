/*
 * Runs Xvfb as a child process, reads the display number it chose from a pipe, and ends the child
 * with the object. The constructor fills either name_ or error_. The destructor goes by pid_
 * alone, so a server that started but never reported its number is ended too.
 */
#include "testing/xvfb.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <utility>

#include "core/fs/fd.h"
#include "core/process/launch.h"

namespace sv::testing {

XvfbDisplay::XvfbDisplay() {
  // With -displayfd, Xvfb picks a free display number itself and writes it
  // to the descriptor once it accepts clients.
  auto pipe = core::fs::open_pipe();
  if (!pipe) {
    error_ = pipe.error().message();
    return;
  }
  const core::fs::UniqueFd ready = std::move(pipe->read);
  core::fs::UniqueFd ready_for_child = std::move(pipe->write);
  constexpr int kReadyFd = 3;
  using core::process::StandardStream;
  auto started = core::process::launch_process(
      {.executable = "Xvfb",
       .arguments = {"-displayfd", std::to_string(kReadyFd), "-nolisten", "tcp", "-screen", "0",
                     "1024x768x24", "-noreset"},
       .search_path = true,
       .output = StandardStream::Null,
       .error = StandardStream::Null,
       .passed_fds = {{ready_for_child.get(), kReadyFd}}});
  // With this write end still open here, the pipe would never reach end of file, and a server that
  // died early would cost the full 20 seconds.
  ready_for_child.reset();
  if (!started) {
    error_ = started.error().message();
    return;
  }
  pid_ = started->pid;
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The digits may arrive in pieces: "1" followed by "2\n" is display 12, so only the newline
  // proves the number complete.
  while (number.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    pollfd p{ready.get(), POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) break;
    char buffer[16];
    const ssize_t n = ::read(ready.get(), buffer, sizeof buffer);
    if (n <= 0) break;
    number.append(buffer, static_cast<std::size_t>(n));
  }
  if (number.find('\n') == std::string::npos) {
    error_ = "Xvfb did not become ready";
    return;
  }
  name_ = ":" + number.substr(0, number.find('\n'));
}

XvfbDisplay::~XvfbDisplay() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  // Reaps the child so that no zombie stays; a signal that interrupts the wait only repeats it.
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace sv::testing
