/*
 * Decodes, encodes, checks, cuts and trims UTF-8 text. decode_utf8 holds the rules of
 * well-formedness, and validation, replacement and trimming all walk the text through it. It moves
 * the position only on success, so a caller that wants to go on after a malformed byte must step
 * over it. Counting and cutting don't decode: they only tell continuation bytes (10xxxxxx) from
 * others.
 */
#include "core/text/utf8.h"

namespace sv::core::text {

std::optional<char32_t> decode_utf8(std::string_view s, std::size_t& pos) {
  if (pos >= s.size()) return std::nullopt;
  // Plain char may be signed; without the cast, bytes from 0x80 up could turn negative and pass as
  // ASCII.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = byte(pos);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  std::size_t len;
  char32_t cp;
  // The smallest value that needs this many bytes; anything lower is an overlong form.
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    // A continuation byte, or 0xF8 and above, cannot start a sequence.
    return std::nullopt;
  }
  if (pos + len > s.size()) return std::nullopt;
  for (std::size_t i = 1; i < len; ++i) {
    const unsigned char b = byte(pos + i);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    // Each continuation byte adds six bits: E6 97 A5 goes 0x6, 0x197, 0x65E5.
    cp = (cp << 6) | (b & 0x3F);
  }
  // C0 AF, for example, decodes to 0x2F, below the minimum 0x80 for two bytes, and is refused.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  pos += len;
  return cp;
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    if (!decode_utf8(bytes, pos)) return false;
  }
  return true;
}

// The size of the value alone picks the length, one to four bytes; the caller must pass a scalar
// value, as nothing is checked here.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string utf8_with_replacements(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  // Only a first estimate: a replaced byte grows from one byte to three.
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    if (auto scalar = decode_utf8(bytes, pos)) {
      append_utf8(out, *scalar);
    } else {
      append_utf8(out, U'\uFFFD');
      ++pos;
    }
  }
  return out;
}

std::size_t count_scalars(std::string_view text) {
  std::size_t n = 0;
  for (const char ch : text) {
    // Every scalar has exactly one byte that is not a continuation byte, so counting those counts
    // scalars.
    if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++n;
  }
  return n;
}

std::string_view log_text_tail(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  // With "a漢b" (5 bytes) and limit 3 the cut starts at 2, inside the character, and moves on to 4,
  // leaving "b".
  std::size_t start = text.size() - limit;
  while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
  return text.substr(start);
}

std::string_view utf8_head(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  // The byte at the cut is the first one left out, and it exists because the text is longer than
  // the limit. For "a漢b" and limit 3 the cut moves back from 3 to 1, leaving "a".
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

bool is_unicode_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    const auto c = decode_utf8(text, next);
    // A malformed byte ends the leading white space and stays in the result.
    if (!c || !is_unicode_whitespace(*c)) break;
    begin = next;
  }
  // Walk forward remembering the end of the last non-white-space scalar, so
  // that trailing white space is found without decoding backwards.
  std::size_t end = begin;
  std::size_t pos = begin;
  while (pos < text.size()) {
    std::size_t next = pos;
    const auto c = decode_utf8(text, next);
    if (!c) {
      next = pos + 1;  // malformed byte: keep it, it is not white space
      end = next;
    } else if (!is_unicode_whitespace(*c)) {
      end = next;
    }
    pos = next;
  }
  // For text that is all white space both ends equal the size, so the result is empty.
  return text.substr(begin, end - begin);
}

bool equals_ascii_ignore_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    // Only A to Z are folded, whatever the locale; bytes of multi-byte characters must match
    // exactly.
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace sv::core::text
