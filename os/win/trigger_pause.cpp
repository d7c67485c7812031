/*
 * Collects the facts about the window in front and has one thread hand them to TriggerPause. That
 * thread sits in a message loop: a timer, a foreground hook and recheck() all reach it as
 * messages, so the watcher's evaluations run there and nowhere else. start() returns only after
 * the thread has reported that it is ready, which is also when its id can be posted to. The state
 * is held by reference and must outlive the watcher, whose destructor ends the loop and waits for
 * the thread.
 */
#include "os/win/trigger_pause.h"

#include <dwmapi.h>
#include <fmt/format.h>

#include <array>
#include <string_view>

#include "core/fs/path_text.h"
#include "core/runtime/thread_name.h"
#include "os/win/apps.h"
#include "os/win/system.h"

namespace sv::os::win {
namespace {

// The message that asks the thread to evaluate at once.
constexpr UINT kRecheckMessage = WM_APP + 0x71;
// Catches what raises no foreground event, such as a window that turns full screen while it is
// already in front.
constexpr UINT kEvaluateEveryMilliseconds = 1000;

Rect rect_of(const RECT& rect) { return {rect.left, rect.top, rect.right, rect.bottom}; }

// A cloaked window still passes IsWindowVisible although nothing of it is drawn. If the attribute
// cannot be read, the window counts as not cloaked.
bool is_cloaked(HWND window) {
  DWORD cloaked = 0;
  return SUCCEEDED(DwmGetWindowAttribute(window, DWMWA_CLOAKED, &cloaked, sizeof cloaked)) &&
         cloaked != 0;
}

// The desktop behind the icons and the taskbars.
bool is_shell_window(HWND window) {
  if (window == GetShellWindow() || window == GetDesktopWindow()) return true;
  // A failed call gives an empty name and a longer one is cut at 63 characters; neither can equal
  // a name below.
  std::array<wchar_t, 64> name{};
  const int length = GetClassNameW(window, name.data(), static_cast<int>(name.size()));
  const std::wstring_view class_name(name.data(),
                                     length > 0 ? static_cast<std::size_t>(length) : 0);
  return class_name == L"Progman" || class_name == L"WorkerW" || class_name == L"Shell_TrayWnd" ||
         class_name == L"Shell_SecondaryTrayWnd";
}

// The thread's watcher, for the WinEvent callback, which carries no context.
thread_local WinTriggerPauseWatcher* t_watcher = nullptr;

// An out-of-context hook calls back on the thread that set it, while that thread fetches messages.
// Posting leaves the evaluation to the loop instead of running it inside the callback.
void CALLBACK on_foreground_event(HWINEVENTHOOK, DWORD, HWND, LONG, LONG, DWORD, DWORD) {
  if (t_watcher != nullptr) PostThreadMessageW(GetCurrentThreadId(), kRecheckMessage, 0, 0);
}

}  // namespace

WindowFacts window_facts(HWND window) {
  WindowFacts facts;
  RECT rect{};
  if (GetWindowRect(window, &rect)) facts.window = rect_of(rect);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  // Fails unless cbSize is set beforehand. The nearest monitor also serves a window that lies
  // outside all of them.
  if (GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor)) {
    facts.monitor = rect_of(monitor.rcMonitor);
  }
  facts.shown = IsWindowVisible(window) && !IsIconic(window) && !is_cloaked(window);
  facts.shell = is_shell_window(window);
  const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
  // WS_CAPTION consists of two bits, one of them WS_BORDER, so both must be compared; a test for
  // non-zero would accept a window with just a border.
  facts.captioned_and_maximised = IsZoomed(window) && (style & WS_CAPTION) == WS_CAPTION;
  return facts;
}

std::optional<Foreground> WinForegroundProbe::foreground() {
  HWND window = GetForegroundWindow();
  if (window == nullptr) return std::nullopt;
  Foreground front;
  // An unknown process becomes 0, which is never this process's id, so own is then false.
  front.pid = window_process_id(window).value_or(0);
  front.own = front.pid == GetCurrentProcessId();
  front.facts = window_facts(window);
  return front;
}

std::vector<std::string> WinForegroundProbe::process_app_ids(std::uint32_t pid) {
  const std::optional<std::filesystem::path> executable = process_executable(pid);
  if (!executable) return {};
  std::vector<std::string> ids{core::fs::path_utf8(*executable)};
  std::string normalised = core::fs::path_utf8(normalize_app_path(*executable));
  if (normalised != ids.front()) ids.push_back(std::move(normalised));
  return ids;
}

Result<std::unique_ptr<WinTriggerPauseWatcher>> WinTriggerPauseWatcher::start(
    TriggerPause& state, std::shared_ptr<ForegroundProbe> probe) {
  std::unique_ptr<WinTriggerPauseWatcher> watcher(
      new WinTriggerPauseWatcher(state, std::move(probe)));
  // The promise lives in this frame and the thread has only a reference to it, so run() must not
  // touch it after set_value: get() then returns and the frame may end.
  std::promise<Result<void>> started;
  auto ready = started.get_future();
  watcher->thread_ = std::thread([raw = watcher.get(), &started] { raw->run(started); });
  if (auto outcome = ready.get(); !outcome) {
    watcher->thread_.join();
    return fail(std::move(outcome).error());
  }
  return watcher;
}

void WinTriggerPauseWatcher::run(std::promise<Result<void>>& started) {
  core::runtime::name_current_thread("trigger-pause");
  MSG message;
  // Creates the thread's message queue before anyone posts to it.
  PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
  // Written before set_value, so whoever gets the watcher from start() sees the id.
  thread_id_ = GetCurrentThreadId();
  t_watcher = this;
  HWINEVENTHOOK hook = SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, nullptr,
                                       on_foreground_event, 0, 0, WINEVENT_OUTOFCONTEXT);
  const UINT_PTR timer = SetTimer(nullptr, 0, kEvaluateEveryMilliseconds, nullptr);
  // Without the hook the timer still drives the evaluation, so only a missing timer is an error.
  // Its code is fetched before UnhookWinEvent can overwrite it.
  if (timer == 0) {
    const DWORD error = GetLastError();
    if (hook != nullptr) UnhookWinEvent(hook);
    started.set_value(fail(fmt::format("trigger pause timer: error {}", error)));
    return;
  }
  started.set_value({});
  state_.evaluate(*probe_);
  // WM_QUIT gives 0 and an error gives -1; both end the loop. Timer and recheck messages belong to
  // no window, so they are handled here and not dispatched.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.message == WM_TIMER || message.message == kRecheckMessage) {
      state_.evaluate(*probe_);
      continue;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  KillTimer(nullptr, timer);
  if (hook != nullptr) UnhookWinEvent(hook);
  t_watcher = nullptr;
}

void WinTriggerPauseWatcher::recheck() { PostThreadMessageW(thread_id_, kRecheckMessage, 0, 0); }

WinTriggerPauseWatcher::~WinTriggerPauseWatcher() {
  // The join guarantees that no evaluation uses state_ or probe_ once the watcher is gone. It also
  // means the watcher must not be destroyed on its own thread.
  PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
  if (thread_.joinable()) thread_.join();
}

}  // namespace sv::os::win
