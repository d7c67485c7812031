#include "app/health/quit_signals.h"

#include <pthread.h>

#include <ctime>

namespace sv::app::health {

QuitSignals::QuitSignals() {
  sigemptyset(&signals_);
  sigaddset(&signals_, SIGTERM);
  sigaddset(&signals_, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
}

std::optional<int> QuitSignals::wait(std::chrono::milliseconds timeout) const {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
  const timespec pause{static_cast<std::time_t>(seconds.count()),
                       static_cast<long>(std::chrono::nanoseconds(timeout - seconds).count())};
  const int signal_number = ::sigtimedwait(&signals_, nullptr, &pause);
  if (signal_number != SIGTERM && signal_number != SIGINT) return std::nullopt;
  return signal_number;
}

}  // namespace sv::app::health
