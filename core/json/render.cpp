/*
 * Turns text and floating-point numbers into the forms used in diagnostic lines: text is walked
 * one decoded character at a time and escaped where needed, and numbers are printed in fixed
 * notation.
 */
#include "core/json/render.h"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "core/text/utf8.h"

namespace sv::core::json {

std::string render_text(std::string_view text) {
  std::string out = "\"";
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const auto c = sv::core::text::decode_utf8(text, pos);
    if (!c) {
      // Not UTF-8: show the byte itself as an escape so the line stays text.
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[start]));
      // Only this one byte is skipped, so a valid character right after it is still decoded.
      pos = start + 1;
      continue;
    }
    switch (*c) {
      case U'"':
        out += "\\\"";
        break;
      case U'\\':
        out += "\\\\";
        break;
      case U'\t':
        out += "\\t";
        break;
      case U'\n':
        out += "\\n";
        break;
      case U'\r':
        out += "\\r";
        break;
      case U'\0':
        out += "\\0";
        break;
      default:
        if (*c < 0x20 || (*c >= 0x7F && *c <= 0x9F)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(*c));
        } else {
          out.append(text.substr(start, pos - start));
        }
    }
  }
  out += '"';
  return out;
}

std::string render_float(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // The largest double takes 309 digits in fixed notation, which fits with room to spare.
  char buf[512];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  std::string out(buf, ec == std::errc() ? end : buf);
  // to_chars writes 2.0 as "2", so the fraction is added here.
  if (out.find('.') == std::string::npos) out += ".0";
  return out;
}

}  // namespace sv::core::json
