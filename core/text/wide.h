#pragma once

// Text at the Win32 boundary: Windows speaks UTF-16 in wchar_t, the rest of
// the system UTF-8. Both directions replace what cannot be converted with
// U+FFFD, so a conversion never fails. Windows only (wchar_t is a UTF-16
// code unit there).

#include <string>
#include <string_view>

namespace sv::core::text {

// UTF-8 to UTF-16; each byte that starts no well-formed sequence becomes U+FFFD.
[[nodiscard]] std::wstring to_wide(std::string_view utf8);

// UTF-16 to UTF-8; each unpaired surrogate becomes U+FFFD.
[[nodiscard]] std::string to_utf8(std::wstring_view utf16);

// True when no surrogate is unpaired.
[[nodiscard]] bool is_valid_utf16(std::wstring_view utf16);

}  // namespace sv::core::text
