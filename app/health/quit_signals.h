#pragma once

// Requests to shut down in order: instead of ending the process they become
// a waiting signal on a handle that the UI loop watches. On POSIX they are
// SIGTERM and SIGINT, readable on a descriptor; on Windows the console's
// Ctrl+C, Ctrl+Break, close, log-off and shut-down events and a WM_CLOSE or
// WM_ENDSESSION sent to the process's hidden top-level window (as "taskkill"
// without /F sends), which set an event.

#include <optional>

#include "core/error.h"

namespace sv::app::health {

class QuitSignals {
 public:
#ifdef _WIN32
  using Handle = void*;  // an event that is set while a signal waits
#else
  using Handle = int;  // a descriptor that is readable while a signal waits
#endif

  // POSIX: blocks both signals for the calling thread and every thread it
  // starts from here on, and opens the descriptor they arrive on. Windows:
  // installs the console handler and starts the window's thread.
  [[nodiscard]] static Result<QuitSignals> start();

  QuitSignals(QuitSignals&& other) noexcept;
  QuitSignals& operator=(QuitSignals&&) = delete;
  ~QuitSignals();

  [[nodiscard]] Handle handle() const { return handle_; }
  // The waiting signal's number (on Windows SIGINT for Ctrl+C and
  // Ctrl+Break, SIGTERM for the others), or nothing when none waits.
  [[nodiscard]] std::optional<int> take() const;

 private:
  explicit QuitSignals(Handle handle) : handle_(handle) {}
  Handle handle_;
};

}  // namespace sv::app::health
