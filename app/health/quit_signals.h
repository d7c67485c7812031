#pragma once

// SIGTERM and SIGINT as requests to shut down in order: instead of ending
// the process they become readable on a descriptor that the UI loop watches.

#include <signal.h>

#include <optional>

#include "core/error.h"

namespace sv::app::health {

class QuitSignals {
 public:
  // Blocks both signals for the calling thread and every thread it starts
  // from here on, and opens the descriptor they arrive on.
  [[nodiscard]] static Result<QuitSignals> start();

  QuitSignals(QuitSignals&& other) noexcept;
  QuitSignals& operator=(QuitSignals&&) = delete;
  ~QuitSignals();

  // Readable while a signal waits.
  [[nodiscard]] int descriptor() const { return descriptor_; }
  // The waiting signal's number, or nothing when none waits.
  [[nodiscard]] std::optional<int> take() const;

 private:
  explicit QuitSignals(int descriptor) : descriptor_(descriptor) {}
  int descriptor_;
};

}  // namespace sv::app::health
