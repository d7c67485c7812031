/*
 * Puts an icon with a popup menu into the taskbar's notification area and turns what the shell
 * reports into events on two queues, one for the icon and one for the menu. A hidden window
 * receives the shell's callbacks and the menu's commands; its procedure finds the service through
 * the window's user data and passes them to `handle`. That happens only while the thread that
 * created the service pumps messages. Menu commands are positions counted from 1, which
 * `build_menu` assigns and `handle` turns back into item ids.
 */
#include "os/win/tray.h"

#include <shellapi.h>

#include <algorithm>

#include "core/log/log.h"
#include "core/log/targets.h"
#include "os/win/os_error.h"
#include "os/win/text.h"

namespace sv::os::win {
namespace {

constexpr wchar_t kWindowClass[] = L"SkelvoranTrayWindow";

// The caller owns the returned menu. The first item gets command 1, the second 2; 0 stays unused.
Result<HMENU> build_menu(std::span<const TrayMenuItem> items) {
  HMENU menu = ::CreatePopupMenu();
  if (menu == nullptr) return fail(last_os_error("CreatePopupMenu"));
  UINT command = 1;
  for (const TrayMenuItem& item : items) {
    const std::wstring label = to_wide(item.label);
    if (!::AppendMenuW(menu, MF_STRING | MF_ENABLED, command++, label.c_str())) {
      // Read before DestroyMenu, which may overwrite the thread's last error.
      const DWORD code = ::GetLastError();
      ::DestroyMenu(menu);
      return fail(os_error("AppendMenuW", code));
    }
  }
  return menu;
}

}  // namespace

// The last value is false for a button going down and true for the rest. Moves, enters and leaves
// come without a button, so their Left and true carry no information. Other messages,
// WM_CONTEXTMENU among them, give no event.
std::optional<TrayIconEvent> tray_icon_event_of(UINT message) {
  using Kind = TrayIconEventKind;
  switch (message) {
    case WM_LBUTTONDOWN:
      return TrayIconEvent{Kind::Click, TrayButton::Left, false};
    case WM_LBUTTONUP:
      return TrayIconEvent{Kind::Click, TrayButton::Left, true};
    case WM_RBUTTONDOWN:
      return TrayIconEvent{Kind::Click, TrayButton::Right, false};
    case WM_RBUTTONUP:
      return TrayIconEvent{Kind::Click, TrayButton::Right, true};
    case WM_MBUTTONDOWN:
      return TrayIconEvent{Kind::Click, TrayButton::Middle, false};
    case WM_MBUTTONUP:
      return TrayIconEvent{Kind::Click, TrayButton::Middle, true};
    case WM_LBUTTONDBLCLK:
      return TrayIconEvent{Kind::DoubleClick, TrayButton::Left, true};
    case WM_RBUTTONDBLCLK:
      return TrayIconEvent{Kind::DoubleClick, TrayButton::Right, true};
    case WM_MBUTTONDBLCLK:
      return TrayIconEvent{Kind::DoubleClick, TrayButton::Middle, true};
    case WM_MOUSEMOVE:
      return TrayIconEvent{Kind::Move, TrayButton::Left, true};
    case NIN_POPUPOPEN:
      return TrayIconEvent{Kind::Enter, TrayButton::Left, true};
    case NIN_POPUPCLOSE:
      return TrayIconEvent{Kind::Leave, TrayButton::Left, true};
    default:
      return std::nullopt;
  }
}

Result<HICON> icon_from_rgba(std::int32_t width, std::int32_t height,
                             std::span<const std::uint8_t> rgba) {
  // The signs are checked first, because a negative size would become a huge unsigned one. A 32 by
  // 32 icon needs 4096 bytes.
  if (width <= 0 || height <= 0 ||
      rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
    return fail("the icon's pixels do not match its size");
  }
  // CreateIcon takes BGRA rows for a 32-bit colour plane; the AND mask is
  // all zero, the alpha channel decides.
  std::vector<std::uint8_t> bgra(rgba.begin(), rgba.end());
  // Swaps red and blue: 10 20 30 FF becomes 30 20 10 FF.
  for (std::size_t i = 0; i < bgra.size(); i += 4) std::swap(bgra[i], bgra[i + 2]);
  // Mask rows hold one bit per pixel and are padded to 16-bit words: a width of 16 takes 2 bytes,
  // a width of 17 takes 4.
  const std::size_t mask_stride = ((static_cast<std::size_t>(width) + 15) / 16) * 2;
  std::vector<std::uint8_t> mask(mask_stride * static_cast<std::size_t>(height), 0);
  HICON icon =
      ::CreateIcon(::GetModuleHandleW(nullptr), width, height, 1, 32, mask.data(), bgra.data());
  if (icon == nullptr) return fail(last_os_error("CreateIcon"));
  return icon;
}

Result<std::unique_ptr<TrayService>> TrayService::create(const Spec& spec) {
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = window_proc;
  window_class.hInstance = instance;
  window_class.lpszClassName = kWindowClass;
  // An earlier service in this process may have registered the class already; it is then reused.
  if (!::RegisterClassExW(&window_class) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return fail(last_os_error("RegisterClassExW"));
  }
  // Owned from here on, so an early return runs the destructor, which undoes only the steps that
  // were completed.
  std::unique_ptr<TrayService> service(new TrayService());
  service->tooltip_ = to_wide(spec.tooltip);
  // The service keeps the handle but doesn't destroy the icon.
  service->icon_ = spec.icon;
  // A hidden top-level window: a message-only one gets no taskbar messages.
  service->window_ = ::CreateWindowExW(WS_EX_TOOLWINDOW, kWindowClass, L"", WS_POPUP, 0, 0, 0, 0,
                                       nullptr, nullptr, instance, service.get());
  if (service->window_ == nullptr) return fail(last_os_error("CreateWindowExW"));
  // Set before the icon is added, so the first click already finds a menu.
  SV_TRY(service->set_menu(spec.menu));
  NOTIFYICONDATAW data = service->icon_data();
  // Adding the icon with its state keeps a hidden one from appearing briefly.
  data.uFlags |= NIF_STATE;
  data.dwState = spec.visible ? 0 : NIS_HIDDEN;
  data.dwStateMask = NIS_HIDDEN;
  if (!::Shell_NotifyIconW(NIM_ADD, &data)) return fail("the tray icon could not be added");
  // Tells the destructor that there is an icon to delete.
  service->added_ = true;
  data.uVersion = NOTIFYICON_VERSION_4;
  // The version can be set only on an icon that exists. The result is kept because `handle` waits
  // for a different message under each version.
  service->version_4_ = ::Shell_NotifyIconW(NIM_SETVERSION, &data) != FALSE;
  if (!service->version_4_)
    core::log::warn(core::log::target::kOsWinTray, "the tray icon keeps the old callback version");
  return service;
}

// Must run on the thread that created the window, as DestroyWindow works only there. The icon goes
// while its window still exists, and the user data is cleared first so that messages sent during
// destruction don't reach this object. The queues close last, when nothing can push to them
// through the window.
TrayService::~TrayService() {
  if (added_) {
    NOTIFYICONDATAW data = icon_data();
    ::Shell_NotifyIconW(NIM_DELETE, &data);
  }
  if (window_ != nullptr) {
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    ::DestroyWindow(window_);
  }
  if (menu_ != nullptr) ::DestroyMenu(menu_);
  icon_events_->close();
  menu_events_->close();
}

NOTIFYICONDATAW TrayService::icon_data() const {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window_;
  data.uID = kIconId;
  // Version 4 hides the standard tooltip unless NIF_SHOWTIP asks for it.
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
  data.uCallbackMessage = kCallbackMessage;
  data.hIcon = icon_;
  // A longer tooltip is cut to leave room for the terminator, which the zeroed structure already
  // holds: of 200 characters 127 fit into the 128 places.
  const std::size_t length = std::min(tooltip_.size(), std::size(data.szTip) - 1);
  std::copy_n(tooltip_.data(), length, data.szTip);
  return data;
}

Result<void> TrayService::set_menu(std::span<const TrayMenuItem> items) {
  // Built before the old menu is destroyed, so a failure leaves the old menu and its ids in use.
  SV_TRY(HMENU menu, build_menu(items));
  if (menu_ != nullptr) ::DestroyMenu(menu_);
  menu_ = menu;
  menu_ids_.clear();
  // Kept in the order of the items: command 1 belongs to the first id.
  for (const TrayMenuItem& item : items) menu_ids_.push_back(item.id);
  return {};
}

Result<void> TrayService::set_visible(bool visible) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window_;
  data.uID = kIconId;
  // With this flag alone the shell leaves the icon, tooltip and callback as they are.
  data.uFlags = NIF_STATE;
  data.dwState = visible ? 0 : NIS_HIDDEN;
  data.dwStateMask = NIS_HIDDEN;
  if (!::Shell_NotifyIconW(NIM_MODIFY, &data)) return fail("the tray icon could not be changed");
  return {};
}

