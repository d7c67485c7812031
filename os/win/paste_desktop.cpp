/*
 * Answers a paste's questions about the foreground window and the clipboard through Win32, passing
 * window handles across the interface as 64-bit integers and telling this process's windows from
 * others by process id.
 */
#include "os/win/paste_desktop.h"

#include <windows.h>

#include "os/win/apps.h"
#include "os/win/foreground.h"

namespace sv::os::win {
namespace {

HWND hwnd_of(std::uint64_t window) {
  return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window));
}

bool owned_by_this_process(HWND window) {
  return window_process_id(window) == static_cast<std::uint32_t>(GetCurrentProcessId());
}

}  // namespace

std::optional<std::uint64_t> WinPasteDesktop::foreground() {
  HWND window = GetForegroundWindow();
  // Windows can have no foreground window for a moment, such as while activation moves between
  // windows.
  if (window == nullptr) return std::nullopt;
  return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(window));
}

bool WinPasteDesktop::is_own_window(std::uint64_t window) {
  return owned_by_this_process(hwnd_of(window));
}

bool WinPasteDesktop::activate(std::uint64_t window) {
  return set_foreground_window_confirmed(hwnd_of(window));
}

bool WinPasteDesktop::owns_clipboard() {
  HWND owner = GetClipboardOwner();
  return owner == nullptr || owned_by_this_process(owner);
}

}  // namespace sv::os::win
