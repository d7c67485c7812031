/*
 * Opens the clipboard, copies bytes in and out through global memory blocks, and closes it when
 * the session object goes. Only an object whose open_ is still set closes it, so a moved-from
 * session does nothing at its end. open_clipboard_patiently repeats the quick tries of open with
 * growing waits between them.
 */
#include "os/win/clipboard_session.h"

#include <windows.h>

#include <array>
#include <cstring>

namespace sv::os::win {

std::optional<ClipboardSession> ClipboardSession::open() {
  constexpr int kTries = 11;
  for (int attempt = 1; attempt <= kTries; ++attempt) {
    if (OpenClipboard(nullptr)) return ClipboardSession();
    // No Sleep follows the eleventh try, so the last error is still that of OpenClipboard.
    if (attempt < kTries) Sleep(0);
  }
  return std::nullopt;
}

ClipboardSession::~ClipboardSession() {
  if (open_) CloseClipboard();
}

bool ClipboardSession::empty() { return EmptyClipboard() != 0; }

bool ClipboardSession::put(std::uint32_t format, std::string_view bytes) {
  // A zero-sized block cannot be locked on every system.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.empty() ? 1 : bytes.size());
  if (block == nullptr) return false;
  void* target = GlobalLock(block);
  if (target == nullptr) {
    GlobalFree(block);
    return false;
  }
  if (!bytes.empty()) std::memcpy(target, bytes.data(), bytes.size());
  GlobalUnlock(block);
  if (SetClipboardData(format, block) == nullptr) {
    // GlobalFree may change the last error, so the reason for the refusal is saved across it.
    const DWORD error = GetLastError();
    GlobalFree(block);  // still ours: the clipboard only takes blocks it accepted
    SetLastError(error);
    return false;
  }
  return true;
}

std::optional<std::string> ClipboardSession::bytes(std::uint32_t format) const {
  HANDLE data = GetClipboardData(format);
  if (data == nullptr) return std::nullopt;
  const void* source = GlobalLock(data);
  if (source == nullptr) return std::nullopt;
  // GlobalSize can be larger than what was put, so the copy may carry extra bytes at its end.
  std::string copy(static_cast<const char*>(source), GlobalSize(data));
  GlobalUnlock(data);
  return copy;
}

void* ClipboardSession::data_handle(std::uint32_t format) const { return GetClipboardData(format); }

// At worst this makes 4 series of 11 tries, 44 in all, with 15 + 35 + 75 = 125 ms of waits between
// them.
std::optional<ClipboardSession> open_clipboard_patiently() {
  constexpr std::array<DWORD, 3> kWaitsMs = {15, 35, 75};
  if (auto session = ClipboardSession::open()) return session;
  for (const DWORD wait : kWaitsMs) {
    Sleep(wait);
    if (auto session = ClipboardSession::open()) return session;
  }
  return std::nullopt;
}

}  // namespace sv::os::win
