#pragma once

// UTF-8 helpers shared by every module: validation, counting in Unicode scalar
// values, decoding and trimming Unicode white space.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sv::core::text {

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

// Decodes the scalar value starting at `pos` and advances `pos` past it.
// Gives nothing (and leaves `pos`) at a malformed sequence or at the end.
[[nodiscard]] std::optional<char32_t> decode_utf8(std::string_view bytes, std::size_t& pos);

// Appends the UTF-8 form of a scalar value.
void append_utf8(std::string& out, char32_t scalar);

// `bytes` as valid UTF-8: each byte that does not start a well-formed
// sequence becomes U+FFFD.
[[nodiscard]] std::string utf8_with_replacements(std::string_view bytes);

// Number of Unicode scalar values in valid UTF-8 text.
[[nodiscard]] std::size_t count_scalars(std::string_view text);

// The Unicode White_Space property.
[[nodiscard]] bool is_unicode_whitespace(char32_t c);

// `text` without leading and trailing Unicode white space.
[[nodiscard]] std::string_view trim_unicode_whitespace(std::string_view text);

// The end of `text`, at most `limit` bytes, beginning at a character
// boundary: the whole text when it is not longer; otherwise the cut at
// length - limit moves forward past continuation bytes, so the tail may be
// a few bytes shorter than the limit.
[[nodiscard]] std::string_view log_text_tail(std::string_view text, std::size_t limit);

// The beginning of `text`, at most `limit` bytes, ending at a character
// boundary: the whole text when it is not longer; otherwise the cut moves
// back past continuation bytes.
[[nodiscard]] std::string_view utf8_head(std::string_view text, std::size_t limit);

// True when every byte of `a` and `b` matches with ASCII letters folded.
[[nodiscard]] bool equals_ascii_ignore_case(std::string_view a, std::string_view b);

// `text` with ASCII letters lowered; other bytes unchanged.
[[nodiscard]] std::string ascii_lower(std::string_view text);

}  // namespace sv::core::text
