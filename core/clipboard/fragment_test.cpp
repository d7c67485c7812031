/*
 * Checks the fragment functions against tables of literal texts and expected results, so a change
 * of behaviour shows up as one failing row. Small helpers reduce the rich results to the part a
 * table compares, while separate tests pin byte offsets, UTF-16 spans, line-break flags and
 * truncation. The word indices in the joining table refer to the order in which segment_text lists
 * the words, so a change to the splitting can break the joining rows as well.
 */
#include "core/clipboard/fragment.h"

#include <gtest/gtest.h>

namespace sv::core::clipboard {
namespace {

struct SegmentCase {
  std::string_view text;
  std::vector<std::string> words;
};

// Keeps only the words and drops offsets, line-break flags and the truncated flag, which other
// tests compare directly.
std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  for (const Fragment& f : segment_text(text).fragments) words.push_back(f.text);
  return words;
}

TEST(Fragments, SplitsLatinAndCjkTextIntoWords) {
  const SegmentCase cases[] = {
      {"hello world", {"hello", "world"}},
      {"hello, world", {"hello", ",", "world"}},
      {"  it's 3.14 and AB-123  ", {"it's", "3.14", "and", "AB", "-", "123"}},
      {"e-mail: x", {"e", "-", "mail", ":", "x"}},
      {"我喜欢音乐", {"我", "喜欢", "音乐"}},
      {"我喜欢音乐。你呢？", {"我", "喜欢", "音乐", "。", "你", "呢", "？"}},
      {"东京タワーに行きました", {"东京", "タワー", "に", "行き", "ま", "した"}},
      {"Skelvoran 很好用", {"Skelvoran", "很好", "用"}},
      {"한국어 텍스트", {"한국어", "텍스트"}},
      {"\u3000全角\u3000空白", {"全角", "空白"}},
      {"", {}},
      {" \n\t ", {}},
  };
  // EXPECT lets the loop go on after a failure, and the streamed text tells which row failed.
  for (const SegmentCase& c : cases) EXPECT_EQ(words_of(c.text), c.words) << c.text;
}

TEST(Fragments, KeepsOffsetsAndLineBreaks) {
  const FragmentList list = segment_text("\nhello\r\n\n  world 世界");
  EXPECT_FALSE(list.truncated);
  // Offsets are bytes: "\r\n\n" and two blanks fill 6 to 10, so "world" starts at 11, and the two
  // three-byte characters of 世界 span 17 to 23. "hello" is not flagged although a line break
  // precedes it, because no word comes before that break.
  EXPECT_EQ(list.fragments,
            (std::vector<Fragment>{
                {"hello", 1, 6, false}, {"world", 11, 16, true}, {"世界", 17, 23, false}}));
}

TEST(Fragments, SplitsOnlyTheFirst2000Characters) {
  std::string text;
  for (int i = 0; i < 625; ++i) text += "ab漢 ";  // 2500 characters
  const auto [head, cut] = truncate_to_2000_chars(text);
  EXPECT_TRUE(cut);
  // One repetition is 4 characters but 6 bytes, so the cut after 2000 characters falls after 500
  // repetitions, at byte 3000. A cut that counted bytes would stop much earlier.
  EXPECT_EQ(head, std::string_view(text).substr(0, 500 * std::string("ab漢 ").size()));
  // A text of exactly 2000 characters is returned whole and not reported as cut.
  EXPECT_EQ(truncate_to_2000_chars(head), (std::pair{head, false}));

  const FragmentList list = segment_text(text);
  EXPECT_TRUE(list.truncated);
  EXPECT_EQ(list.fragments.size(), 1000u);  // "ab" and "漢" of 500 repetitions
  // The head ends with a blank, which is no fragment, so the last word ends one byte before it, at
  // 2999.
  EXPECT_LE(list.fragments.back().end, head.size());
}

TEST(Fragments, SpansCountUtf16Units) {
  const auto [spans, truncated] = fragment_char_spans("a😀 é漢字 b");
  EXPECT_FALSE(truncated);
  // The emoji lies outside the Basic Multilingual Plane and takes two units, a surrogate pair,
  // hence 1 to 3. The blank at 3 belongs to no span, and é and each Han character count as one
  // unit whatever their UTF-8 length.
  EXPECT_EQ(spans, (std::vector<WordSpan>{{0, 1}, {1, 3}, {4, 5}, {5, 7}, {8, 9}}));
}

TEST(Fragments, JoinsSelectedWords) {
  struct JoinCase {
    std::string_view text;
    std::vector<std::size_t> indices;
    std::optional<std::string> joined;
  };
  // Indices may come unsorted and repeated: {2, 0, 0} gives the same as {0, 2}. In "Hi! 你好 ok" the
  // words are "Hi", "!", "你好" and "ok", so {1, 3} yields "!ok" with no blank, since "!" is neither
  // letter nor digit. Neighbours such as "abc" and "中文" keep the blank that the text holds between
  // them.
  const JoinCase cases[] = {
      {"hello, world", {0, 1, 2}, "hello, world"},
      {"a b c", {0, 2}, "a c"},
      {"a b c", {2, 0, 0}, "a c"},
      {"a b c", {1, 2}, "b c"},
      {"我喜欢音乐", {0, 2}, "我音乐"},
      {"我喜欢音乐", {2, 0}, "我音乐"},
      {"abc 中文 def", {0, 2}, "abc def"},
      {"abc 中文 def", {0, 1}, "abc 中文"},
      {"Xin chào 世界 2024", {1, 3}, "chào 2024"},
      {"中文 abc", {0, 1}, "中文 abc"},
      {"Hi! 你好 ok", {1, 3}, "!ok"},
      {"a b c", {}, std::nullopt},
      {"a b c", {3}, std::nullopt},
      {"", {0}, std::nullopt},
  };
  for (const auto& [text, indices, joined] : cases) {
    EXPECT_EQ(join_selected_fragments(text, indices), joined) << text;
  }
}

struct SnippetCase {
  std::string_view text;
  std::vector<std::pair<std::string, db::QuickSnippetKind>> snippets;
  bool may_be_cut = false;
};

// Drops labels and offsets, so the tables compare only text, kind and order.
std::vector<std::pair<std::string, db::QuickSnippetKind>> snippets_of(
    const std::vector<ClassifiedFragment>& found) {
  std::vector<std::pair<std::string, db::QuickSnippetKind>> out;
  for (const ClassifiedFragment& f : found) out.emplace_back(f.text, f.kind);
  return out;
}

TEST(Fragments, ClassifiesSnippets) {
  using K = db::QuickSnippetKind;
  // Several rows pin a boundary. 13/45 is no valid date and falls apart into two numbers, a
  // repeated 12 is offered once, and an address that makes up the whole text gives nothing, while
  // the same address after "mail" is offered. With may_be_cut set, 12345 is dropped at the end of
  // the text but kept at its start.
  const SnippetCase cases[] = {
      {"Visit https://example.com/a. Thanks", {{"https://example.com/a", K::Link}}},
      {"(see https://example.com/x)", {{"https://example.com/x", K::Link}}},
      {"see https://en.wikipedia.org/wiki/Foo_(bar) ok",
       {{"https://en.wikipedia.org/wiki/Foo_(bar)", K::Link}}},
      {"go to www.example.com!", {{"www.example.com", K::Link}}},
      {"链接https://example.com/路径，然后", {{"https://example.com/", K::Link}}},
      {"call 138 1234 5678 now", {{"138 1234 5678", K::Phone}}},
      {"call +86 138-1234-5678", {{"+86 138-1234-5678", K::Phone}}},
      {"on 2024-01-15 and 12/25", {{"2024-01-15", K::Time}, {"12/25", K::Time}}},
      {"at 10:30 today", {{"10:30", K::Time}}},
      {"2024年1月15日开会", {{"2024年1月15日", K::Time}}},
      {"then 13/45 here", {{"13", K::Number}, {"45", K::Number}}},
      {"code AB-123 ok", {{"AB-123", K::Number}}},
      {"order 20260924 shipped", {{"20260924", K::Number}}},
      {"card 6222 0212 3456 7890 123", {{"6222 0212 3456 7890 123", K::Number}}},
      {"version v2 and x9y", {{"x9y", K::Number}}},
      {"someone@example.com", {}},
      {"mail someone@example.com today", {{"someone@example.com", K::Email}}},
      {"mail ..someone@example.com", {{"someone@example.com", K::Email}}},
      {"12 and 12 again", {{"12", K::Number}}},
      {"total 12345", {{"12345", K::Number}}},
      {"total 12345", {}, true},
      {"12345 total", {{"12345", K::Number}}, true},
      {"no snippets here", {}},
  };
  for (const SnippetCase& c : cases) {
    // The limit of 32 exceeds the snippets of each row, so it cuts nothing off, and the empty
    // rules leave just the built-in kinds.
    EXPECT_EQ(snippets_of(classify_fragments(c.text, c.may_be_cut, 32, {})), c.snippets) << c.text;
  }
}

TEST(Fragments, SnippetRulesComeFirstAndCarryTheirName) {
  using settings::CustomRuleAction;
  // "AB-12" matches the second rule, yet it must come out as an unlabelled number because that
  // rule's action is not snippet. The disabled third rule must not turn the word "and" into a
  // snippet.
  const std::vector<settings::CustomRule> rules = {
      {"r1", "Ticket", "T-[0-9]+", CustomRuleAction::Snippet, true},
      {"r2", "Codes", "AB-[0-9]+", CustomRuleAction::Sensitive, true},  // not a snippet rule
      {"r3", "Off", "and", CustomRuleAction::Snippet, false},
  };
  const settings::CompiledRules compiled = settings::compile_custom_rules(rules);
  const auto found = classify_fragments("see T-2024 and AB-12 T-7", false, 32, compiled);
  // ASSERT stops the test here on a wrong count, before the indexing below could read past the
  // end.
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0],
            (ClassifiedFragment{"T-2024", "Ticket", 4, 10, db::QuickSnippetKind::Custom}));
  EXPECT_EQ(found[1],
            (ClassifiedFragment{"AB-12", std::nullopt, 15, 20, db::QuickSnippetKind::Number}));
  // The result stays in text order: this rule match at byte 21 follows the plain number at 15.
  EXPECT_EQ(found[2], (ClassifiedFragment{"T-7", "Ticket", 21, 24, db::QuickSnippetKind::Custom}));

  EXPECT_EQ(classify_fragments("see T-2024 and AB-12 T-7", false, 1, compiled).size(), 1u);
}

TEST(Fragments, EstimatesChipWidths) {
  // The widths agree with 12 pixels plus 7 for a narrow and 14 for a wide character, at least 24:
  // "abc" is 12 + 21 = 33, "中文" is 12 + 28 = 40, and "a" would be 19 but is raised to 24.
  const std::pair<std::string_view, double> cases[] = {{"abc", 33},  {"a", 24}, {"", 24},
                                                       {"中文", 40}, {"😀", 26}, {"한", 26}};
  for (const auto& [word, width] : cases) {
    EXPECT_EQ(estimate_word_chip_width(word, true), (std::pair{true, width})) << word;
  }
  EXPECT_FALSE(estimate_word_chip_width("a", false).first);
}

}  // namespace
}  // namespace sv::core::clipboard
