/*
 * Decides what a copied plain text is by trying patterns in a fixed order and, last, a look at the
 * file system. The patterns are compiled once, on first use, and cover the whole text from start
 * to end. Colours take further checks after their pattern, because their arguments are otherwise
 * almost free text.
 */
#include "core/clipboard/detect.h"

#include <array>
#include <string>

#include "core/clipboard/local_path.h"
#include "core/clipboard/regex_support.h"
#include "core/text/utf8.h"

namespace sv::core::clipboard {
namespace {

std::string non_white_space() { return "[^" + std::string(kWhiteSpaceClassBody) + "]"; }

const RE2& url_pattern() {
  // The alternation splits the whole pattern, so both halves carry their own ^ and $.
  static const auto re =
      compile_fixed_pattern("(?i)^(https?|ftp|file)://" + non_white_space() + "+$|^www\\." +
                                non_white_space() + "+\\." + non_white_space() + "+$",
                            "invalid URL regex");
  return *re;
}

const RE2& email_pattern() {
  static const auto re = compile_fixed_pattern(
      "^[A-Za-z0-9._%+\\-\\x{4e00}-\\x{9fa5}]+@[a-zA-Z0-9_-]+(\\.[a-zA-Z0-9_-]+)+$",
      "invalid email regex");
  return *re;
}

const RE2& hex_color_pattern() {
  // The lengths are listed one by one because a range from 3 to 8 would also let 5 and 7 digits
  // through.
  static const auto re = compile_fixed_pattern(
      "(?i)^#([0-9a-f]{3}|[0-9a-f]{4}|[0-9a-f]{6}|[0-9a-f]{8})$", "invalid hex color regex");
  return *re;
}

const RE2& color_function_pattern() {
  // ".+" asks for at least one character between the parentheses, so "rgb()" is not a colour.
  static const auto re =
      compile_fixed_pattern("(?i)^(rgba?|hsla?|hwb|lab|lch|oklab|oklch|color|color-mix)\\(.+\\)$",
                            "invalid color fn regex");
  return *re;
}

const RE2& gradient_pattern() {
  static const auto re = compile_fixed_pattern(
      "(?i)^(repeating-)?(linear|radial|conic)-gradient\\(.+\\)$", "invalid gradient regex");
  return *re;
}

bool parentheses_balance(std::string_view text) {
  int depth = 0;
  for (const char c : text) {
    if (c == '(') ++depth;
    // Equal counts are not enough: "rgb(1)) (2)" has two of each but drops below zero at the
    // second ")".
    if (c == ')' && --depth < 0) return false;
  }
  return depth == 0;
}

}  // namespace

bool is_url_text(std::string_view text) { return RE2::PartialMatch(text, url_pattern()); }

bool is_email_text(std::string_view text) { return RE2::PartialMatch(text, email_pattern()); }

bool is_safe_css_color(std::string_view text) {
  // A hex colour can return at once, since its pattern admits nothing but "#" and hex digits.
  if (RE2::PartialMatch(text, hex_color_pattern())) return true;
  if (!RE2::PartialMatch(text, color_function_pattern()) &&
      !RE2::PartialMatch(text, gradient_pattern())) {
    return false;
  }
  if (text.find_first_of(";<>") != std::string_view::npos) return false;
  // The list below is in lower case, so the text is lowered to catch spellings such as
  // "JavaScript:".
  const std::string lowered = text::ascii_lower(text);
  static constexpr std::array<std::string_view, 4> kUnsafe = {"url(", "expression(",
                                                              "javascript:", "@import"};
  for (const std::string_view unsafe : kUnsafe) {
    if (lowered.find(unsafe) != std::string::npos) return false;
  }
  return parentheses_balance(text);
}

std::optional<db::ClipboardSubKind> classify_text_sub_kind(std::string_view text) {
  using db::ClipboardSubKind;
  const std::string_view trimmed = text::trim_unicode_whitespace(text);
  if (trimmed.empty()) return std::nullopt;
  if (is_url_text(trimmed)) return ClipboardSubKind::Url;
  if (is_email_text(trimmed)) return ClipboardSubKind::Email;
  if (is_safe_css_color(trimmed)) return ClipboardSubKind::Color;
  // Comes last, so the path test runs only for text that no pattern has claimed.
  if (is_existing_local_path(trimmed)) return ClipboardSubKind::Path;
  return std::nullopt;
}

}  // namespace sv::core::clipboard
