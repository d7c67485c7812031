#pragma once

// Clipboard change notifications: a message-only window of the system class
// "STATIC" (parent HWND_MESSAGE) registered with AddClipboardFormatListener,
// whose message loop runs on the thread that calls run().

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/error.h"

namespace sv::os::win {

// GetClipboardSequenceNumber: changes with every change of the clipboard.
[[nodiscard]] std::uint32_t clipboard_sequence_number();

class ClipboardListener {
 private:
  struct StopState;

 public:
  // Ends a running loop, or keeps a loop that has not started from ever
  // starting. Usable from any thread, any number of times.
  class StopHandle {
   public:
    void stop() const;

   private:
    friend class ClipboardListener;
    explicit StopHandle(std::shared_ptr<StopState> state) : state_(std::move(state)) {}
    std::shared_ptr<StopState> state_;
  };

  ClipboardListener();
  ~ClipboardListener();
  ClipboardListener(const ClipboardListener&) = delete;
  ClipboardListener& operator=(const ClipboardListener&) = delete;

  [[nodiscard]] StopHandle stop_handle() const { return StopHandle(state_); }

  // Creates and registers the window, then calls `on_change` for every
  // clipboard update until stopped, and removes the window again. Fails with
  // "create monitor error, code = N" when the window cannot be created or
  // registered. A message loop that fails ends like a stop, after printing
  // "watch error, code = N". A second call while one runs prints
  // "already start watch!" and returns at once.
  [[nodiscard]] Result<void> run(const std::function<void()>& on_change);

 private:
  std::shared_ptr<StopState> state_;
  std::atomic<bool> running_{false};
};

}  // namespace sv::os::win
