/*
 * Lets a thread sleep until the clipboard sequence number moves, a timeout passes or a stop is
 * requested. open() ties a hidden window to the calling thread, so wait_for_change has to run on
 * that thread: the change notices and the stop message both arrive in its queue. The returned
 * number is what the caller passes as seen next time.
 */
#include "os/win/clipboard_changes.h"

#include <fmt/format.h>

#include <algorithm>

namespace sv::os::win {

Result<std::unique_ptr<WinClipboardChanges>> WinClipboardChanges::open() {
  HWND window = CreateWindowExW(0, L"STATIC", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  if (window == nullptr) {
    return fail(fmt::format("clipboard listener window: error {}", GetLastError()));
  }
  if (!AddClipboardFormatListener(window)) {
    // Saved first, because DestroyWindow may replace the last error.
    const DWORD error = GetLastError();
    DestroyWindow(window);
    return fail(fmt::format("clipboard listener registration: error {}", error));
  }
  return std::unique_ptr<WinClipboardChanges>(
      new WinClipboardChanges(window, GetCurrentThreadId()));
}

WinClipboardChanges::~WinClipboardChanges() {
  RemoveClipboardFormatListener(window_);
  DestroyWindow(window_);
}

std::uint32_t WinClipboardChanges::change_count() { return GetClipboardSequenceNumber(); }

std::uint32_t WinClipboardChanges::wait_for_change(std::uint32_t seen,
                                                   std::chrono::milliseconds timeout,
                                                   std::stop_token stop) {
  // A stop request wakes the wait through an empty message to this thread.
  const std::stop_callback wake(stop,
                                [thread = thread_] { PostThreadMessageW(thread, WM_NULL, 0, 0); });
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    MSG message;
    // Emptying the queue before each wait keeps handled notices from piling up; a message that
    // arrives after this loop still ends the wait below.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    const std::uint32_t now = GetClipboardSequenceNumber();
    // Any difference counts, so a change made before the call returns at once.
    if (now != seen || stop.stop_requested()) return now;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return now;
    // The cap stays one below INFINITE, which would mean waiting without end.
    MsgWaitForMultipleObjects(
        0, nullptr, FALSE, static_cast<DWORD>(std::min<std::int64_t>(left.count(), INFINITE - 1)),
        QS_ALLINPUT);
  }
}

}  // namespace sv::os::win
