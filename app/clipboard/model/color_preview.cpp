/*
 * Reads a colour written as hex digits or as an rgb or hsl function and turns it into hue,
 * saturation, lightness and alpha. The text is trimmed, then a leading # sends it to the hex
 * reader and anything else to the function reader, which splits the arguments before it looks at
 * the name. The small parsers return nothing for text they cannot read, and their callers pass
 * that on, so one bad part refuses the whole colour. Numbers out of range are not refused: hues
 * wrap around and the others are clamped.
 */
#include "app/clipboard/model/color_preview.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "core/text/utf8.h"

namespace sv::app::clipboard {
namespace {

using core::text::trim_unicode_whitespace;

std::optional<int> hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

// One hex digit stands for itself repeated ("f" = "ff").
float hex_digit_value(std::string_view hex, std::size_t at) {
  // Times 17 is the digit written twice: 8 gives 136, which is 0x88. The digit is used without a
  // check here, so parse_hex has to test them all beforehand.
  return static_cast<float>(*hex_digit(hex[at]) * 17) / 255.0f;
}

float hex_pair_value(std::string_view hex, std::size_t at) {
  return static_cast<float>(*hex_digit(hex[at]) * 16 + *hex_digit(hex[at + 1])) / 255.0f;
}

// A trimmed decimal number; infinities and NaN are refused.
std::optional<float> parse_finite_number(std::string_view text) {
  text = trim_unicode_whitespace(text);
  // from_chars takes a minus sign but no plus sign.
  const bool plus = text.starts_with('+');
  if (plus) text.remove_prefix(1);
  // Without the second test "+-5" would pass as -5 once its plus sign is gone.
  if (text.empty() || (plus && text.front() == '-')) return std::nullopt;
  float value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number has to use up the whole text, so "12px" is refused, and so is 1e999, which is out
  // of range. from_chars also reads "inf" and "nan", which is why the value itself is tested.
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

float unit_clamp(float value) { return std::clamp(value, 0.0f, 1.0f); }

// "50%" is half, "128" is 128/255.
std::optional<float> parse_color_channel(std::string_view text) {
  text = trim_unicode_whitespace(text);
  const bool percent = text.ends_with('%');
  if (percent) text.remove_suffix(1);
  const auto number = parse_finite_number(text);
  if (!number) return std::nullopt;
  // Clamped, not refused: 300 becomes 1 and -5 becomes 0.
  return unit_clamp(*number / (percent ? 100.0f : 255.0f));
}

// Here the percent sign is required, unlike in a colour channel, so "hsl(120, 100, 50%)" is
// refused.
std::optional<float> parse_percentage(std::string_view text) {
  text = trim_unicode_whitespace(text);
  if (!text.ends_with('%')) return std::nullopt;
  text.remove_suffix(1);
  const auto number = parse_finite_number(text);
  if (!number) return std::nullopt;
  return unit_clamp(*number / 100.0f);
}

std::optional<Hsla> parse_hex(std::string_view hex) {
  // Has to come before the switch, whose helpers use each digit unchecked. An empty text passes
  // this test and is refused by its size.
  if (!std::all_of(hex.begin(), hex.end(), [](char c) { return hex_digit(c).has_value(); })) {
    return std::nullopt;
  }
  switch (hex.size()) {
    case 3:
    case 4:
      return hsla_from_rgba(hex_digit_value(hex, 0), hex_digit_value(hex, 1),
                            hex_digit_value(hex, 2), hex.size() == 4 ? hex_digit_value(hex, 3) : 1);
    case 6:
    case 8:
      return hsla_from_rgba(hex_pair_value(hex, 0), hex_pair_value(hex, 2), hex_pair_value(hex, 4),
                            hex.size() == 8 ? hex_pair_value(hex, 6) : 1);
    default:
      return std::nullopt;
  }
}

// Splits at runs of Unicode white space.
std::vector<std::string_view> split_blanks(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t pos = 0;
  // Where the current part began; empty between parts, so a run of blanks adds no empty part.
  std::optional<std::size_t> start;
  while (pos < text.size()) {
    // Decoding moves pos past the character, so its start is kept: a part ends where the blank
    // begins.
    const std::size_t at = pos;
    const auto c = core::text::decode_utf8(text, pos);
    if (!c) ++pos;  // an invalid byte counts as text
    const bool blank = c && core::text::is_unicode_whitespace(*c);
    if (blank && start) {
      parts.push_back(text.substr(*start, at - *start));
      start.reset();
    } else if (!blank && !start) {
      start = at;
    }
  }
  if (start) parts.push_back(text.substr(*start));
  return parts;
}

// Empty parts are kept, so "255,,0,0" gives four parts and the empty one is refused later as a
// number.
std::vector<std::string_view> split_commas(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    // After the last comma the length is npos less start, which is at least the rest of the text,
    // so substr takes all of it.
    parts.push_back(trim_unicode_whitespace(text.substr(start, comma - start)));
    if (comma == std::string_view::npos) return parts;
    start = comma + 1;
  }
}

// Degrees from a hue with an optional unit.
std::optional<float> parse_hue(std::string_view text) {
  const std::string hue = core::text::ascii_lower(trim_unicode_whitespace(text));
  std::string_view number = hue;
  // In double: the degrees of the largest floats in radians or turns pass
  // the float range.
  double factor = 1.0;
  // "grad" before "rad", which it ends with.
  if (number.ends_with("deg")) {
    number.remove_suffix(3);
  } else if (number.ends_with("grad")) {
    number.remove_suffix(4);
    factor = 0.9;
  } else if (number.ends_with("rad")) {
    number.remove_suffix(3);
    factor = 57.29577951308232;
  } else if (number.ends_with("turn")) {
    number.remove_suffix(4);
    factor = 360.0;
  }
  const auto value = parse_finite_number(number);
  if (!value) return std::nullopt;
  // fmod keeps the sign: -90 stays -90 here, and the next line makes it 270, or 0.75 of a turn.
  double degrees = std::fmod(*value * factor, 360.0);
  if (degrees < 0) degrees += 360.0;
  // The result is a share of the full turn, as Hsla stores it: 120 degrees give 1/3. A hue just
  // under 360 can round up to 1 in a float.
  return static_cast<float>(degrees / 360.0);
}

std::optional<Hsla> parse_function(std::string_view text) {
  const std::size_t open = text.find('(');
  if (open == std::string_view::npos) return std::nullopt;
  // Trimmed and in lower case, so "RGB(" and "rgb (" both work.
  const std::string name = core::text::ascii_lower(trim_unicode_whitespace(text.substr(0, open)));
  std::string_view inner = text.substr(open + 1);
  if (!inner.ends_with(')')) return std::nullopt;
  inner.remove_suffix(1);

  std::optional<std::string_view> alpha_text;
  // The alpha is cut off before the split, or the slash and the alpha would count as arguments.
  if (const std::size_t slash = inner.find('/'); slash != std::string_view::npos) {
    alpha_text = trim_unicode_whitespace(inner.substr(slash + 1));
    inner = inner.substr(0, slash);
  }
  // A single comma makes commas the separators for all the arguments.
  std::vector<std::string_view> parts =
      inner.find(',') != std::string_view::npos ? split_commas(inner) : split_blanks(inner);
  // A fourth argument is the alpha if no slash gave one. With both, four parts remain and the next
  // check refuses the text.
  if (parts.size() == 4 && !alpha_text) {
    alpha_text = parts.back();
    parts.pop_back();
  }
  if (parts.size() != 3) return std::nullopt;

  float alpha = 1.0f;
  if (alpha_text) {
    std::string_view a = *alpha_text;
    const bool percent = a.ends_with('%');
    if (percent) a.remove_suffix(1);
    const auto number = parse_finite_number(a);
    if (!number) return std::nullopt;
    // A plain alpha is already on the 0 to 1 scale, so it is not divided by 255 as a channel is:
    // 0.25 stays 0.25.
    alpha = unit_clamp(percent ? *number / 100.0f : *number);
  }

  // Either name may come with or without an alpha, and the same holds for hsl and hsla.
  if (name == "rgb" || name == "rgba") {
    const auto r = parse_color_channel(parts[0]);
    const auto g = parse_color_channel(parts[1]);
    const auto b = parse_color_channel(parts[2]);
    if (!r || !g || !b) return std::nullopt;
    return hsla_from_rgba(*r, *g, *b, alpha);
  }
  if (name == "hsl" || name == "hsla") {
    const auto h = parse_hue(parts[0]);
    const auto s = parse_percentage(parts[1]);
    const auto l = parse_percentage(parts[2]);
    if (!h || !s || !l) return std::nullopt;
    return Hsla{*h, *s, *l, alpha};
  }
  return std::nullopt;
}

}  // namespace

Hsla hsla_from_rgba(float r, float g, float b, float a) {
  const float max = std::max({r, g, b});
  const float min = std::min({r, g, b});
  const float l = (max + min) / 2.0f;
  // A grey has no hue, and the divisions below would divide by zero.
  if (max == min) return Hsla{0, 0, l, a};
  const float d = max - min;
  // Divides by the largest spread this lightness allows, so pure red, with max 1 and min 0, has a
  // saturation of 1.
  const float s = l > 0.5f ? d / (2.0f - max - min) : d / (max + min);
  float h;
  if (max == r) {
    // Hue is counted in sixths of a turn, with red at 0, green at 2 and blue at 4. Between blue
    // and red the quotient is negative, so 6 is added: red 1, green 0 and blue 0.5 give 5.5, or
    // about 0.917 after the division at the end.
    h = (g - b) / d + (g < b ? 6.0f : 0.0f);
  } else if (max == g) {
    h = (b - r) / d + 2.0f;
  } else {
    h = (r - g) / d + 4.0f;
  }
  return Hsla{h / 6.0f, s, l, a};
}

std::optional<Hsla> parse_color_preview(std::string_view text) {
  // parse_function needs the closing bracket as the last character, so blanks around the text have
  // to go first.
  text = trim_unicode_whitespace(text);
  if (text.starts_with('#')) return parse_hex(text.substr(1));
  return parse_function(text);
}

}  // namespace sv::app::clipboard
