/*
 * Normally keeps one running process per identifier and passes later launches on to it.
 * single_instance_acquire creates the named mutex first: its creator opens a hidden window, while
 * a later launch searches for that window, checks the user behind it and sends its working
 * directory and arguments there. The window procedure decodes the message and calls the handler on
 * the thread that created the window, so that thread must keep fetching messages. A SingleInstance
 * then owns mutex, handler and window together, and taking them down in the right order depends on
 * it.
 */
#include "os/single_instance.h"

#include <shellapi.h>

#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/log/log.h"
#include "core/log/targets.h"
#include "os/process.h"
#include "os/win/text.h"

namespace sv::os {

namespace {

using win::is_valid_utf16;
using win::to_utf8;
using win::to_wide;
using win::windows_error_text;

// With a pause of 50 ms between tries, two seconds allow about 40 searches before the holder is
// passed over.
constexpr auto kWindowSearchTime = std::chrono::seconds(2);
constexpr auto kWindowSearchInterval = std::chrono::milliseconds(50);
constexpr UINT kSendTimeoutMs = 5000;
// These styles keep the window from taking activation and out of the taskbar and the Alt+Tab list.
constexpr DWORD kWindowExStyle =
    WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT;

// Must be called straight after the failing call, before another system call can replace the
// thread's last error.
Error last_error(std::string_view what) {
  return Error(fmt::format("{}: {}", what, windows_error_text(::GetLastError())));
}

// The user SID of a process token, as bytes that compare equal for one user.
Result<std::vector<BYTE>> token_user(HANDLE process) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(process, TOKEN_QUERY, &token)) {
    return fail(last_error("the process token could not be opened"));
  }
  // The first call has no buffer and is expected to fail; it only reports the size needed. If size
  // stays 0, the second call is skipped and the read counts as failed.
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  const bool read =
      size != 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
  // Saved before CloseHandle, which could replace it.
  const DWORD read_error = ::GetLastError();
  ::CloseHandle(token);
  if (!read) {
    return fail(
        fmt::format("the token user could not be read: {}", windows_error_text(read_error)));
  }
  // The SID lies inside buffer, so its bytes are copied out before the buffer goes. SIDs vary in
  // length: one with five sub-authorities takes 8 + 5 * 4 = 28 bytes.
  const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
  const auto* sid_bytes = static_cast<const BYTE*>(sid);
  return std::vector<BYTE>(sid_bytes, sid_bytes + ::GetLengthSid(sid));
}

// The window's process runs as the user of this process.
Result<void> check_same_user(HWND window) {
  DWORD process_id = 0;
  if (::GetWindowThreadProcessId(window, &process_id) == 0) {
    return fail(last_error("the running instance's window has no process"));
  }
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
  if (process == nullptr) {
    return fail(last_error("the running instance's process could not be checked"));
  }
  // The result is only examined after the handle is closed, so the early return of SV_TRY cannot
  // leak it.
  auto peer = token_user(process);
  ::CloseHandle(process);
  SV_TRY(peer);
  SV_TRY(auto own, token_user(::GetCurrentProcess()));
  if (*peer != own) return fail("the running instance belongs to another user");
  return {};
}

// Reads a forwarding message; nothing when it is not one this window takes.
std::optional<ForwardedCommand> read_forwarding_message(const COPYDATASTRUCT* data) {
  if (data == nullptr || data->dwData != kForwardingMessageTag || data->lpData == nullptr) {
    return std::nullopt;
  }
  // The extra byte is the closing NUL: a payload of exactly kMaxForwardingPayload bytes still
  // passes with its NUL.
  if (data->cbData > kMaxForwardingPayload + 1) {
    core::log::warn(core::log::target::kOsWinSingleInstance,
                    "a forwarded command line of {} bytes was refused", data->cbData);
    return std::nullopt;
  }
  std::string_view payload(static_cast<const char*>(data->lpData), data->cbData);
  // Cuts at the first NUL and ignores what follows, so "0:,1:x,", a NUL and "junk" leave
  // "0:,1:x,". Without a NUL, find gives npos and the whole payload is kept.
  payload = payload.substr(0, payload.find('\0'));
  auto command = decode_forwarding_payload(payload);
  if (!command) {
    core::log::warn(core::log::target::kOsWinSingleInstance,
                    "a forwarded command line was refused: {}", command.error().full());
    return std::nullopt;
  }
  return std::move(*command);
}

