#include "os/win/keyboard.h"

#include <array>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/runtime/thread_name.h"
#include "os/mouse.h"
#include "os/trigger_pause.h"
#include "os/win/drag_out.h"
#include "os/win/system.h"
#include "os/win/text.h"

namespace sv::os::win {
namespace {

constexpr std::string_view kWinVTarget = "skelvoran_os::win::win_v";
constexpr UINT kReinstallMs = 2000;
constexpr std::uint16_t kMaskKey = 0xE8;  // unassigned: masks a modifier's release
namespace mod = core::settings::modifier;

std::uint16_t table_vk(Key key) {
  const auto n = static_cast<std::uint16_t>(key);
  const auto from = [n](Key first, std::uint16_t base) {
    return static_cast<std::uint16_t>(base + n - static_cast<std::uint16_t>(first));
  };
  if (key >= Key::A && key <= Key::Z) return from(Key::A, 0x41);
  if (key >= Key::Digit0 && key <= Key::Digit9) return from(Key::Digit0, 0x30);
  if (key >= Key::F1 && key <= Key::F24) return from(Key::F1, 0x70);
  if (key >= Key::Numpad0 && key <= Key::Numpad9) return from(Key::Numpad0, 0x60);
  switch (key) {
    case Key::Left:
      return 0x25;
    case Key::Up:
      return 0x26;
    case Key::Right:
      return 0x27;
    case Key::Down:
      return 0x28;
    case Key::Enter:
      return 0x0D;
    case Key::Escape:
      return 0x1B;
    case Key::Tab:
      return 0x09;
    case Key::Space:
      return 0x20;
    case Key::Backspace:
      return 0x08;
    case Key::Delete:
      return 0x2E;
    case Key::Comma:
      return 0xBC;
    case Key::Period:
      return 0xBE;
    case Key::Slash:
      return 0xBF;
    case Key::Semicolon:
      return 0xBA;
    case Key::Quote:
      return 0xDE;
    case Key::BracketLeft:
      return 0xDB;
    case Key::BracketRight:
      return 0xDD;
    case Key::Minus:
      return 0xBD;
    case Key::Equal:
      return 0xBB;
    case Key::Backquote:
      return 0xC0;
    case Key::Backslash:
      return 0xDC;
    case Key::Pause:
      return 0x13;
    case Key::CapsLock:
      return 0x14;
    case Key::End:
      return 0x23;
    case Key::Home:
      return 0x24;
    case Key::Insert:
      return 0x2D;
    case Key::PageDown:
      return 0x22;
    case Key::PageUp:
      return 0x21;
    case Key::PrintScreen:
      return 0x2C;
    case Key::ScrollLock:
      return 0x91;
    case Key::NumLock:
      return 0x90;
    case Key::NumpadAdd:
      return 0x6B;
    case Key::NumpadDecimal:
      return 0x6E;
    case Key::NumpadDivide:
      return 0x6F;
    case Key::NumpadMultiply:
      return 0x6A;
    case Key::NumpadSubtract:
      return 0x6D;
    // The numpad's own "=" key (VK_OEM_NEC_EQUAL), not the E key.
    case Key::NumpadEqual:
      return 0x92;
    case Key::AudioVolumeDown:
      return 0xAE;
    case Key::AudioVolumeUp:
      return 0xAF;
    case Key::AudioVolumeMute:
      return 0xAD;
    case Key::MediaPlay:
      return 0xFA;
    case Key::MediaPlayPause:
      return 0xB3;
    case Key::MediaStop:
      return 0xB2;
    case Key::MediaTrackNext:
      return 0xB0;
    case Key::MediaTrackPrevious:
      return 0xB1;
    default:
      return 0;
  }
}

std::uint16_t modifier_vk(std::uint8_t bit) {
  switch (bit) {
    case mod::kControl:
      return VK_CONTROL;
    case mod::kShift:
      return VK_SHIFT;
    case mod::kAlt:
      return VK_MENU;
    default:
      return VK_LWIN;
  }
}

bool held(int vk) { return (::GetAsyncKeyState(vk) & 0x8000) != 0; }

bool is_press(WPARAM message) { return message == WM_KEYDOWN || message == WM_SYSKEYDOWN; }
bool is_release(WPARAM message) { return message == WM_KEYUP || message == WM_SYSKEYUP; }

// Typed input, or the self-test's marked input while it is accepted.
bool counts_as_typed(const KBDLLHOOKSTRUCT& event) {
  if ((event.flags & LLKHF_INJECTED) == 0) return true;
  return trigger_flags().accept_probe_events && event.dwExtraInfo == kProbeMarker;
}

std::optional<ModifierKey> modifier_key(DWORD vk) {
  switch (vk) {
    case VK_LCONTROL:
      return ModifierKey{TapModifier::Control, TapSide::Left};
    case VK_RCONTROL:
      return ModifierKey{TapModifier::Control, TapSide::Right};
    case VK_LSHIFT:
      return ModifierKey{TapModifier::Shift, TapSide::Left};
    case VK_RSHIFT:
      return ModifierKey{TapModifier::Shift, TapSide::Right};
    case VK_LMENU:
      return ModifierKey{TapModifier::Alt, TapSide::Left};
    case VK_RMENU:
      return ModifierKey{TapModifier::Alt, TapSide::Right};
    default:
      return std::nullopt;
  }
}

void double_tap_observe(WPARAM message, const KBDLLHOOKSTRUCT& event) {
  if (!counts_as_typed(event)) return;
  // The left Ctrl that AltGr sends along.
  if (event.vkCode == VK_LCONTROL && event.scanCode == 0x21D) return;
  if (!is_press(message) && !is_release(message)) return;
  const bool blocked = trigger_flags().double_tap_suspended || trigger_pause().paused();
  if (double_tap_detector().observe(modifier_key(event.vkCode), is_press(message), monotonic_ms(),
                                    blocked) &&
      !trigger_pause().paused() && !trigger_flags().double_tap_suspended) {
    double_tap_sink()();
  }
}

std::size_t send_inputs(std::vector<INPUT>& inputs) {
  return ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

INPUT key_input(std::uint16_t vk, bool press, ULONG_PTR extra = 0) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = vk;
  input.ki.dwFlags = press ? 0 : KEYEVENTF_KEYUP;
  input.ki.dwExtraInfo = extra;
  return input;
}

// A thread that runs a low-level keyboard hook and pumps its messages. It
// installs the hook anew at each timer tick; `keep_running` decides whether
// a quit message ends it. `hooked`, when given, tells while the thread holds
// its hook.
struct HookThread {
  HOOKPROC proc = nullptr;
  const char* name = "";
  std::function<bool()> keep_running = [] { return false; };
  std::shared_ptr<std::atomic<bool>> hooked;
};

// The body of a hook thread: installs the hook and reports the thread's id
// or the installation's error, then handles the hook's keys (Windows calls
// the hook on this thread's messages, so a key is handled to its end before
// a quit message is read) until a quit ends it, and removes the hook.
void run_hook_thread(const HookThread& spec, std::promise<Result<DWORD>>& report) {
  core::runtime::name_current_thread(spec.name);
  const auto set_hooked = [&spec](bool on) {
    if (spec.hooked) *spec.hooked = on;
  };
  HMODULE module = ::GetModuleHandleW(nullptr);
  HHOOK hook = ::SetWindowsHookExW(WH_KEYBOARD_LL, spec.proc, module, 0);
  if (hook == nullptr) {
    report.set_value(fail(fmt::format("the keyboard hook could not be installed: {}",
                                      windows_error_text(::GetLastError()))));
    return;
  }
  MSG msg;
  ::PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
  const UINT_PTR timer = ::SetTimer(nullptr, 0, kReinstallMs, nullptr);
  set_hooked(true);
  report.set_value(::GetCurrentThreadId());
  for (;;) {
    const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
    if (got == -1) break;
    if (got == 0) {
      if (spec.keep_running()) continue;
      break;
    }
    if (msg.message == WM_TIMER) {
      // Windows may have dropped the hook: take it out and put it back.
      ::UnhookWindowsHookEx(hook);
      hook = ::SetWindowsHookExW(WH_KEYBOARD_LL, spec.proc, module, 0);
      if (hook == nullptr) {
        set_hooked(false);
        core::log::warn(core::log::target::kOsWinKeyboard,
                        "the keyboard hook could not be reinstalled: {}",
                        windows_error_text(::GetLastError()));
        break;
      }
    }
  }
  ::KillTimer(nullptr, timer);
  if (hook != nullptr) ::UnhookWindowsHookEx(hook);
  set_hooked(false);
}

// Starts a thread that ends itself (the panel key hook) and waits for its
// id or its installation error.
Result<DWORD> start_hook_thread(HookThread spec, std::string_view stopped_message) {
  auto report = std::make_shared<std::promise<Result<DWORD>>>();
  auto reported = report->get_future();
  std::thread([spec = std::move(spec), report] { run_hook_thread(spec, *report); }).detach();
  if (reported.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    return fail(std::string(stopped_message));
  }
  return reported.get();
}

// The trigger hook.

std::atomic<bool> g_v_swallowed{false};

LRESULT CALLBACK trigger_hook_proc(int code, WPARAM message, LPARAM data) {
  if (code < 0) return ::CallNextHookEx(nullptr, code, message, data);
  const auto& event = *reinterpret_cast<const KBDLLHOOKSTRUCT*>(data);
  double_tap_observe(message, event);
  if (trigger_flags().win_v_enabled && counts_as_typed(event) && event.vkCode == 'V') {
    if (is_press(message)) {
      if (g_v_swallowed) return 1;  // a repeat
      if ((held(VK_LWIN) || held(VK_RWIN)) && !held(VK_SHIFT) && !held(VK_CONTROL) &&
          !held(VK_MENU) && !trigger_pause().paused()) {
        g_v_swallowed = true;
        // Keeps the Start menu from opening when the Windows key goes up.
        std::vector<INPUT> mask{key_input(kMaskKey, true), key_input(kMaskKey, false)};
        if (const std::size_t sent = send_inputs(mask); sent < 2) {
          core::log::warn(kWinVTarget, "start menu suppress key sent {}/2", sent);
        }
        win_v_sink()();
        return 1;
      }
    } else if (is_release(message) && g_v_swallowed.exchange(false)) {
      return 1;
    }
  }
  return ::CallNextHookEx(nullptr, code, message, data);
}

// The panel key hook.

struct PanelHookState {
  std::mutex mutex;  // running, thread id, the windows
  bool running = false;
  DWORD thread_id = 0;
  HWND panel = nullptr;
  HWND target = nullptr;
  std::atomic<bool> wanted{false};
  std::atomic<bool> hook_keys_enabled{false};
  std::atomic<bool> active{false};
  std::atomic<bool> control_held{false};
  std::array<std::atomic<bool>, 256> swallowed{};
  std::atomic<std::uint64_t> marked_alt{0};
};

PanelHookState& panel_state() {
  static PanelHookState state;
  return state;
}

bool any_swallowed() {
  for (const auto& key : panel_state().swallowed) {
    if (key) return true;
  }
  return false;
}

void deactivate() {
  PanelHookState& state = panel_state();
  state.active = false;
  if (state.control_held.exchange(false)) key_sink()(HookControl{false});
}

bool foreground_is_own_window() {
  PanelHookState& state = panel_state();
  if (!state.wanted || !state.hook_keys_enabled || !state.active) return false;
  const HWND foreground = ::GetForegroundWindow();
  HWND panel;
  HWND target;
  {
    const std::lock_guard lock(state.mutex);
    panel = state.panel;
    target = state.target;
  }
  if (foreground == panel || foreground == target) return true;
  deactivate();
  return false;
}

// An Escape typed while a drag-out runs ends the drag, not the panel: the
// keyboard stays with the application in front, so the drag loop hears of
// it as a key posted to the drag's window, and the drop source from the
// drag state. False when no drag-out runs.
bool forward_escape_to_drag() {
  DragOutState& drag = drag_out_state();
  if (!drag.armed) return false;
  drag.escape_time = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::steady_clock::now().time_since_epoch())
                         .count();
  drag.escape_seen = true;
  if (const HWND window = drag.window) ::PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0x10001);
  return true;
}

