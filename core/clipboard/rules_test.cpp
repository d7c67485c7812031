#include "core/clipboard/rules.h"

#include <gtest/gtest.h>

#include <vector>

namespace sv::core::clipboard {
namespace {

using settings::CustomRuleAction;

TEST(Rules, MatchesTheRulesOfTheAskedActionAnywhereInTheText) {
  const std::vector<settings::CustomRule> rules = {
      {"1", "Letters", "abc", CustomRuleAction::Ignore, true},
      {"2", "Any case", "(?i)secret", CustomRuleAction::Sensitive, true},
      {"3", "Whole", "^id-[0-9]+$", CustomRuleAction::Snippet, true},
      {"4", "Off", "zzz", CustomRuleAction::Ignore, false},
      {"5", "Broken", "(", CustomRuleAction::Ignore, true},
  };
  const settings::CompiledRules compiled = settings::compile_custom_rules(rules);
  struct Case {
    std::string_view text;
    CustomRuleAction action;
    bool matches;
  };
  const Case cases[] = {
      {"xxabcxx", CustomRuleAction::Ignore, true},   // a search, not a whole-text match
      {"xxABCxx", CustomRuleAction::Ignore, false},  // case-sensitive by default
      {"xxabcxx", CustomRuleAction::Sensitive, false},
      {"my SeCrEt", CustomRuleAction::Sensitive, true},
      {"my SeCrEt", CustomRuleAction::Ignore, false},
      {"id-42", CustomRuleAction::Snippet, true},
      {"see id-42", CustomRuleAction::Snippet, false},
      {"zzz", CustomRuleAction::Ignore, false},  // disabled rules are not compiled
      {"(", CustomRuleAction::Ignore, false},    // nor are invalid ones
      {"", CustomRuleAction::Ignore, false},
      {"漢字abc", CustomRuleAction::Ignore, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rule_matches_text(compiled, c.action, c.text), c.matches)
        << c.text << " / " << static_cast<int>(c.action);
  }
  EXPECT_FALSE(rule_matches_text({}, CustomRuleAction::Ignore, "abc"));
}

}  // namespace
}  // namespace sv::core::clipboard
