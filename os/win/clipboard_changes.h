#pragma once

// The clipboard watcher's count of changes on Win32: the clipboard sequence
// number, with a message-only window registered by
// AddClipboardFormatListener that wakes the waiting thread at each change.
// The window belongs to the thread that creates the counter (the watcher's),
// which pumps its messages while it waits.

#include <windows.h>

#include <memory>

#include "core/clipboard/watcher.h"
#include "core/error.h"

namespace sv::os::win {

class WinClipboardChanges final : public core::clipboard::ClipboardChangeCounter {
 public:
  // Fails when the window cannot be created or registered.
  [[nodiscard]] static Result<std::unique_ptr<WinClipboardChanges>> open();
  ~WinClipboardChanges() override;
  WinClipboardChanges(const WinClipboardChanges&) = delete;
  WinClipboardChanges& operator=(const WinClipboardChanges&) = delete;

  std::uint32_t change_count() override;
  std::uint32_t wait_for_change(std::uint32_t seen, std::chrono::milliseconds timeout,
                                std::stop_token stop) override;

 private:
  WinClipboardChanges(HWND window, DWORD thread) : window_(window), thread_(thread) {}
  HWND window_;
  DWORD thread_;
};

}  // namespace sv::os::win
