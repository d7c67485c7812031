#pragma once

// SIGTERM and SIGINT as requests to shut down in order: instead of ending
// the process they wait in the main loop until it asks for them.

#include <signal.h>

#include <chrono>
#include <optional>

namespace sv::app::health {

class QuitSignals {
 public:
  // Blocks both signals for the calling thread and every thread it starts
  // from here on.
  QuitSignals();

  // Waits up to `timeout` for one of them: its number, or nothing.
  [[nodiscard]] std::optional<int> wait(std::chrono::milliseconds timeout) const;

 private:
  sigset_t signals_;
};

}  // namespace sv::app::health
