/*
 * Turns Markdown release notes into plain text for one language. The text is cut at the ruler,
 * split into lines, stripped of its marks line by line and joined again without blank lines.
 * Nothing is answered when no text is left or only the sample text is.
 */
#include "app/platform/updater/release_notes.h"

#include <string_view>
#include <vector>

namespace sv::app::platform::updater {
namespace {

constexpr std::string_view kRuler = "<hr>";
constexpr std::string_view kBulletSign = "\xE2\x80\xA2";  // U+2022
constexpr std::string_view kSampleNotes = "sample notes";

bool is_blank_char(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim_start(std::string_view text) {
  while (!text.empty() && is_blank_char(text.front())) text.remove_prefix(1);
  return text;
}

std::string_view trim(std::string_view text) {
  text = trim_start(text);
  while (!text.empty() && is_blank_char(text.back())) text.remove_suffix(1);
  return text;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement is never scanned again.
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// "[label](address)" becomes "label". A "[" without a later "]" and a label
// followed by "(" without a later ")" leave the rest as it is; a label not
// followed by "(" stays and the scan goes on after it.
std::string strip_links(std::string_view line) {
  // For example "see [docs](x) now" becomes "see docs now", while "[x] done" stays as it is.
  std::string out;
  std::size_t at = 0;
  while (at < line.size()) {
    const std::size_t open = line.find('[', at);
    if (open == std::string_view::npos) break;
    const std::size_t close = line.find(']', open + 1);
    if (close == std::string_view::npos) break;
    if (close + 1 >= line.size() || line[close + 1] != '(') {
      out.append(line.substr(at, close + 1 - at));
      at = close + 1;
      continue;
    }
    const std::size_t end = line.find(')', close + 2);
    if (end == std::string_view::npos) break;
    out.append(line.substr(at, open - at));
    out.append(line.substr(open + 1, close - open - 1));
    at = end + 1;
  }
  // Adds whatever follows the last handled link, including the rest of a line whose brackets were
  // left open.
  out.append(line.substr(std::min(at, line.size())));
  return out;
}

std::string plain_line(std::string_view line) {
  const std::string_view rest = trim_start(line);
  // Kept for bullets only, so nested list items stay nested; other lines lose it.
  const std::string_view indent = line.substr(0, line.size() - rest.size());
  std::string_view text = rest;
  const bool heading = text.starts_with('#');
  if (heading) {
    while (text.starts_with('#')) text.remove_prefix(1);
    text = trim_start(text);
  }
  std::string out;
  // The blank after the sign is required, so a line starting with bold "**" is not taken for a
  // bullet.
  const bool bullet = text.starts_with("- ") || text.starts_with("* ");
  if (bullet) {
    out.append(indent).append(kBulletSign).append(" ").append(trim_start(text.substr(2)));
  } else {
    out.append(text);
  }
  out = strip_links(out);
  replace_all(out, "**", "");
  replace_all(out, "`", "");
  // Removing the marks can expose a new leading blank: "# ** x" has become " x" by this point.
  if (heading && !bullet) out = std::string(trim_start(out));
  return out;
}

}  // namespace

std::optional<std::string> release_notes_text(const std::optional<std::string>& notes,
                                              bool english) {
  if (!notes) return std::nullopt;
  std::string_view text = trim(*notes);
  if (const std::size_t ruler = text.find(kRuler); ruler != std::string_view::npos) {
    // English stands before the ruler and the other language after it. Without a ruler both get
    // the whole text.
    text = english ? text.substr(0, ruler) : text.substr(ruler + kRuler.size());
  }
  text = trim(text);
  if (text.empty()) return std::nullopt;

  std::string unified(text);
  replace_all(unified, "\r\n", "\n");
  // A lone carriage return counts as a line end too.
  replace_all(unified, "\r", "\n");

  std::string joined;
  bool first = true;
  std::string_view rest = unified;
  while (true) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    if (!trim(line).empty()) {
      const std::string plain = plain_line(line);
      // A line made only of marks, such as "**", is empty by now and is dropped.
      if (!trim(plain).empty()) {
        if (!first) joined += '\n';
        joined += plain;
        first = false;
      }
    }
    // No further newline means this was the last line.
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }

  // The lower-case copy serves only the comparison with the sample text; the answer keeps its
  // case.
  std::string folded(trim(joined));
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (folded.empty() || folded == kSampleNotes) return std::nullopt;
  return joined;
}

}  // namespace sv::app::platform::updater
