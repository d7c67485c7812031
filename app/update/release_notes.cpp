/*
 * Reduces Markdown release notes to plain lines for one language. release_notes_text picks the
 * language's half, unifies the line ends and passes each line that is not blank through
 * notes_plain_line, which handles heading and bullet marks first, then links, then the remaining
 * inline marks. What is left is joined again, and text that amounts to nothing gives none.
 */
#include "app/update/release_notes.h"

#include <string_view>
#include <vector>

namespace sv::app::update {
namespace {

constexpr std::string_view kNotesRuler = "<hr>";
constexpr std::string_view kNotesBulletSign = "\xE2\x80\xA2";  // U+2022
constexpr std::string_view kNotesSampleText = "sample notes";

// Compares with ASCII blanks only, so no byte of a multi-byte UTF-8 character is ever trimmed and
// the locale plays no part.
bool notes_blank_char(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view notes_trim_start(std::string_view text) {
  while (!text.empty() && notes_blank_char(text.front())) text.remove_prefix(1);
  return text;
}

std::string_view notes_trim(std::string_view text) {
  text = notes_trim_start(text);
  while (!text.empty() && notes_blank_char(text.back())) text.remove_suffix(1);
  return text;
}

// The search resumes behind the inserted text, which is therefore not replaced again. `from` must
// not be empty, or the loop would never end.
void notes_replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// "[label](address)" becomes "label". A "[" without a later "]" and a label
// followed by "(" without a later ")" leave the rest as it is; a label not
// followed by "(" stays and the scan goes on after it.
std::string notes_strip_links(std::string_view line) {
  std::string out;
  std::size_t at = 0;
  // "see [a](b) and [c] d" first gives "see a", then " and [c]" unchanged, and the tail " d" is
  // added after the loop.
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
  // Each break leaves `at` in front of the unfinished mark, so that part is copied as it stands.
  out.append(line.substr(std::min(at, line.size())));
  return out;
}

std::string notes_plain_line(std::string_view line) {
  const std::string_view rest = notes_trim_start(line);
  const std::string_view indent = line.substr(0, line.size() - rest.size());
  std::string_view text = rest;
  const bool heading = text.starts_with('#');
  if (heading) {
    while (text.starts_with('#')) text.remove_prefix(1);
    text = notes_trim_start(text);
  }
  std::string out;
  // Tested after the "#"s are gone, so "## - Fix" becomes a bullet too. The blank is required,
  // which keeps "**Bold**" from being taken for one.
  const bool bullet = text.starts_with("- ") || text.starts_with("* ");
  if (bullet) {
    out.append(indent)
        .append(kNotesBulletSign)
        .append(" ")
        .append(notes_trim_start(text.substr(2)));
  } else {
    out.append(text);
  }
  out = notes_strip_links(out);
  notes_replace_all(out, "**", "");
  notes_replace_all(out, "`", "");
  // Removing "**" can bare a blank, as in "# ** Title**". Bullets are left out because their
  // indent must stay.
  if (heading && !bullet) out = std::string(notes_trim_start(out));
  return out;
}

}  // namespace

std::optional<std::string> release_notes_text(const std::optional<std::string>& notes,
                                              bool english) {
  if (!notes) return std::nullopt;
  std::string_view text = notes_trim(*notes);
  // Only the first ruler divides: "Fixed<hr>Behoben" gives "Fixed" in English and "Behoben"
  // otherwise.
  if (const std::size_t ruler = text.find(kNotesRuler); ruler != std::string_view::npos) {
    text = english ? text.substr(0, ruler) : text.substr(ruler + kNotesRuler.size());
  }
  text = notes_trim(text);
  // An empty half gives none; the other language does not stand in for it.
  if (text.empty()) return std::nullopt;

  std::string unified(text);
  // Pairs go first, so that "\r\n" becomes one line break and not two.
  notes_replace_all(unified, "\r\n", "\n");
  notes_replace_all(unified, "\r", "\n");

  std::string joined;
  bool first = true;
  std::string_view rest = unified;
  while (true) {
    const std::size_t end = rest.find('\n');
    // On the last line `end` is npos and substr takes all that remains; the loop leaves only after
    // that line is handled.
    const std::string_view line = rest.substr(0, end);
    if (!notes_trim(line).empty()) {
      const std::string plain = notes_plain_line(line);
      // A line such as "###" or "**" is not blank at first but comes to nothing once its marks are
      // gone.
      if (!notes_trim(plain).empty()) {
        if (!first) joined += '\n';
        joined += plain;
        first = false;
      }
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }

  // The lower-cased copy serves only the comparison; the caller gets `joined` with its letter case
  // and first indent intact.
  std::string folded(notes_trim(joined));
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (folded.empty() || folded == kNotesSampleText) return std::nullopt;
  return joined;
}

}  // namespace sv::app::update
