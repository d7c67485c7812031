/*
 * Converts between UTF-8 and UTF-16 one scalar value at a time. Each loop hands a shared position
 * to a decoder, which moves it forward, and encodes the result or U+FFFD.
 */
#include "core/text/utf16.h"

#include "core/text/utf8.h"

namespace sv::core::text {
namespace {

constexpr char32_t kReplacement = U'\uFFFD';

bool is_high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::optional<char32_t> decode_utf16(std::u16string_view units, std::size_t& pos) {
  // Reads without a bounds check: callers must pass a position below the size.
  const char16_t unit = units[pos++];
  if (is_high_surrogate(unit)) {
    // The next unit is consumed only if it completes the pair; otherwise it stays for the next
    // call.
    if (pos < units.size() && is_low_surrogate(units[pos])) {
      const char16_t low = units[pos++];
      // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      return 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
             (static_cast<char32_t>(low) - 0xDC00);
    }
    return std::nullopt;
  }
  if (is_low_surrogate(unit)) return std::nullopt;
  return static_cast<char32_t>(unit);
}

std::u16string utf8_to_utf16(std::string_view utf8) {
  std::u16string out;
  // Enough for any input, as no sequence yields more units than it has bytes.
  out.reserve(utf8.size());
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    std::optional<char32_t> scalar = decode_utf8(utf8, pos);
    if (!scalar) {
      scalar = kReplacement;
      // decode_utf8 leaves the position alone on failure, so without this step the loop would
      // never end.
      ++pos;
    }
    if (*scalar >= 0x10000) {
      const char32_t offset = *scalar - 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (offset >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(*scalar));
    }
  }
  return out;
}

std::string utf16_to_utf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  std::size_t pos = 0;
  while (pos < utf16.size()) append_utf8(out, decode_utf16(utf16, pos).value_or(kReplacement));
  return out;
}

bool is_valid_utf16(std::u16string_view utf16) {
  for (std::size_t pos = 0; pos < utf16.size();) {
    if (!decode_utf16(utf16, pos)) return false;
  }
  return true;
}

std::size_t utf16_length(std::string_view utf8) {
  std::size_t units = 0;
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    const std::optional<char32_t> scalar = decode_utf8(utf8, pos);
    if (!scalar) ++pos;  // U+FFFD, as utf8_to_utf16 gives
    units += scalar && *scalar >= 0x10000 ? 2 : 1;
  }
  return units;
}

}  // namespace sv::core::text
