#pragma once

// The text of a recognised line as the extension reports it. The engine
// separates every two characters it reads as words with a blank, and it
// reads each Chinese or Japanese character as a word of its own; text in
// these scripts is written without blanks, so a search typed as such text
// is typed would not find the line.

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

}  // namespace sv::ext::ocr
