/*
 * Gathers console events and window messages into one signal number and one event that a loop can
 * wait on. The callbacks run on other threads and reach both through g_state: deliver() stores the
 * number and sets the event, take() clears them. One set can be active at a time; start() builds
 * it, and the destructor of the object that holds the event takes it down.
 */
#include <windows.h>

#include <fmt/format.h>

#include <atomic>
#include <csignal>
#include <future>
#include <thread>
#include <utility>

#include "app/health/quit_signals.h"
#include "core/runtime/thread_name.h"
#include "os/win/system.h"

namespace sv::app::health {
namespace {

constexpr wchar_t kWindowClass[] = L"SkelvoranQuitSignals";
// Ends the window's thread.
constexpr UINT kStopMessage = WM_APP + 0x51;

// The process's one set of quit signals: the console handler and the window
// procedure carry no context.
struct QuitState {
  // Null while nothing is watched; start() uses this to refuse a second set.
  HANDLE event = nullptr;
  // The signal number not yet taken, or 0 for none.
  std::atomic<int> waiting{0};
  HWND window = nullptr;
  std::thread thread;
};
QuitState g_state;

void deliver(int signal_number) {
  // The first signal wins until it is taken: with SIGINT waiting, a later SIGTERM leaves it in
  // place. The number is stored before the event is set, so a woken loop finds it.
  int expected = 0;
  g_state.waiting.compare_exchange_strong(expected, signal_number);
  SetEvent(g_state.event);
}

BOOL WINAPI on_console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      deliver(SIGINT);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      deliver(SIGTERM);
      return TRUE;
    default:
      return FALSE;
  }
}

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_CLOSE:
      deliver(SIGTERM);
      return 0;
    case WM_QUERYENDSESSION:
      deliver(SIGTERM);
      return TRUE;
    case WM_ENDSESSION:
      // A FALSE here means that the session is not ending after all.
      if (w != FALSE) deliver(SIGTERM);
      return 0;
    default:
      return DefWindowProcW(window, message, w, l);
  }
}

// A hidden top-level window (a message-only window would not be among the
// windows that the system and "taskkill" send WM_CLOSE to) and its loop.
void run_window(std::promise<Result<HWND>>& started) {
  core::runtime::name_current_thread("quit-signals");
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = window_proc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = kWindowClass;
  // The class stays registered after a set has ended, so a later start() fails here but can still
  // create its window from it.
  RegisterClassExW(&window_class);
  HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, kWindowClass, L"Skelvoran", WS_POPUP, 0, 0, 0, 0,
                                nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (window == nullptr) {
    started.set_value(fail(fmt::format("the quit window: error {}", GetLastError())));
    return;
  }
  // The last use of `started`, which lives on the stack of start() and may be gone once the value
  // is there.
  started.set_value(window);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.message == kStopMessage) break;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // Only the thread that created a window can destroy it, which is why the destructor posts
  // kStopMessage instead.
  DestroyWindow(window);
}

}  // namespace

Result<QuitSignals> QuitSignals::start() {
  if (g_state.event != nullptr) return fail("quit signals are already watched");
  // Manual reset (the TRUE): the event stays set until take() resets it, however many waits it has
  // ended.
  g_state.event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (g_state.event == nullptr) {
    return fail(fmt::format("quit signals cannot be watched: error {}", GetLastError()));
  }
  SetConsoleCtrlHandler(on_console_event, TRUE);
  std::promise<Result<HWND>> started;
  auto window = started.get_future();
  g_state.thread = std::thread([&started] { run_window(started); });
  auto created = window.get();
  if (!created) {
    g_state.thread.join();
    SetConsoleCtrlHandler(on_console_event, FALSE);
    CloseHandle(std::exchange(g_state.event, nullptr));
    return fail(std::move(created).error().context("quit signals cannot be watched"));
  }
  g_state.window = *created;
  return QuitSignals(g_state.event);
}

QuitSignals::QuitSignals(QuitSignals&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

QuitSignals::~QuitSignals() {
  if (handle_ == nullptr) return;
  // The handler and the window go before the event, because both deliver into it.
  SetConsoleCtrlHandler(on_console_event, FALSE);
  PostMessageW(g_state.window, kStopMessage, 0, 0);
  if (g_state.thread.joinable()) g_state.thread.join();
  CloseHandle(std::exchange(g_state.event, nullptr));
}

std::optional<int> QuitSignals::take() const {
  // Reset first: a signal that comes in between sets the event again.
  ResetEvent(handle_);
  const int signal_number = g_state.waiting.exchange(0);
  // The event can be set with no number left, when the previous take() already took a signal that
  // arrived just after its reset.
  if (signal_number == 0) return std::nullopt;
  return signal_number;
}

}  // namespace sv::app::health
