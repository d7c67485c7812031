#pragma once

// Word fragments of a text: the words the "split words" view offers as
// chips, how selected words are joined back, and the quick snippets (links,
// e-mail addresses, phone numbers, times, numbers and user snippet matches)
// found in a text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/db/item_kinds.h"
#include "core/settings/custom_rules.h"

namespace sv::core::clipboard {

// Only this many characters of a text are split into words.
inline constexpr std::size_t kFragmentTextChars = 2000;

struct Fragment {
  std::string text;
  std::size_t start = 0;  // byte offsets into the text, end exclusive
  std::size_t end = 0;
  bool new_line_before = false;  // a line break stood between it and the previous word
  friend bool operator==(const Fragment&, const Fragment&) = default;
};

struct FragmentList {
  std::vector<Fragment> fragments;
  bool truncated = false;  // the text was longer than kFragmentTextChars
};

// A word's position in UTF-16 code units from the start of the text.
struct WordSpan {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  friend bool operator==(const WordSpan&, const WordSpan&) = default;
};

// A quick snippet.
struct ClassifiedFragment {
  std::string text;
  std::optional<std::string> label;  // the snippet rule's name, for Custom
  std::size_t start = 0;             // byte offsets
  std::size_t end = 0;
  db::QuickSnippetKind kind = db::QuickSnippetKind::Number;
  friend bool operator==(const ClassifiedFragment&, const ClassifiedFragment&) = default;
};

// The text up to the end of its 2000th character, and whether more followed.
[[nodiscard]] std::pair<std::string_view, bool> truncate_to_2000_chars(std::string_view text);

// The words of the first 2000 characters, split at Unicode word boundaries;
// segments of white space alone are dropped.
[[nodiscard]] FragmentList segment_text(std::string_view text);

// The UTF-16 span of every fragment of segment_text, and its truncated flag.
[[nodiscard]] std::pair<std::vector<WordSpan>, bool> fragment_char_spans(std::string_view text);

// The selected fragments (by index) as the text holds them: runs of
// neighbouring fragments keep what stands between them; separate runs are
// joined with one blank where both sides are letters or digits of a script
// written with spaces. Nothing when the selection is empty or an index lies
// beyond the last fragment.
[[nodiscard]] std::optional<std::string> join_selected_fragments(std::string_view text,
                                                                 std::vector<std::size_t> indices);

// The quick snippets of a text, at most `max_count`, in text order. The
// matches of the custom rules whose action is snippet come first, labelled
// with the rule's name. With `may_be_cut`, a snippet that ends at the end of
// the text (and may be cut off) is not offered.
[[nodiscard]] std::vector<ClassifiedFragment> classify_fragments(
    std::string_view text, bool may_be_cut, std::size_t max_count,
    const settings::CompiledRules& rules);

// The flag unchanged, and the width in pixels of a chip showing the word.
[[nodiscard]] std::pair<bool, double> estimate_word_chip_width(std::string_view word, bool flag);

}  // namespace sv::core::clipboard