LRESULT swallow(WPARAM message, const KBDLLHOOKSTRUCT& event) {
  double_tap_observe(message, event);
  return 1;
}

LRESULT CALLBACK panel_hook_proc(int code, WPARAM message, LPARAM data) {
  if (code < 0) return ::CallNextHookEx(nullptr, code, message, data);
  PanelHookState& state = panel_state();
  const auto& event = *reinterpret_cast<const KBDLLHOOKSTRUCT*>(data);
  if (event.dwExtraInfo == kSelfInputMarker) {
    ++state.marked_alt;
    return swallow(message, event);
  }
  const DWORD vk = event.vkCode & 0xff;
  if (is_press(message) && vk == VK_ESCAPE && forward_escape_to_drag()) {
    state.swallowed[vk] = true;
    return swallow(message, event);
  }
  const bool capture = state.hook_keys_enabled && foreground_is_own_window();
  if (is_release(message) && state.swallowed[vk]) {
    state.swallowed[vk] = false;
    const auto key = key_for_virtual_key(static_cast<std::uint16_t>(vk));
    if (key && hook_key_is_space(*key)) {
      key_sink()(HookKeyPress{KeyPhase::Up, held(VK_CONTROL), held(VK_SHIFT), *key});
    }
    if (!state.wanted && !any_swallowed())
      ::PostThreadMessageW(::GetCurrentThreadId(), WM_QUIT, 0, 0);
    return swallow(message, event);
  }
  if (is_press(message) && state.swallowed[vk] && !capture) return swallow(message, event);
  if (!capture || (!is_press(message) && !is_release(message))) {
    return ::CallNextHookEx(nullptr, code, message, data);
  }
  if (vk == VK_CONTROL || vk == VK_LCONTROL || vk == VK_RCONTROL) {
    const bool down = is_press(message);
    if (state.control_held.exchange(down) != down) key_sink()(HookControl{down});
    return ::CallNextHookEx(nullptr, code, message, data);
  }
  if (is_release(message)) return ::CallNextHookEx(nullptr, code, message, data);

  const bool control = held(VK_CONTROL);
  const bool shift = held(VK_SHIFT);
  const auto key = key_for_virtual_key(static_cast<std::uint16_t>(vk));
  const bool repeat = state.swallowed[vk];
  bool hook_key = false;
  if (key && repeat) {
    hook_key = true;
  } else if (key && !held(VK_MENU) && !held(VK_LWIN) && !held(VK_RWIN)) {
    const auto keys = hook_keys_current();
    hook_key = keys && is_hook_key(*keys, *key, control, shift);
  }
  if (!hook_key) return ::CallNextHookEx(nullptr, code, message, data);
  state.swallowed[vk] = true;
  if (hook_key_is_space(*key)) {
    if (!repeat) key_sink()(HookKeyPress{KeyPhase::Down, control, shift, *key});
  } else {
    key_sink()(HookKeyPress{repeat ? KeyPhase::Repeat : KeyPhase::Down, control, shift, *key});
  }
  return swallow(message, event);
}

}  // namespace

