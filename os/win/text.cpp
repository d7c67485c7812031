#include "os/win/text.h"

#include <windows.h>

#include <fmt/format.h>

#include <optional>

#include "core/text/utf8.h"

namespace sv::os::win {
namespace {

constexpr char32_t kReplacement = U'\uFFFD';

bool is_high_surrogate(wchar_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(wchar_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The scalar value at `pos` (advancing past it), or nothing for an unpaired
// surrogate (advancing past that one unit).
std::optional<char32_t> next_scalar(std::wstring_view utf16, std::size_t& pos) {
  const wchar_t unit = utf16[pos++];
  if (is_high_surrogate(unit)) {
    if (pos < utf16.size() && is_low_surrogate(utf16[pos])) {
      const wchar_t low = utf16[pos++];
      return 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
             (static_cast<char32_t>(low) - 0xDC00);
    }
    return std::nullopt;
  }
  if (is_low_surrogate(unit)) return std::nullopt;
  return static_cast<char32_t>(unit);
}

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
  std::wstring out;
  out.reserve(utf8.size());
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    std::optional<char32_t> scalar = core::text::decode_utf8(utf8, pos);
    if (!scalar) {
      scalar = kReplacement;
      ++pos;
    }
    if (*scalar >= 0x10000) {
      const char32_t offset = *scalar - 0x10000;
      out.push_back(static_cast<wchar_t>(0xD800 + (offset >> 10)));
      out.push_back(static_cast<wchar_t>(0xDC00 + (offset & 0x3FF)));
    } else {
      out.push_back(static_cast<wchar_t>(*scalar));
    }
  }
  return out;
}

std::string to_utf8(std::wstring_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  std::size_t pos = 0;
  while (pos < utf16.size()) {
    core::text::append_utf8(out, next_scalar(utf16, pos).value_or(kReplacement));
  }
  return out;
}

bool is_valid_utf16(std::wstring_view utf16) {
  std::size_t pos = 0;
  while (pos < utf16.size()) {
    if (!next_scalar(utf16, pos)) return false;
  }
  return true;
}

std::string windows_error_text(std::uint32_t code) {
  return system_message(code) + " (os error " + std::to_string(code) + ")";
}

std::string hresult_text(std::int32_t result) {
  return fmt::format("{} (HRESULT 0x{:08X})", system_message(static_cast<DWORD>(result)),
                     static_cast<std::uint32_t>(result));
}

}  // namespace sv::os::win
