/*
 * Turns single pieces of a colour's text into floats, with an empty optional as the only sign of
 * failure. The two hex readers index into the text and check the bounds first, so a position past
 * its end is allowed. The decimal readers build on each other: parse_channel hands a text that
 * ends in a percent sign to parse_percent, and both take the number itself from
 * parse_finite_number before they scale and clamp it.
 */
#include "ui/color_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace sv::ui {

namespace {

std::optional<int> hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<float> parse_hex_nibble(std::string_view text, std::size_t at) {
  if (at >= text.size()) return std::nullopt;
  const auto digit = hex_value(text[at]);
  if (!digit) return std::nullopt;
  // Times 17 writes the digit twice: 8 becomes 136, which is 0x88.
  return static_cast<float>(*digit * 17) / 255.0F;
}

std::optional<float> parse_hex_byte(std::string_view text, std::size_t at) {
  // The first test keeps the unsigned subtraction from wrapping when `at` lies past the end.
  if (at >= text.size() || text.size() - at < 2) return std::nullopt;
  const auto high = hex_value(text[at]);
  const auto low = hex_value(text[at + 1]);
  if (!high || !low) return std::nullopt;
  return static_cast<float>(*high * 16 + *low) / 255.0F;
}

std::optional<float> parse_finite_number(std::string_view text) {
  text = trimmed(text);
  if (text.starts_with('+')) text.remove_prefix(1);  // from_chars takes no plus sign
  if (text.empty()) return std::nullopt;
  float value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Stopping early means trailing text, as in "1.5x". from_chars also reads "inf" and "nan", which
  // the last test turns away.
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

std::optional<float> parse_channel(std::string_view text) {
  const std::string_view t = trimmed(text);
  if (t.ends_with('%')) return parse_percent(t);
  const auto number = parse_finite_number(t);
  if (!number) return std::nullopt;
  return std::clamp(*number / 255.0F, 0.0F, 1.0F);
}

std::optional<float> parse_percent(std::string_view text) {
  const std::string_view t = trimmed(text);
  if (!t.ends_with('%')) return std::nullopt;
  // The rest is trimmed again, so "50 %" gives 0.5, while a lone "%" leaves an empty text and
  // gives nothing.
  const auto number = parse_finite_number(t.substr(0, t.size() - 1));
  if (!number) return std::nullopt;
  return std::clamp(*number / 100.0F, 0.0F, 1.0F);
}

}  // namespace sv::ui