// The window points at its handler, which the SingleInstance owns, from
// WM_NCCREATE to WM_NCDESTROY. A forwarding message is answered TRUE when the handler took
// the command and FALSE when it was refused, so the sender can tell.
LRESULT CALLBACK instance_window_procedure(HWND window, UINT message, WPARAM wparam,
                                           LPARAM lparam) {
  switch (message) {
    case WM_NCCREATE: {
      // lpCreateParams is the handler's address, given as the last argument of CreateWindowExW.
      // The message still goes on to DefWindowProcW, because a FALSE answer here would stop the
      // creation.
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      ::SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      break;
    }
    case WM_NCDESTROY:
      ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      break;
    case WM_COPYDATA: {
      auto* handler =
          reinterpret_cast<ForwardedCommandHandler*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
      auto command = read_forwarding_message(reinterpret_cast<const COPYDATASTRUCT*>(lparam));
      // The sender stays blocked until this returns, so the handler has to finish within
      // kSendTimeoutMs for the later launch to count as handed over.
      if (handler == nullptr || !command) return FALSE;
      (*handler)(std::move(*command));
      return TRUE;
    }
    default:
      break;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

// A moved-from object has a null handle and does nothing, so the mutex is released once. The
// release is needed as well as the close: closing a handle does not give up ownership.
SingleInstanceMutex::~SingleInstanceMutex() {
  if (handle_ == nullptr) return;
  if (owned_) ::ReleaseMutex(handle_);
  ::CloseHandle(handle_);
}

SingleInstanceMutex::SingleInstanceMutex(SingleInstanceMutex&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), owned_(std::exchange(other.owned_, false)) {}

// An abandoned mutex is owned like any other and is recorded so that the destructor releases it.
// Call this only while not owned: Windows counts repeated waits by the owning thread, but the
// destructor releases once.
bool SingleInstanceMutex::wait(std::chrono::milliseconds timeout) {
  const DWORD result = ::WaitForSingleObject(handle_, static_cast<DWORD>(timeout.count()));
  if (result != WAIT_OBJECT_0 && result != WAIT_ABANDONED) return false;
  owned_ = true;
  return true;
}

Result<MutexCreation> create_single_instance_mutex(const std::string& mutex_name) {
  // TRUE asks for ownership at creation, which Windows ignores when the name exists. Ownership is
  // therefore the exact opposite of already_exists.
  HANDLE handle = ::CreateMutexW(nullptr, TRUE, to_wide(mutex_name).c_str());
  if (handle == nullptr) {
    return fail(last_error("the single instance mutex could not be created"));
  }
  // CreateMutexW succeeds in both cases and only the last error tells them apart, so it is read
  // first.
  const bool already_exists = ::GetLastError() == ERROR_ALREADY_EXISTS;
  return MutexCreation{SingleInstanceMutex(handle, !already_exists), already_exists};
}

// DestroyWindow runs while handler_ still exists, and WM_NCDESTROY clears the window's pointer to
// it. The members follow in reverse order, which puts the release of the mutex last.
SingleInstance::~SingleInstance() {
  if (!::DestroyWindow(window_)) {
    core::log::warn(core::log::target::kOsWinSingleInstance,
                    "single instance window could not be destroyed: {}",
                    windows_error_text(::GetLastError()));
  }
}

Result<std::unique_ptr<SingleInstance>> open_single_instance_channel(
    const SingleInstanceNames& names, SingleInstanceMutex mutex, ForwardedCommandHandler handler) {
  const HINSTANCE module = ::GetModuleHandleW(nullptr);
  const std::wstring class_name = to_wide(names.class_name);
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = instance_window_procedure;
  window_class.hInstance = module;
  window_class.lpszClassName = class_name.c_str();
  // A class left registered by an earlier acquisition in this process is
  // reused, so a failed registration is not an error.
  ::RegisterClassW(&window_class);

  // A hidden top-level window rather than a message-only one, so that
  // FindWindowW finds it.
  auto boxed = std::make_unique<ForwardedCommandHandler>(std::move(handler));
  // The window keeps the raw address held by boxed. Moving the unique_ptr into the SingleInstance
  // later leaves the handler where it is, so that address stays good.
  HWND window =
      ::CreateWindowExW(kWindowExStyle, class_name.c_str(), to_wide(names.window_name).c_str(), 0,
                        0, 0, 0, 0, nullptr, nullptr, module, boxed.get());
  if (window == nullptr) {
    return fail(last_error("the single instance window could not be created"));
  }
  ::SetWindowLongPtrW(window, GWL_STYLE, static_cast<LONG_PTR>(WS_POPUP));
  // Without this, Windows blocks WM_COPYDATA from a process of lower integrity, such as a normal
  // launch reaching an elevated instance. Other senders are not affected, so a failure is only
  // logged.
  if (!::ChangeWindowMessageFilterEx(window, WM_COPYDATA, MSGFLT_ALLOW, nullptr)) {
    core::log::warn(core::log::target::kOsWinSingleInstance,
                    "single instance window could not allow WM_COPYDATA through UIPI: {}",
                    windows_error_text(::GetLastError()));
  }
  return std::unique_ptr<SingleInstance>(
      new SingleInstance(std::move(mutex), std::move(boxed), window));
}

Result<void> send_forwarded_command(HWND window, const ForwardedCommand& command) {
  SV_TRY(check_same_user(window));
  SV_TRY(auto payload, encode_forwarding_payload(command));
  // The NUL counts in cbData: the 7 bytes of "0:,1:x," are sent as 8.
  payload.push_back('\0');
  COPYDATASTRUCT data{};
  data.dwData = kForwardingMessageTag;
  data.cbData = static_cast<DWORD>(payload.size());
  data.lpData = payload.data();
  // The return value of SendMessageTimeoutW only tells whether an answer came; the answer itself,
  // TRUE or FALSE, lands here and is checked afterwards.
  DWORD_PTR answer = 0;
  if (::SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                            SMTO_ABORTIFHUNG, kSendTimeoutMs, &answer) == 0) {
    return fail(last_error("the running instance did not take the command line"));
  }
  if (answer != TRUE) return fail("the running instance refused the command line");
  return {};
}

Result<Acquisition> single_instance_acquire(std::string_view identifier,
                                            ForwardedCommandHandler handler) {
  const SingleInstanceNames names = single_instance_names(identifier);
  SV_TRY(auto created, create_single_instance_mutex(names.mutex_name));
  if (!created.already_exists) {
    SV_TRY(auto instance,
           open_single_instance_channel(names, std::move(created.mutex), std::move(handler)));
    return Acquisition(std::move(instance));
  }

  const std::wstring class_name = to_wide(names.class_name);
  const std::wstring window_name = to_wide(names.window_name);
  const auto deadline = std::chrono::steady_clock::now() + kWindowSearchTime;
  HWND window = nullptr;
  // The holder creates its mutex before its window, so a launch that falls in between finds no
  // window yet. Searching again covers that gap.
  while ((window = ::FindWindowW(class_name.c_str(), window_name.c_str())) == nullptr) {
    if (std::chrono::steady_clock::now() >= deadline) {
      core::log::warn(core::log::target::kOsWinSingleInstance,
                      "another instance holds the single instance mutex but has no message "
                      "window; starting anyway");
      // This mutex is not owned, so it will not be released later, but its open handle keeps the
      // name in existence for as long as the new instance lives.
      SV_TRY(auto instance,
             open_single_instance_channel(names, std::move(created.mutex), std::move(handler)));
      return Acquisition(std::move(instance));
    }
    std::this_thread::sleep_for(kWindowSearchInterval);
  }
  // A failed or refused hand-over is returned as an error; this launch does not become an instance
  // instead.
  SV_TRY(send_forwarded_command(window, {current_working_directory(), current_arguments()}));
  return Acquisition(Forwarded{});
}

}  // namespace sv::os
