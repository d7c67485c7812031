#pragma once

// Recognising text that looks like a credential: a key, secret or token
// written as an assignment, a private-key block, a service token with a known
// prefix, a cloud access-key id and a JSON web token; and, for masking only,
// the value of an authorisation or cookie header.

#include <re2/re2.h>

#include <cstddef>
#include <string_view>
#include <vector>

namespace sv::core::clipboard {

// A half-open byte range of the examined text.
struct ByteSpan {
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const ByteSpan&, const ByteSpan&) = default;
};

// Every credential-like span, pattern by pattern in this order: assignment
// values, private-key blocks, service tokens, access-key ids, web tokens.
// Within a pattern the spans run left to right without overlaps; spans of
// different patterns may overlap or repeat.
[[nodiscard]] std::vector<ByteSpan> find_sensitive_spans(std::string_view text);

// Whether the text holds any such span; stops at the first one.
[[nodiscard]] bool contains_sensitive_span(std::string_view text);

// The header-value pattern: its first capture group is the value of an
// "authorization", "cookie" or "x-api-key" header or of a quoted curl cookie
// option.
[[nodiscard]] const RE2& header_value_pattern();

}  // namespace sv::core::clipboard