std::optional<std::uint16_t> virtual_key(Key key) {
  const std::uint16_t vk = table_vk(key);
  if (vk == 0) return std::nullopt;
  return vk;
}

std::optional<Key> key_for_virtual_key(std::uint16_t vk) {
  for (const Key key : core::settings::all_keys()) {
    if (table_vk(key) == vk) return key;
  }
  return std::nullopt;
}

bool keyboard_hook_running() {
  PanelHookState& state = panel_state();
  const std::lock_guard lock(state.mutex);
  return state.running;
}

bool send_marked_alt_tap() {
  constexpr auto kWait = std::chrono::milliseconds(50);
  // Without the hook to swallow it the tap would reach the window in front,
  // whose menu an Alt opens.
  if (!keyboard_hook_running()) return false;
  PanelHookState& state = panel_state();
  const std::uint64_t before = state.marked_alt;
  std::vector<INPUT> tap{key_input(VK_LMENU, true, kSelfInputMarker),
                         key_input(VK_LMENU, false, kSelfInputMarker)};
  const std::size_t sent = send_inputs(tap);
  if (sent == tap.size()) {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (state.marked_alt < before + 2) {
      if (std::chrono::steady_clock::now() >= deadline) break;
      ::Sleep(1);
    }
    if (state.marked_alt >= before + 2) return true;
  }
  core::log::warn(core::log::target::kOsWinKeyboard,
                  "the marked Alt was not confirmed by the keyboard hook (sent {})", sent);
  return false;
}

