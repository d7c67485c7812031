#pragma once

// The text of a recognised line as the extension reports it. The engine
// separates every two characters it reads as words with a blank, and it
// reads each Chinese or Japanese character as a word of its own; text in
// these scripts is written without blanks, so a search typed as such text
// is typed would not find the line. Its Chinese model also gives some
// punctuation only in the ASCII form that Chinese text writes full width.
//
// Each rule only takes blanks out or puts one character for another, so
// the characters of the reported line run along the line's box in the
// order, and at the places, the engine read them.

#include <string>
#include <string_view>

namespace sv::ext::ocr {

// Whether the character belongs to the scripts written without blanks
// between words: Han, kana and Bopomofo (by ICU's script property), CJK
// punctuation and the full-width forms. Hangul is not among them: Korean
// separates its words with blanks.
[[nodiscard]] bool is_cjk(char32_t c);

// `line` without the blanks that stand between two CJK characters. Blanks
// next to any other character stay as they are.
[[nodiscard]] std::string join_cjk_blanks(std::string_view line);

// `line` with the ASCII marks , ! ? : ; and ) that follow a CJK character
// (blanks between them aside), and the ( that comes before one, in their
// full-width forms. The full stop stays: the model reads the Chinese one,
// and a point after a CJK character starts a file name's extension or ends
// an abbreviation as often.
[[nodiscard]] std::string widen_cjk_punctuation(std::string_view line);

// The line as reported: its punctuation widened, then its blanks joined.
[[nodiscard]] std::string recognised_line_text(std::string_view line);

}  // namespace sv::ext::ocr
