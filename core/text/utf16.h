#pragma once

// UTF-16, as Windows and some file formats speak it, beside the UTF-8 the
// rest of the system uses. Conversions replace what cannot be converted with
// U+FFFD, so they never fail.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sv::core::text {

// Decodes the scalar value starting at `pos` and advances `pos` past it.
// Gives nothing for an unpaired surrogate (advancing past that one unit).
[[nodiscard]] std::optional<char32_t> decode_utf16(std::u16string_view units, std::size_t& pos);

// UTF-8 to UTF-16; each byte that starts no well-formed sequence becomes U+FFFD.
[[nodiscard]] std::u16string utf8_to_utf16(std::string_view utf8);

// UTF-16 to UTF-8; each unpaired surrogate becomes U+FFFD.
[[nodiscard]] std::string utf16_to_utf8(std::u16string_view utf16);

// True when no surrogate is unpaired.
[[nodiscard]] bool is_valid_utf16(std::u16string_view utf16);

// Length of UTF-8 text in UTF-16 code units: the size utf8_to_utf16 gives.
[[nodiscard]] std::size_t utf16_length(std::string_view utf8);

}  // namespace sv::core::text
