/*
 * Table-driven tests check how typed search text is classified and how two-character searches are
 * derived from it. The first two tests call prepare_item_search directly; the third feeds its
 * result into two_character_search, so its rows depend on both functions. No database is opened.
 */
#include "core/db/item_search.h"

#include <string>

#include <gtest/gtest.h>

namespace sv::core::db {
namespace {

using SearchKind = ItemSearch::Kind;

}  // namespace

// Must stay outside the unnamed namespace: GoogleTest finds it by argument-dependent lookup in the
// namespace of ItemSearch, and that lookup does not reach into an unnamed namespace.
void PrintTo(const ItemSearch& search, std::ostream* out) {
  *out << "{kind " << static_cast<int>(search.kind) << ", \"" << search.text << "\"}";
}

namespace {

struct SearchCase {
  const char* name;
  // Optional, so that a row can tell an absent text from one that holds nothing but blanks.
  std::optional<std::string> typed;
  ItemSearch expected;
};

TEST(PrepareItemSearch, ChoosesTheIndexByTheShortestWord) {
  const SearchCase cases[] = {
      {"nothing", std::nullopt, {}},
      {"blanks only", " \t\u3000 ", {}},
      {"one long word", "hello", {SearchKind::Match, "\"hello\""}},
      {"words of three, trimmed", "  foo  bar ", {SearchKind::Match, "\"foo\" \"bar\""}},
      {"quotes stay inside one term", "say\"hi\"", {SearchKind::Match, "\"say\"\"hi\"\"\""}},
      {"three CJK characters", "剪贴板", {SearchKind::Match, "\"剪贴板\""}},
      {"two words of two", "ab cd", {SearchKind::Like, "ab cd"}},
      {"a long word then a short one", "hello wo", {SearchKind::Like, "hello wo"}},
      {"two CJK characters", "中文", {SearchKind::Like, "中文"}},
      {"inner blanks kept for LIKE", "a \u3000 b", {SearchKind::Like, "a \u3000 b"}},
      {"LIKE wildcards escaped", "5% _\\", {SearchKind::Like, "5\\% \\_\\\\"}},
  };
  for (const SearchCase& c : cases) {
    EXPECT_EQ(prepare_item_search(c.typed), c.expected) << c.name;
  }
}

TEST(PrepareItemSearch, TextsTooLongForLikeAreLookedUpWithInstr) {
  // The bound pattern is the escaped text with a percent sign on each side.
  const std::string fits = "ab " + std::string(kMaxLikePatternBytes - 5, 'x');
  // 3 bytes of "ab " and 49,995 of "x" make 49,998; with the two percent signs the pattern is
  // exactly 50,000 bytes, the longest still allowed.
  EXPECT_EQ(prepare_item_search(fits).kind, SearchKind::Like);

  const std::string too_long = "Ab " + std::string(kMaxLikePatternBytes - 4, 'X');
  const ItemSearch search = prepare_item_search(too_long);
  EXPECT_EQ(search.kind, SearchKind::Contains);
  // One byte more gives a pattern of 50,001. Capitals in the input show that Contains lowers its
  // text, which Like leaves as typed.
  EXPECT_EQ(search.text, "ab " + std::string(kMaxLikePatternBytes - 4, 'x'));

  // Escapes count: 25,000 percent signs need 50,000 bytes before the two
  // surrounding ones.
  EXPECT_EQ(prepare_item_search("a " + std::string(24998, '%')).kind, SearchKind::Like);
  // 2 + 2 * 24,999 + 2 = 50,002 bytes, whereas the row of 24,998 signs ends at exactly 50,000.
  EXPECT_EQ(prepare_item_search("a " + std::string(24999, '%')).kind, SearchKind::Contains);
}

TEST(TwoCharacterSearch, FoldsAsTheTrigramIndexAndLowerDoOrDeclines) {
  struct Case {
    const char* name;
    const char* typed;
    std::optional<TwoCharacterSearch> expected;
  };
  const Case cases[] = {
      {"ASCII letters are lowered", "Zi", TwoCharacterSearch{"zi", "zj"}},
      {"CJK characters stay, the last byte is raised", "中文",
       TwoCharacterSearch{"中文", "中\xe6\x96\x88"}},
      {"wildcards are searched as typed", "5%", TwoCharacterSearch{"5%", "5&"}},
      {"a backslash too", "\\_", TwoCharacterSearch{"\\_", "\\`"}},
      {"lower case beyond ASCII stays", "жи", TwoCharacterSearch{"жи", "ж\xd0\xb9"}},
      {"a capital beyond ASCII declines", "Жи", std::nullopt},
      {"so does a small letter that the tokenizer folds", "\u017ft", std::nullopt},
      {"and a final sigma", "\u03c2a", std::nullopt},
      {"one character", "z", std::nullopt},
      {"three characters", "z i", std::nullopt},
      {"a word search", "zinc", std::nullopt},
      {"no search", "", std::nullopt},
  };
  for (const Case& c : cases) {
    // Going through prepare_item_search means wildcards arrive here escaped: "5%" is held as "5\%"
    // and must still count as two characters.
    EXPECT_EQ(two_character_search(prepare_item_search(c.typed)), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace sv::core::db