Result<void> keyboard_hook_start(HWND panel, HWND target) {
  PanelHookState& state = panel_state();
  const std::lock_guard lock(state.mutex);
  state.panel = panel;
  state.target = target;
  // A capture for the panel itself (asked for while it edits) keeps the
  // window the panel gives the foreground back to.
  if (target != panel) keyboard_hook_target() = reinterpret_cast<std::uintptr_t>(target);
  state.active = true;
  state.wanted = true;
  state.hook_keys_enabled = true;
  state.control_held = false;
  if (state.running) return {};
  // The thread decides to end under the lock that a start takes, so that a
  // start right after a stop either keeps the thread or finds it gone.
  auto started = start_hook_thread({.proc = panel_hook_proc,
                                    .name = "keyboard-hook",
                                    .keep_running =
                                        [] {
                                          PanelHookState& hook = panel_state();
                                          const std::lock_guard inner(hook.mutex);
                                          if (hook.wanted) return true;
                                          hook.running = false;
                                          return false;
                                        }},
                                   "the keyboard hook thread stopped while starting");
  if (!started) {
    state.wanted = false;
    state.hook_keys_enabled = false;
    state.active = false;
    return fail(started.error());
  }
  state.running = true;
  state.thread_id = *started;
  return {};
}

void keyboard_hook_stop() {
  PanelHookState& state = panel_state();
  state.wanted = false;
  state.hook_keys_enabled = false;
  deactivate();
  const std::lock_guard lock(state.mutex);
  // With keys still down the thread ends itself after their releases.
  if (state.running && !any_swallowed()) ::PostThreadMessageW(state.thread_id, WM_QUIT, 0, 0);
}

