#pragma once

// Clipboard change notifications: a message-only window of the system class
// "STATIC" (parent HWND_MESSAGE) registered with AddClipboardFormatListener,
// whose message loop runs on the thread that calls run().

#include <atomic>
#include <cstdint>
#include <functional>
#include <stop_token>

#include "core/error.h"

namespace sv::os::win {

// GetClipboardSequenceNumber: changes with every change of the clipboard.
[[nodiscard]] std::uint32_t clipboard_sequence_number();

class ClipboardListener {
 public:
  ClipboardListener() = default;
  ClipboardListener(const ClipboardListener&) = delete;
  ClipboardListener& operator=(const ClipboardListener&) = delete;

  // Creates and registers the window, then calls `on_change` for every
  // clipboard update until `stop` is requested, and removes the window again;
  // a stop requested before the call keeps the loop from ever starting. Fails
  // with "create monitor error, code = N" when the window cannot be created
  // or registered. A message loop that fails ends like a stop, after printing
  // "watch error, code = N". A second call while one runs prints
  // "already start watch!" and returns at once.
  [[nodiscard]] Result<void> run(const std::function<void()>& on_change, std::stop_token stop);

 private:
  std::atomic<bool> running_{false};
};

}  // namespace sv::os::win