// TrackPopupMenuEx returns only when the menu has closed and posts the choice as WM_COMMAND, which
// `handle` receives later. The empty message at the end makes the window's thread switch tasks,
// without which the next menu may close at once.
void TrayService::show_menu() {
  POINT at{};
  ::GetCursorPos(&at);
  // The menu closes on a click elsewhere only when its owner is in front.
  ::SetForegroundWindow(window_);
  ::TrackPopupMenuEx(menu_, TPM_RIGHTBUTTON | TPM_BOTTOMALIGN, at.x, at.y, window_, nullptr);
  ::PostMessageW(window_, WM_NULL, 0, 0);
}

LRESULT TrayService::handle(UINT message, WPARAM w, LPARAM l) {
  if (message == kCallbackMessage) {
    // The low word holds the mouse message under both versions; version 4 puts the icon's id into
    // the high word.
    const UINT mouse = LOWORD(l);
    if (const auto event = tray_icon_event_of(mouse)) icon_events_->push(*event);
    // Version 4 follows a right click with WM_CONTEXTMENU, as it does the
    // keyboard's menu key.
    if (mouse ==
        (version_4_ ? static_cast<UINT>(WM_CONTEXTMENU) : static_cast<UINT>(WM_RBUTTONUP))) {
      show_menu();
    }
    return 0;
  }
  // A zero high word marks a menu choice; accelerators send 1.
  if (message == WM_COMMAND && HIWORD(w) == 0) {
    const std::size_t command = LOWORD(w);
    // Command 2 answers the second id; 0 and numbers past the end are dropped.
    if (command >= 1 && command <= menu_ids_.size()) menu_events_->push(menu_ids_[command - 1]);
    return 0;
  }
  return ::DefWindowProcW(window_, message, w, l);
}

LRESULT CALLBACK TrayService::window_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(l);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* service = reinterpret_cast<TrayService*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  // Covers messages before WM_NCCREATE, when no pointer is stored yet, and the rest of the
  // creation, when `window_` is still null and `handle` would pass that null on.
  if (service == nullptr || service->window_ != window) {
    return ::DefWindowProcW(window, message, w, l);
  }
  return service->handle(message, w, l);
}

}  // namespace sv::os::win
