#pragma once

// Where a text breaks into visual lines when drawn at a width and a font
// size in the UI font (ui/fonts.h).
//
// Lines break like the UI's own wrapping: after a space before a word, or
// before any character that is neither a word character (Latin, Greek,
// Cyrillic letters, digits, ASCII punctuation) nor a space, so ideographs
// break anywhere; a word wider than the line breaks where it overflows. Two
// rules are added: a break never falls inside an extended grapheme cluster
// (a cluster wider than the line stays whole on a line of its own), and a
// closing punctuation mark (is_line_start_forbidden) never begins a line:
// the cluster before it moves down with it. A cluster of more than 31
// characters (a base under a pile of marks) counts as clusters of 31, and a
// line of characters without width breaks after 1,024 of them: the text
// layout takes a line at once, and such lines would hold it for seconds.
//
// Needs a QGuiApplication (for the font system); UI thread only.

#include <cstddef>
#include <string_view>
#include <vector>

namespace sv::ui {

// A visual line as byte offsets into the text, end exclusive.
struct TextRange {
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const TextRange&, const TextRange&) = default;
};

// The visual lines of `text` (UTF-8) at `width` logical pixels and
// `font_size` pixels: one range per line, in order and without gaps, except
// that a "\n" between hard lines belongs to no range. Never empty: an empty
// text is one empty line, and a text ending in "\n" ends with one.
[[nodiscard]] std::vector<TextRange> measure_text_wrapped(std::string_view text, float width,
                                                          float font_size);

// The 21 closing marks that never begin a line: CJK closing brackets,
// full-width punctuation, right quotation marks, the ellipsis, the middle dot.
[[nodiscard]] bool is_line_start_forbidden(char32_t c);

}  // namespace sv::ui
