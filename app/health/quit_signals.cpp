/*
 * Turns SIGTERM and SIGINT into records read from a signalfd, owned by one movable object that
 * closes it.
 */
#include "app/health/quit_signals.h"

#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace sv::app::health {

Result<QuitSignals> QuitSignals::start() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  // Needed before the descriptor is of use: an unblocked signal would still take its default
  // action and end the process.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  const int descriptor = ::signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
  if (descriptor < 0) {
    return fail("quit signals cannot be watched: " +
                std::error_code(errno, std::system_category()).message());
  }
  return QuitSignals(descriptor);
}

QuitSignals::QuitSignals(QuitSignals&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)) {}

QuitSignals::~QuitSignals() {
  if (handle_ >= 0) ::close(handle_);
}

std::optional<int> QuitSignals::take() const {
  signalfd_siginfo info{};
  // The descriptor does not block, so with no signal waiting the read fails at once and the result
  // is empty.
  if (::read(handle_, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) {
    return std::nullopt;
  }
  return static_cast<int>(info.ssi_signo);
}

}  // namespace sv::app::health
