#pragma once

// Text at the Win32 boundary: Windows speaks UTF-16, the rest of the system
// UTF-8. Both directions replace what cannot be converted with U+FFFD, so a
// conversion never fails.

#include <cstdint>
#include <string>
#include <string_view>

namespace sv::os::win {

// UTF-8 to UTF-16; each byte that starts no well-formed sequence becomes U+FFFD.
[[nodiscard]] std::wstring to_wide(std::string_view utf8);

// UTF-16 to UTF-8; each unpaired surrogate becomes U+FFFD.
[[nodiscard]] std::string to_utf8(std::wstring_view utf16);

// True when no surrogate is unpaired.
[[nodiscard]] bool is_valid_utf16(std::wstring_view utf16);

// The system's message for a Win32 error code, followed by the code:
// "Access is denied. (os error 5)".
[[nodiscard]] std::string windows_error_text(std::uint32_t code);

// The same for a COM result: "No such interface supported (HRESULT 0x80004002)".
[[nodiscard]] std::string hresult_text(std::int32_t result);

}  // namespace sv::os::win
