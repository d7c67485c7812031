// The words and quick snippets of a text, as the list, the preview and the
// "split words" view find them: every word lies on the text and holds the
// text's bytes there, the words stop at the 2,000-character cut, and a
// selection of words joins back to text; every snippet lies on the text. The
// first byte picks the snippet rules (none or two) and whether the text may
// be cut off; the rest is the text.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "core/clipboard/fragment.h"
#include "core/settings/custom_rules.h"

namespace clipboard = sv::core::clipboard;
namespace settings = sv::core::settings;

namespace {

void expect(bool condition) {
  if (!condition) std::abort();
}

const std::array<settings::CompiledRules, 2>& snippet_rules() {
  static const auto* rules = [] {
    const std::array<settings::CustomRule, 2> custom = {{
        {"order", "Order number", "ORD-[0-9]{4,}", settings::CustomRuleAction::Snippet, true},
        {"word", "Any word", "\\b\\w+\\b", settings::CustomRuleAction::Snippet, true},
    }};
    return new std::array<settings::CompiledRules, 2>{settings::compile_custom_rules({}),
                                                      settings::compile_custom_rules(custom)};
  }();
  return *rules;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const bool may_be_cut = (data[0] & 0x80) != 0;
  const auto& rules = snippet_rules()[data[0] & 1];

  const auto [head, truncated] = clipboard::truncate_to_2000_chars(text);
  expect(text.starts_with(head));
  expect(truncated == (head.size() < text.size()));

  const clipboard::FragmentList words = clipboard::segment_text(text);
  expect(words.truncated == truncated);
  std::size_t previous_end = 0;
  for (const auto& word : words.fragments) {
    expect(word.start >= previous_end && word.start < word.end && word.end <= head.size());
    expect(text.substr(word.start, word.end - word.start) == word.text);
    previous_end = word.end;
  }
  const auto [spans, spans_truncated] = clipboard::fragment_char_spans(text);
  expect(spans.size() == words.fragments.size() && spans_truncated == truncated);

  // Every third word, and then every word: both join back to text.
  std::vector<std::size_t> picked;
  for (std::size_t i = 0; i < words.fragments.size(); i += 3) picked.push_back(i);
  const auto joined = clipboard::join_selected_fragments(text, picked);
  expect(joined.has_value() == !picked.empty());
  std::vector<std::size_t> all(words.fragments.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  if (const auto whole = clipboard::join_selected_fragments(text, all)) {
    expect(whole->size() <= head.size());
  }
  std::vector<std::size_t> beyond = picked;
  beyond.push_back(words.fragments.size());
  expect(!clipboard::join_selected_fragments(text, beyond));

  constexpr std::size_t kMaxSnippets = 8;
  const auto snippets = clipboard::classify_fragments(text, may_be_cut, kMaxSnippets, rules);
  expect(snippets.size() <= kMaxSnippets);
  for (const auto& snippet : snippets) {
    expect(snippet.start < snippet.end && snippet.end <= text.size());
    expect(!may_be_cut || snippet.end < text.size());
  }
  for (const auto& word : words.fragments)
    (void)clipboard::estimate_word_chip_width(word.text, true);
  return 0;
}
