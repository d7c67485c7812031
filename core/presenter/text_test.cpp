#include "core/presenter/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sv::core::presenter {
namespace {

settings::CompiledRules sensitive_rules(std::vector<std::string> patterns) {
  std::vector<settings::CustomRule> rules;
  for (std::string& pattern : patterns) {
    rules.push_back({.id = "r" + std::to_string(rules.size()),
                     .name = "rule",
                     .pattern = std::move(pattern),
                     .action = settings::CustomRuleAction::Sensitive,
                     .enabled = true});
  }
  return settings::compile_custom_rules(rules);
}

TEST(MaskLines, MasksEveryLineKeepingFourCharactersAtEachEnd) {
  struct Case {
    std::string text;
    std::string masked;
  };
  const std::vector<Case> cases = {
      {"hello world\nok", "hell***orld\n**"},
      {"12345678", "********"},
      {std::string(30, 'a') + "wxyz", "aaaa********wxyz"},
      {"", ""},
      {"a\n\nb", "*\n\n*"},
      {"äöüäöüäöüß", "äöüä**äöüß"},  // counted in characters, not bytes
  };
  for (const Case& c : cases) EXPECT_EQ(mask_lines(c.text), c.masked) << c.text;
}

TEST(PresentTextItem, TextWithoutSecretsHasEveryLineMasked) {
  EXPECT_EQ(present_text_item("hello world\nok", {}), "hell***orld\n**");
}

TEST(PresentTextItem, MasksOnlyTheSecretSpanOfASentence) {
  const std::string secret = "S" + std::string(35, 'x') + "tail";
  const std::string text = "the key is " + secret + " do not share";
  EXPECT_EQ(present_text_item(text, sensitive_rules({"Sx+tail"})),
            "the key is Sxx********tail do not share");
}

TEST(PresentTextItem, MergesOverlappingSpansAndKeepsTouchingSpansApart) {
  EXPECT_EQ(
      present_text_item("xx abcdefghijklmnopq yy", sensitive_rules({"abcdefghij", "hijklmnopq"})),
      "xx abc********nopq yy");
  EXPECT_EQ(present_text_item("aaaaaaaaabbbbbbbbb", sensitive_rules({"a{9}", "b{9}"})),
            "aaa**aaaabbb**bbbb");
}

TEST(PresentTextItem, DetectedCredentialIsMaskedAndTheRestKept) {
  const std::string text = "aws AKIAIOSFODNN7EXAMPLE here";
  const std::string redacted = present_text_item(text, {});
  EXPECT_EQ(redacted.find("AKIAIOSFODNN7EXAMPLE"), std::string::npos) << redacted;
  EXPECT_TRUE(redacted.starts_with("aws ")) << redacted;
  EXPECT_TRUE(redacted.ends_with(" here")) << redacted;
}

TEST(CountTextLines, CountsNonEmptyLines) {
  EXPECT_EQ(count_text_lines(""), 0u);
  EXPECT_EQ(count_text_lines("a\n\nb\n"), 2u);
  EXPECT_EQ(count_text_lines("\n\n"), 0u);
}

TEST(EstimateTextRows, CountsWidthUnitsPerRow) {
  struct Case {
    std::string text;
    std::uint32_t rows;
  };
  std::string astral;
  for (int i = 0; i < 17; ++i) astral += "\U0001F600";
  std::string many_lines;
  for (int i = 0; i < 100; ++i) many_lines += "ab\n";
  const std::vector<Case> cases = {
      {"", 0},
      {std::string(32, 'a'), 1},
      {std::string(33, 'a'), 2},
      {astral, 2},
      {many_lines, 64},
      {"a\n", 2},
      {std::string(100000, 'a'), 64},
  };
  for (const Case& c : cases) EXPECT_EQ(estimate_text_rows(c.text), c.rows) << c.text.size();
}

TEST(MeasureTextView, WordsModeGivesChipsElseRows) {
  const TextView words = measure_text_view("hello world", true);
  ASSERT_TRUE(std::holds_alternative<WordsView>(words));
  EXPECT_EQ(std::get<WordsView>(words).chips.size(), 2u);
  EXPECT_EQ(measure_text_view("hello world", false), TextView(LinesView{1}));
  EXPECT_EQ(measure_text_view("   ", true), TextView(LinesView{1}));
}

}  // namespace
}  // namespace sv::core::presenter
