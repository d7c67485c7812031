/*
 * Runs a low-level mouse hook and a foreground event hook on one thread, whose message loop must
 * keep running for Windows to call either. Each mouse event goes first to the trigger logic, which
 * may swallow it; only an event let through is then checked as a click outside. Results leave
 * through mouse_sink(), while mouse_hook() supplies the trigger button and the watch state afresh
 * for each event. Starting blocks until the thread reports its id or an error, and destruction
 * uses that id to end the loop.
 */
#include "os/win/mouse.h"

#include <atomic>
#include <future>

#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/runtime/thread_name.h"
#include "os/trigger_pause.h"
#include "os/win/keyboard.h"
#include "os/win/os_error.h"
#include "os/win/system.h"

namespace sv::os::win {
namespace {

constexpr UINT kReinstallMs = 2000;

// The hook thread's id while its loop runs.
std::atomic<DWORD> g_thread_id{0};
// The pending press of the running hook thread.
thread_local PendingPress g_pending;

// Both side buttons share the same messages, so the high word of mouseData tells them apart. Left,
// right and move messages give None.
MouseButton button_of(WPARAM message, const MSLLHOOKSTRUCT& event) {
  switch (message) {
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
      return MouseButton::Middle;
    case WM_XBUTTONDOWN:
    case WM_XBUTTONUP:
      switch (HIWORD(event.mouseData)) {
        case XBUTTON1:
          return MouseButton::Back;
        case XBUTTON2:
          return MouseButton::Forward;
        default:
          return MouseButton::None;
      }
    default:
      return MouseButton::None;
  }
}

// A null or no longer valid window counts as foreign, since the process lookup then returns 0.
bool own_process(HWND window) {
  DWORD process = 0;
  if (window == nullptr || ::GetWindowThreadProcessId(window, &process) == 0) return false;
  return process == ::GetCurrentProcessId();
}

// WindowFromPoint may return a child control; callers need the top-level window, whose extended
// style they read.
HWND root_under(POINT point) {
  const HWND window = ::WindowFromPoint(point);
  return window == nullptr ? nullptr : ::GetAncestor(window, GA_ROOT);
}

// Sends only the press, because the user's own release is still to come and ends the drag. The
// marker makes trigger_part let this press through instead of swallowing it again.
void replay_middle_press() {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = MOUSEEVENTF_MIDDLEDOWN;
  input.mi.dwExtraInfo = kSelfInputMarker;
  if (::SendInput(1, &input, sizeof(INPUT)) != 1) {
    core::log::warn(core::log::target::kOsWinMouse,
                    "the middle button press could not be replayed");
  }
}

// The trigger part; true when the event is swallowed.
bool trigger_part(WPARAM message, const MSLLHOOKSTRUCT& event) {
  const MouseButton trigger = mouse_hook().trigger();
  if (trigger == MouseButton::None || event.dwExtraInfo == kSelfInputMarker) return false;
  const MouseButton button = button_of(message, event);
  switch (message) {
    case WM_MBUTTONDOWN:
    case WM_XBUTTONDOWN: {
      if (button != trigger) return false;
      // The window lookup is made for the middle button only; for a side button, own is false.
      const bool own = button == MouseButton::Middle && own_process(root_under(event.pt));
      return g_pending.press(button, trigger, event.pt.x, event.pt.y, trigger_pause().paused(),
                             own);
    }
    case WM_MBUTTONUP:
    case WM_XBUTTONUP:
      // The trigger fires here and not on the press, because until the release a middle press may
      // still turn into a drag.
      if (g_pending.release(button) == PendingPress::Release::Trigger) {
        mouse_sink()({MouseHookEventKind::Trigger, 0, 0});
        return true;
      }
      return false;
    case WM_MOUSEMOVE:
      if (g_pending.move(event.pt.x, event.pt.y, ::GetSystemMetrics(SM_CXDRAG),
                         ::GetSystemMetrics(SM_CYDRAG))) {
        replay_middle_press();
      }
      // The move itself passes even when it caused a replay; only button events are swallowed.
      return false;
    default:
      return false;
  }
}

void outside_click_part(WPARAM message, const MSLLHOOKSTRUCT& event) {
  if (!mouse_hook().watching()) return;
  if (message != WM_LBUTTONDOWN && message != WM_RBUTTONDOWN && message != WM_MBUTTONDOWN) return;
  const HWND root = root_under(event.pt);
  if (own_process(root)) {
    const bool no_activate = (::GetWindowLongPtrW(root, GWL_EXSTYLE) & WS_EX_NOACTIVATE) != 0;
    // A non-activating window of this process can be clicked while another process keeps the
    // foreground; that is reported as PanelClick. Other clicks on own windows report nothing.
    if (no_activate && !own_process(::GetForegroundWindow())) {
      mouse_sink()({MouseHookEventKind::PanelClick, event.pt.x, event.pt.y});
    }
    return;
  }
  mouse_sink()({MouseHookEventKind::ClickOutside, event.pt.x, event.pt.y});
}

LRESULT CALLBACK mouse_hook_proc(int code, WPARAM message, LPARAM data) {
  if (code >= 0) {
    const auto& event = *reinterpret_cast<const MSLLHOOKSTRUCT*>(data);
    // A nonzero return swallows the event, so the hooks after this one and the application do not
    // get it.
    if (trigger_part(message, event)) return 1;
    outside_click_part(message, event);
  }
  return ::CallNextHookEx(nullptr, code, message, data);
}

void CALLBACK foreground_event_proc(HWINEVENTHOOK, DWORD, HWND, LONG, LONG, DWORD, DWORD) {
  if (!mouse_hook().watching()) return;
  // Asks for the current foreground window instead of using the event's, so an event that arrives
  // late is judged by the present state.
  const HWND foreground = ::GetForegroundWindow();
  if (foreground == nullptr) return;
  // The keyboard hook's target window may take the foreground without counting as a departure.
  if (reinterpret_cast<std::uintptr_t>(foreground) == keyboard_hook_target().load()) return;
  if (own_process(::GetAncestor(foreground, GA_ROOT))) return;
  mouse_sink()({MouseHookEventKind::ForegroundLeft, 0, 0});
}

void mouse_hook_thread_main(std::promise<Result<DWORD>>& report) {
  g_pending.reset();
  HMODULE module = ::GetModuleHandleW(nullptr);
  HHOOK hook = ::SetWindowsHookExW(WH_MOUSE_LL, mouse_hook_proc, module, 0);
  if (hook == nullptr) {
    report.set_value(fail(last_os_error("SetWindowsHookExW(WH_MOUSE_LL)")));
    return;
  }
  // The peek creates the thread's message queue before its id is published, so a WM_QUIT posted to
  // that id has somewhere to go.
  MSG msg;
  ::PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
  const HWINEVENTHOOK foreground =
      ::SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, nullptr,
                        foreground_event_proc, 0, 0, WINEVENT_OUTOFCONTEXT);
  if (foreground == nullptr) {
    ::UnhookWindowsHookEx(hook);
    report.set_value(fail("the foreground event hook could not be installed"));
    return;
  }
  const DWORD self = ::GetCurrentThreadId();
  g_thread_id = self;
  report.set_value(self);
  // With no window, the timer's WM_TIMER lands in this thread's queue and is handled in the loop
  // below.
  const UINT_PTR timer = ::SetTimer(nullptr, 0, kReinstallMs, nullptr);
  for (;;) {
    const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
    // 0 means WM_QUIT and -1 an error; both lead to the cleanup.
    if (got == 0 || got == -1) break;
    if (msg.message == WM_TIMER) {
      // Windows may have dropped the hook: a fresh one replaces it, and the
      // old one stays when none can be had.
      if (HHOOK fresh = ::SetWindowsHookExW(WH_MOUSE_LL, mouse_hook_proc, module, 0)) {
        ::UnhookWindowsHookEx(hook);
        hook = fresh;
      }
    }
  }
  // Clears the id only if it is still this thread's, so one stored since by a newer thread
  // survives.
  DWORD expected = self;
  g_thread_id.compare_exchange_strong(expected, 0);
  ::KillTimer(nullptr, timer);
  ::UnhookWinEvent(foreground);
  ::UnhookWindowsHookEx(hook);
}

}  // namespace

Result<std::unique_ptr<Win32MouseHook>> Win32MouseHook::start() {
  auto report = std::make_shared<std::promise<Result<DWORD>>>();
  auto reported = report->get_future();
  std::unique_ptr<Win32MouseHook> hook(new Win32MouseHook());
  hook->thread_ = std::thread([report] {
    core::runtime::name_current_thread("mouse-hook");
    mouse_hook_thread_main(*report);
    // A thread that ends without a report ends the wait.
    try {
      // After a normal run the promise already holds a value, so this throws and the exception is
      // dropped.
      report->set_value(fail("the mouse hook thread stopped while starting"));
    } catch (const std::future_error&) {
    }
  });
  Result<DWORD> started = reported.get();
  if (!started) {
    // The failed thread ends by itself, so no WM_QUIT is needed before the join.
    hook->thread_.join();
    return fail(std::move(started).error());
  }
  hook->thread_id_ = *started;
  return hook;
}

Win32MouseHook::~Win32MouseHook() {
  if (thread_id_ != 0) ::PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
  if (thread_.joinable()) thread_.join();
}

}  // namespace sv::os::win
