/*
 * Owns a message-only window on a thread of its own and turns global hotkeys into queued events.
 * Registrations travel to that thread as sent messages, because Windows ties a hotkey to the
 * thread that owns the window; WM_HOTKEY arrives there and goes into a queue under mutex_.
 * Consumers block in next() until an event or close() wakes them. The destructor closes the queue,
 * ends the message loop and joins the thread.
 */
#include "os/win/hotkeys.h"

#include <future>

#include <fmt/format.h>

#include "core/log/log.h"
#include "os/win/keyboard.h"
#include "os/win/text.h"

namespace sv::os::win {
namespace {

constexpr UINT kRegisterMessage = WM_APP + 1;
constexpr UINT kUnregisterMessage = WM_APP + 2;
constexpr wchar_t kWindowClass[] = L"SkelvoranHotkeyWindow";

// A registration carried to the window's thread.
struct Request {
  UINT modifiers;
  UINT vk;
  int id;
  DWORD error = 0;
};

}  // namespace

UINT hotkey_modifier_flags(const KeyChord& hotkey) {
  // MOD_NOREPEAT is set for every chord, so holding the keys down gives one event; Control+Shift
  // comes to MOD_NOREPEAT | MOD_CONTROL | MOD_SHIFT.
  UINT flags = MOD_NOREPEAT;
  if (hotkey.alt()) flags |= MOD_ALT;
  if (hotkey.control()) flags |= MOD_CONTROL;
  if (hotkey.shift()) flags |= MOD_SHIFT;
  if (hotkey.super()) flags |= MOD_WIN;
  return flags;
}

LRESULT CALLBACK Win32HotkeyService::window_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
  // Null for messages that arrive while the window is being created, before open() has stored the
  // pointer.
  auto* service = reinterpret_cast<Win32HotkeyService*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case kRegisterMessage: {
      auto* request = reinterpret_cast<Request*>(l);
      if (!::RegisterHotKey(window, request->id, request->modifiers, request->vk)) {
        request->error = ::GetLastError();
      }
      return 0;
    }
    case kUnregisterMessage: {
      auto* request = reinterpret_cast<Request*>(l);
      if (!::UnregisterHotKey(window, request->id)) request->error = ::GetLastError();
      return 0;
    }
    case WM_HOTKEY:
      // For WM_HOTKEY, w carries the id given at registration.
      if (service != nullptr) service->push({static_cast<std::uint32_t>(w), true});
      return 0;
    default:
      return ::DefWindowProcW(window, message, w, l);
  }
}

Result<std::unique_ptr<Win32HotkeyService>> Win32HotkeyService::open() {
  std::unique_ptr<Win32HotkeyService> service(new Win32HotkeyService());
  std::promise<Result<HWND>> created;
  auto window = created.get_future();
  service->thread_ = std::thread([raw = service.get(), &created] {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = window_proc;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.lpszClassName = kWindowClass;
    ::RegisterClassW(&window_class);  // already registered by an earlier service: fine
    HWND hwnd = ::CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  window_class.hInstance, nullptr);
    if (hwnd == nullptr) {
      created.set_value(fail(fmt::format("the hotkey window could not be created: {}",
                                         windows_error_text(::GetLastError()))));
      return;
    }
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(raw));
    // Reported after the pointer is stored, so no hotkey can be registered before its events can
    // reach the service.
    created.set_value(hwnd);
    // The loop runs until WM_QUIT; the window is then destroyed here because only its creating
    // thread may do that.
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) ::DispatchMessageW(&msg);
    ::DestroyWindow(hwnd);
  });
  // Waits until the thread reports the window or its failure.
  SV_TRY(service->window_, window.get());
  return service;
}

Win32HotkeyService::~Win32HotkeyService() {
  close();
  if (thread_.joinable()) {
    ::PostMessageW(window_, WM_QUIT, 0, 0);
    thread_.join();
  }
}

Result<void> Win32HotkeyService::register_hotkey(const KeyChord& hotkey, std::uint32_t id) {
  const auto vk = virtual_key(hotkey.key);
  if (!vk) return fail("failed to register: the key has no virtual key");
  // May live on this stack: SendMessageW returns only after window_proc has handled it.
  Request request{hotkey_modifier_flags(hotkey), *vk, static_cast<int>(id)};
  ::SendMessageW(window_, kRegisterMessage, 0, reinterpret_cast<LPARAM>(&request));
  if (request.error == ERROR_HOTKEY_ALREADY_REGISTERED) return fail(std::string(kHotkeyInUse));
  if (request.error != 0) return fail(windows_error_text(request.error));
  return {};
}

Result<void> Win32HotkeyService::unregister_hotkey(const KeyChord&, std::uint32_t id) {
  Request request{0, 0, static_cast<int>(id)};
  ::SendMessageW(window_, kUnregisterMessage, 0, reinterpret_cast<LPARAM>(&request));
  if (request.error != 0) {
    return fail("failed to unregister: " + windows_error_text(request.error));
  }
  return {};
}

void Win32HotkeyService::push(HotkeyEvent event) {
  {
    const std::lock_guard lock(mutex_);
    events_.push_back(event);
  }
  ready_.notify_one();
}

std::optional<HotkeyEvent> Win32HotkeyService::next() {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [this] { return closed_ || !events_.empty(); });
  // Closing wins over waiting events: whatever is still queued is not delivered.
  if (closed_) return std::nullopt;
  const HotkeyEvent event = events_.front();
  events_.pop_front();
  return event;
}

void Win32HotkeyService::close() {
  {
    const std::lock_guard lock(mutex_);
    closed_ = true;
  }
  // All waiters have to leave, while a pushed event needs just one.
  ready_.notify_all();
}

void Win32HotkeyService::mask_modifier_release() {
  const auto held = [](int vk) { return (::GetAsyncKeyState(vk) & 0x8000) != 0; };
  // Releasing Alt or a Windows key with no other key in between can open a menu, so only these
  // call for masking.
  if (!held(VK_MENU) && !held(VK_LWIN) && !held(VK_RWIN)) return;
  INPUT inputs[2]{};
  inputs[0].type = inputs[1].type = INPUT_KEYBOARD;
  // Both entries name the same key, pressed and let go in one call, so it does not stay down.
  inputs[0].ki.wVk = inputs[1].ki.wVk = 0xE8;
  inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
  if (::SendInput(2, inputs, sizeof(INPUT)) < 2) {
    core::log::warn(kHotkeyTarget,
                    "modifier release could not be masked: SendInput injected "
                    "fewer than 2 events: {}",
                    windows_error_text(::GetLastError()));
  }
}

}  // namespace sv::os::win
