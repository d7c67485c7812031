#include "os/win/clipboard_listener.h"

#include <windows.h>

#include <fmt/format.h>

#include <cstdio>
#include <mutex>

namespace sv::os::win {
namespace {

// A WM_CLIPBOARDUPDATE with this lParam is the stop request, not a change.
constexpr LPARAM kStopParam = -1;

void post_stop(HWND window) { PostMessageW(window, WM_CLIPBOARDUPDATE, 0, kStopParam); }

}  // namespace

struct ClipboardListener::StopState {
  enum class Phase { NotStarted, Running, Stopped };
  std::mutex mutex;
  Phase phase = Phase::NotStarted;
  HWND window = nullptr;
};

std::uint32_t clipboard_sequence_number() { return GetClipboardSequenceNumber(); }

void ClipboardListener::StopHandle::stop() const {
  std::lock_guard lock(state_->mutex);
  if (state_->phase == StopState::Phase::Running) {
    post_stop(state_->window);
  } else {
    state_->phase = StopState::Phase::Stopped;
  }
}

ClipboardListener::ClipboardListener() : state_(std::make_shared<StopState>()) {}

ClipboardListener::~ClipboardListener() = default;

Result<void> ClipboardListener::run(const std::function<void()>& on_change) {
  if (running_.exchange(true)) {
    std::puts("already start watch!");
    return {};
  }
  struct RunningFlag {
    std::atomic<bool>& flag;
    ~RunningFlag() { flag = false; }
  } running_flag{running_};

  HWND window = CreateWindowExW(0, L"STATIC", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  if (window == nullptr) return fail(fmt::format("create monitor error, code = {}", GetLastError()));
  if (!AddClipboardFormatListener(window)) {
    const DWORD error = GetLastError();
    DestroyWindow(window);
    return fail(fmt::format("create monitor error, code = {}", error));
  }
  const auto remove_window = [window] {
    RemoveClipboardFormatListener(window);
    DestroyWindow(window);
  };

  {
    std::lock_guard lock(state_->mutex);
    if (state_->phase == StopState::Phase::Stopped) {
      remove_window();
      return {};
    }
    state_->phase = StopState::Phase::Running;
    state_->window = window;
  }

  MSG message;
  for (;;) {
    const BOOL got = GetMessageW(&message, window, WM_CLIPBOARDUPDATE, WM_CLIPBOARDUPDATE);
    if (got == -1) {
      std::printf("watch error, code = %lu\n", GetLastError());
      break;
    }
    if (got == 0) break;  // WM_QUIT
    TranslateMessage(&message);
    DispatchMessageW(&message);
    if (message.lParam == kStopParam) break;
    on_change();
  }

  {
    std::lock_guard lock(state_->mutex);
    state_->phase = StopState::Phase::Stopped;
    state_->window = nullptr;
  }
  remove_window();
  return {};
}

}  // namespace sv::os::win
