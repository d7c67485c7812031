#include "os/win/clipboard_listener.h"

#include <windows.h>

#include <fmt/format.h>

#include <cstdio>

namespace sv::os::win {
namespace {

// A WM_CLIPBOARDUPDATE with this lParam is the stop request, not a change.
constexpr LPARAM kStopParam = -1;

void post_stop(HWND window) { PostMessageW(window, WM_CLIPBOARDUPDATE, 0, kStopParam); }

// Calls `on_change` for every clipboard update of `window` until the stop
// message, WM_QUIT or a failing GetMessageW.
void run_message_loop(HWND window, const std::function<void()>& on_change) {
  MSG message;
  for (;;) {
    const BOOL got = GetMessageW(&message, window, WM_CLIPBOARDUPDATE, WM_CLIPBOARDUPDATE);
    if (got == -1) {
      std::printf("watch error, code = %lu\n", GetLastError());
      return;
    }
    if (got == 0) return;  // WM_QUIT
    TranslateMessage(&message);
    DispatchMessageW(&message);
    if (message.lParam == kStopParam) return;
    on_change();
  }
}

}  // namespace

std::uint32_t clipboard_sequence_number() { return GetClipboardSequenceNumber(); }

Result<void> ClipboardListener::run(const std::function<void()>& on_change, std::stop_token stop) {
  if (running_.exchange(true)) {
    std::puts("already start watch!");
    return {};
  }
  struct RunningFlag {
    std::atomic<bool>& flag;
    ~RunningFlag() { flag = false; }
  } running_flag{running_};
  if (stop.stop_requested()) return {};

  HWND window = CreateWindowExW(0, L"STATIC", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  if (window == nullptr)
    return fail(fmt::format("create monitor error, code = {}", GetLastError()));
  if (!AddClipboardFormatListener(window)) {
    const DWORD error = GetLastError();
    DestroyWindow(window);
    return fail(fmt::format("create monitor error, code = {}", error));
  }
  {
    // Runs at once when the stop came while the window was being set up.
    const std::stop_callback post_stop_on_request(stop, [window] { post_stop(window); });
    run_message_loop(window, on_change);
  }
  RemoveClipboardFormatListener(window);
  DestroyWindow(window);
  return {};
}

}  // namespace sv::os::win