void keyboard_hook_release_keys() {
  panel_state().hook_keys_enabled = false;
  deactivate();
}

Result<std::unique_ptr<TriggerHook>> TriggerHook::start() {
  // Releases that came while no trigger hook ran went unseen.
  double_tap_detector().forget_keys();
  g_v_swallowed = false;
  std::unique_ptr<TriggerHook> hook(new TriggerHook());
  auto report = std::make_shared<std::promise<Result<DWORD>>>();
  auto reported = report->get_future();
  try {
    hook->thread_ = std::thread([report, spec = HookThread{.proc = trigger_hook_proc,
                                                           .name = "keyboard-trigger-hook",
                                                           .hooked = hook->hooked_}] {
      run_hook_thread(spec, *report);
      // A thread that ends without a report ends the wait.
      try {
        report->set_value(fail("the keyboard trigger hook stopped while starting"));
      } catch (const std::future_error&) {
      }
    });
  } catch (const std::system_error& error) {
    return fail(fmt::format("the keyboard trigger hook thread could not start: {}", error.what()));
  }
  // The thread reports before it pumps a message, or ends after its error.
  Result<DWORD> started = reported.get();
  if (!started) {
    hook->thread_.join();
    return fail(std::move(started).error());
  }
  hook->thread_id_ = *started;
  return hook;
}

TriggerHook::~TriggerHook() {
  // A queue that is full for the moment takes the quit a little later; a
  // thread that already ended (its hook could not be reinstalled) has none,
  // and its id is not given to another thread before the join.
  if (thread_id_ != 0) {
    while (::PostThreadMessageW(thread_id_, WM_QUIT, 0, 0) == 0 &&
           ::GetLastError() == ERROR_NOT_ENOUGH_QUOTA) {
      ::Sleep(1);
    }
  }
  if (thread_.joinable()) thread_.join();
  // Its hook is out: a V it swallowed has its release pass.
  g_v_swallowed = false;
}

bool TriggerHook::running() const { return *hooked_; }

Keyboard::~Keyboard() { hook_stop(); }

Result<void> Keyboard::hook_start(std::uint64_t panel, std::uint64_t target) {
  return keyboard_hook_start(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(panel)),
                             reinterpret_cast<HWND>(static_cast<std::uintptr_t>(target)));
}

void Keyboard::hook_stop() { keyboard_hook_stop(); }

void Keyboard::hook_release_keys() { keyboard_hook_release_keys(); }

Result<void> Keyboard::send_key_sequence(std::span<const KeyStep> steps) {
  std::vector<INPUT> inputs;
  for (const KeyStep& step : steps) {
    const std::uint16_t vk = step.key ? table_vk(*step.key) : modifier_vk(step.modifier);
    inputs.push_back(key_input(vk, step.press));
  }
  const std::size_t sent = send_inputs(inputs);
  if (sent < inputs.size()) {
    const DWORD code = ::GetLastError();
    Error error(fmt::format("SendInput injected {}/{} events: {}", sent, inputs.size(),
                            windows_error_text(code)));
    // UIPI: the window in front runs at a higher integrity level.
    if (code == ERROR_ACCESS_DENIED)
      return fail(std::move(error).context(std::string(kInputBlocked)));
    return fail(std::move(error));
  }
  return {};
}

bool Keyboard::any_key_down(std::span<const KeyStep> keys) {
  for (const KeyStep& key : keys) {
    if (held(key.key ? table_vk(*key.key) : modifier_vk(key.modifier))) return true;
  }
  return false;
}

}  // namespace sv::os::win
