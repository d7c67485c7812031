/*
 * Converts bytes to hexadecimal text and back, two digits a byte; a decoding failure returns the
 * error alone, without the bytes read so far.
 */
#include "core/sync/hex.h"

#include <optional>

namespace sv::core::sync {

namespace {

std::optional<std::uint8_t> hex_digit(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
  return std::nullopt;
}

}  // namespace

std::string to_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    // For the byte 0xaf the shift gives 10, "a", and the mask gives 15, "f".
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0f];
  }
  return out;
}

Result<std::vector<std::uint8_t>> decode_hex(std::string_view text) {
  // An even length also keeps text[i + 1] below within range.
  if (text.size() % 2 != 0) return fail("invalid hex string");
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const auto high = hex_digit(text[i]);
    const auto low = hex_digit(text[i + 1]);
    if (!high || !low) return fail("invalid hex string");
    // For "3c" this is 3 << 4 | 12, which is 60.
    out.push_back(static_cast<std::uint8_t>(*high << 4 | *low));
  }
  return out;
}

}  // namespace sv::core::sync
