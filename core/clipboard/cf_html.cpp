/*
 * Converts between an HTML fragment and the clipboard block that carries it behind a header of
 * byte offsets. Reading parses the header lines, picks one pair of offsets, checks it against the
 * block and cuts out the bytes between. Writing lays the block down with fixed-width placeholders
 * and fills in the offsets once the positions are known. Offsets count from the first byte of the
 * block, header included.
 */
#include "core/clipboard/cf_html.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>

#include "core/text/utf8.h"

namespace sv::core::clipboard {
namespace {

constexpr std::string_view kInvalidOffsets = "invalid CF_HTML offsets";

// An empty slot means that the header did not name the key; a malformed value fails read_header
// instead of leaving its slot empty. When a key is repeated, the later line wins.
struct HeaderOffsets {
  std::optional<std::int64_t> start_html, end_html, start_fragment, end_fragment;
};

std::string_view trim_ascii_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A decimal number with an optional sign.
std::optional<std::int64_t> parse_offset(std::string_view text) {
  text = trim_ascii_blanks(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Digits only from here: from_chars would take a second sign, and negating
  // its INT64_MIN overflows.
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is not a digit, so "12ab" is caught by the end
  // check and a number too large for 64 bits by ec.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // value is not negative here, so the negation cannot overflow. A result such as -3 is passed on
  // and refused by the caller's range check.
  return negative ? -value : value;
}

// Splits off the next line, accepting CR LF, LF or CR as its end.
std::string_view next_line(std::string_view& rest) {
  const std::size_t end = rest.find_first_of("\r\n");
  const std::string_view line = rest.substr(0, end);
  if (end == std::string_view::npos) {
    rest = {};
  } else {
    // A CR may be the last byte of the block, so the size is tested before the byte after it is
    // read.
    const bool crlf = rest[end] == '\r' && end + 1 < rest.size() && rest[end + 1] == '\n';
    rest.remove_prefix(end + (crlf ? 2 : 1));
  }
  return line;
}

// Reads the header lines up to the first line that is not a known key.
Result<HeaderOffsets> read_header(std::string_view block) {
  // These keys have to be known although their values are unused: an unknown key ends the header,
  // and Version normally stands before the offsets.
  static constexpr std::array<std::string_view, 4> kIgnoredKeys = {
      "Version", "SourceURL", "StartSelection", "EndSelection"};
  HeaderOffsets offsets;
  std::string_view rest = block;
  while (!rest.empty()) {
    const std::string_view line = next_line(rest);
    const std::size_t colon = line.find(':');
    // The header has no end mark of its own. A line such as "<html>" ends it here, and an HTML
    // line that happens to hold a colon ends it below through its unknown key.
    if (colon == std::string_view::npos) break;
    const std::string_view key = line.substr(0, colon);
    const std::string_view value = line.substr(colon + 1);
    std::optional<std::int64_t>* slot = key == "StartHTML"       ? &offsets.start_html
                                        : key == "EndHTML"       ? &offsets.end_html
                                        : key == "StartFragment" ? &offsets.start_fragment
                                        : key == "EndFragment"   ? &offsets.end_fragment
                                                                 : nullptr;
    if (slot != nullptr) {
      *slot = parse_offset(value);
      if (!*slot) return fail(std::string(kInvalidOffsets));
    } else if (std::find(kIgnoredKeys.begin(), kIgnoredKeys.end(), key) == kIgnoredKeys.end()) {
      break;
    }
  }
  return offsets;
}

}  // namespace

Result<std::string> read_cf_html_fragment(std::string_view block) {
  SV_TRY(auto offsets, read_header(block));
  std::optional<std::int64_t> start = offsets.start_fragment;
  std::optional<std::int64_t> end = offsets.end_fragment;
  // Both ends are replaced together, so a start from one pair is not combined with an end from the
  // other.
  if (!start || !end) {
    start = offsets.start_html;
    end = offsets.end_html;
  }
  const auto size = static_cast<std::int64_t>(block.size());
  // Together these tests give 0 <= start <= end <= size, which the casts and substr below rely on.
  // Equal offsets pass and give an empty fragment.
  if (!start || !end || *start < 0 || *start > *end || *end > size) {
    return fail(std::string(kInvalidOffsets));
  }
  const std::string_view fragment =
      block.substr(static_cast<std::size_t>(*start), static_cast<std::size_t>(*end - *start));
  // Offsets count bytes and can therefore fall inside a multi-byte character.
  if (!text::is_valid_utf8(fragment)) return fail("CF_HTML fragment is not valid UTF-8");
  return std::string(fragment);
}

std::string write_cf_html(std::string_view html) {
  // As wide as the "{:010}" output for values of up to ten digits, so filling in one offset does
  // not move the bytes behind it.
  constexpr std::string_view kPlaceholder = "0000000000";
  constexpr std::string_view kPrefix = "<html>\r\n<body>\r\n<!--StartFragment-->";
  constexpr std::string_view kSuffix = "<!--EndFragment-->\r\n</body>\r\n</html>";

  std::string block = "Version:0.9\r\n";
  // Appends one offset line with a placeholder value; answers where the value sits.
  const auto add_offset_line = [&block, kPlaceholder](std::string_view key) {
    block += key;
    const std::size_t at = block.size();
    block += kPlaceholder;
    block += "\r\n";
    return at;
  };
  const std::size_t start_html_at = add_offset_line("StartHTML:");
  const std::size_t end_html_at = add_offset_line("EndHTML:");
  const std::size_t start_fragment_at = add_offset_line("StartFragment:");
  const std::size_t end_fragment_at = add_offset_line("EndFragment:");

  const std::size_t start_html = block.size();
  // Start and end are tested separately: "<html>only the start" gets the suffix but no prefix.
  if (!html.starts_with("<html>")) block += kPrefix;
  const std::size_t start_fragment = block.size();
  block += html;
  // Taken before the suffix is added, so the closing fragment comment stays outside the fragment.
  const std::size_t end_fragment = block.size();
  if (!html.ends_with("</html>")) block += kSuffix;

  const auto fill = [&block, kPlaceholder](std::size_t at, std::size_t value) {
    block.replace(at, kPlaceholder.size(), fmt::format("{:010}", value));
  };
  fill(start_html_at, start_html);
  fill(end_html_at, block.size());
  fill(start_fragment_at, start_fragment);
  fill(end_fragment_at, end_fragment);
  return block;
}

}  // namespace sv::core::clipboard
