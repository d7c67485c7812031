#include "os/win/text.h"

#include <fmt/format.h>
#include <windows.h>

#include "core/text/utf16.h"

namespace sv::os::win {
namespace {

// wchar_t is a UTF-16 code unit on Windows.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

std::u16string as_utf16(std::wstring_view wide) { return {wide.begin(), wide.end()}; }

// The system's message for a code, without the trailing line end.
std::string system_message(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string message;
  if (length > 0 && buffer != nullptr) {
    std::wstring_view text(buffer, length);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
      text.remove_suffix(1);
    }
    message = to_utf8(text);
  }
  if (buffer != nullptr) LocalFree(buffer);
  return message.empty() ? "unknown error" : message;
}

}  // namespace

std::wstring to_wide(std::string_view utf8) {
  const std::u16string utf16 = core::text::utf8_to_utf16(utf8);
  return std::wstring(utf16.begin(), utf16.end());
}

std::string to_utf8(std::wstring_view utf16) { return core::text::utf16_to_utf8(as_utf16(utf16)); }

bool is_valid_utf16(std::wstring_view utf16) { return core::text::is_valid_utf16(as_utf16(utf16)); }

std::string windows_error_text(std::uint32_t code) {
  return system_message(code) + " (os error " + std::to_string(code) + ")";
}

std::string hresult_text(std::int32_t result) {
  return fmt::format("{} (HRESULT 0x{:08X})", system_message(static_cast<DWORD>(result)),
                     static_cast<std::uint32_t>(result));
}

}  // namespace sv::os::win
