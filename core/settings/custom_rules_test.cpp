/*
 * Checks the way from a pattern to the shared compiled list: refusal codes and their texts, the
 * choice of rules, and the life of the cache cell. The cache tests compare returned pointers,
 * since the same address means the same cell and the same build. Refusals are logged while a list
 * is built, so tests that read the log start capturing before they first ask for the rules.
 */
#include "core/settings/custom_rules.h"

#include <future>
#include <thread>

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "core/log/log.h"
#include "core/settings/settings.h"
#include "testing/captured_log.h"

namespace sv::core::settings {
namespace {

// Counts pieces, not bytes: 500 times a three-byte character gives 1500 bytes but 500 characters.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(CompileCustomRule, RefusalCodes) {
  struct Case {
    std::string pattern;
    std::optional<CustomRuleError> refusal;
  };
  // The cases sit on both sides of each limit: 500 and 501 characters, and a repeat count that
  // fits the memory budget next to one that does not. The 501 parentheses would also be invalid,
  // so their TooLong proves which check runs first.
  const Case cases[] = {
      {"\\d{6}", std::nullopt},
      {"(?i)secret", std::nullopt},
      {"\\b", std::nullopt},  // no word boundary in the empty text
      {repeat("a", 500), std::nullopt},
      {repeat("漢", 500), std::nullopt},  // counted in characters, not bytes
      {repeat("a", 501), CustomRuleError::TooLong},
      {repeat("漢", 501), CustomRuleError::TooLong},
      {repeat("(", 501), CustomRuleError::TooLong},  // the length is checked first
      {"(", CustomRuleError::Invalid},
      {"(a)\\1", CustomRuleError::Invalid},     // no back-references
      {"(?=a)", CustomRuleError::Invalid},      // no look-around
      {"\\pL{100}", CustomRuleError::Invalid},  // compiles only beyond the 1 MiB budget
      {"\\pL{10}", std::nullopt},
      {"", CustomRuleError::Empty},
      {"a*", CustomRuleError::Empty},
      {"^", CustomRuleError::Empty},
      {"x|", CustomRuleError::Empty},
  };
  for (const auto& c : cases) {
    // Shortened so that a failure does not print a pattern of 501 characters.
    SCOPED_TRACE(c.pattern.substr(0, 40));
    const auto compiled = compile_custom_rule(c.pattern);
    if (c.refusal) {
      ASSERT_FALSE(compiled);
      EXPECT_EQ(compiled.error(), *c.refusal);
    } else {
      // The message is evaluated only when the assertion fails, which is the only time error()
      // holds a code.
      ASSERT_TRUE(compiled) << custom_rule_error_name(compiled.error());
    }
  }
  // Accepting "(?i)secret" is not enough; the flag must also take effect, so a differently cased
  // word has to match and an incomplete one must not.
  const auto secret = compile_custom_rule("(?i)secret");
  EXPECT_TRUE(RE2::PartialMatch("my SECRET key", **secret));
  EXPECT_FALSE(RE2::PartialMatch("my secre key", **secret));
}

// The engine knows no "(?-u:...)" group; its \b is ASCII already.
TEST(CompileCustomRule, AsciiBoundaryGroupsReadAsPlainBoundaries) {
  struct Case {
    std::string pattern;
    std::string text;
    int matches;  // -1: refused
  };
  // In the first text both numbers stand alone, one with 10 digits and one with 11, so two matches
  // are due. In the second the x before ABC removes the word boundary and leaves one. In the third
  // "\B" accepts "ab" but not "a b". In the last the parenthesis is escaped, so the final one has
  // no partner and the pattern is refused.
  const Case cases[] = {
      {"(?-u:\\b)(?:SF|YT|JT|JDV?)[0-9]{10,15}(?-u:\\b)", "SF1234567890 YT12345678901", 2},
      {"(?-u:\\b)[A-Z]{2,5}-[0-9]{4,8}(?-u:\\b)", "ABC-1234 xABC-1234", 1},
      {"a(?-u:\\B)b", "ab a b", 1},
      // An escaped parenthesis opens no group.
      {"\\(?-u:\\b)", "", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    const auto compiled = compile_custom_rule(c.pattern);
    if (c.matches < 0) {
      EXPECT_FALSE(compiled);
      continue;
    }
    ASSERT_TRUE(compiled) << custom_rule_error_name(compiled.error());
    re2::StringPiece input(c.text);
    // FindAndConsume moves input past each match, so the loop counts matches that do not overlap.
    // It ends because each accepted pattern here consumes at least two characters.
    int found = 0;
    while (RE2::FindAndConsume(&input, **compiled)) ++found;
    EXPECT_EQ(found, c.matches);
  }
}

TEST(SettingsErrorText, EveryCodeInBothLanguages) {
  struct Case {
    CustomRuleError error;
    std::uint8_t code;
    const char* en_us;
    const char* zh_cn;
  };
  const Case cases[] = {
      {CustomRuleError::TooMany, 0, "At most 50 custom rules are allowed",
       "最多允许 50 条自定义规则"},
      {CustomRuleError::Identity, 1, "Rule IDs must be non-empty and unique",
       "规则 ID 必须非空且不重复"},
      {CustomRuleError::Name, 2, "Rule name must not be empty", "规则名称不能为空"},
      {CustomRuleError::TooLong, 3, "Pattern must not exceed 500 characters",
       "正则表达式不能超过 500 个字符"},
      {CustomRuleError::Invalid, 4, "Pattern is invalid or too complex",
       "正则表达式无效或过于复杂"},
      {CustomRuleError::Empty, 5, "Pattern must not match the empty string",
       "正则表达式不能匹配空字符串"},
  };
  for (const auto& c : cases) {
    // Pins the numbers as well as the texts, because the number is the failure code and also
    // selects the row of texts.
    EXPECT_EQ(static_cast<std::uint8_t>(c.error), c.code);
    EXPECT_EQ(settings_error_text(c.error, InterfaceLanguage::EnUS), c.en_us);
    EXPECT_EQ(settings_error_text(c.error, InterfaceLanguage::ZhCN), c.zh_cn);
  }
}

// The id also supplies the name, so tests can tell rules apart by id alone; the action is Snippet
// throughout.
CustomRule rule(std::string id, std::string pattern, bool enabled = true) {
  return {id, "Rule " + id, std::move(pattern), CustomRuleAction::Snippet, enabled};
}

std::vector<std::string> compiled_ids(const CompiledRules& compiled) {
  std::vector<std::string> ids;
  for (const auto& c : compiled.rules) ids.push_back(c.rule.id);
  return ids;
}

// Of five rules only "a" and "b" remain. The disabled one disappears without a log line, while
// "bad" and "empty" are each logged with their refusal, in list order.
TEST(CompiledCustomRules, EnabledAcceptedRulesInListOrder) {
  sv::testing::CapturedLog log(log::Level::Warn);
  Clipboard clipboard;
  clipboard.set_custom_rules({rule("a", "\\d+"), rule("off", "x", false), rule("bad", "("),
                              rule("empty", "a*"), rule("b", "[a-z]+@[a-z]+")});
  const auto compiled = compiled_custom_rules(clipboard);
  EXPECT_EQ(compiled_ids(*compiled), (std::vector<std::string>{"a", "b"}));
  // The expression at index 0 belongs to the rule at index 0, so it must find the digits.
  EXPECT_TRUE(RE2::PartialMatch("id 42", *compiled->rules[0].expression));
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{
                "WARN skelvoran_core::clipboard::rules invalid custom rule bad: Invalid",
                "WARN skelvoran_core::clipboard::rules invalid custom rule empty: Empty"}));
}

// Builds 52 rules. The two beyond the limit differ on purpose: "late" would compile, so its
// absence shows the cut, and "late-and-bad" would be logged if it were tried.
TEST(CompiledCustomRules, EntriesAfterTheFiftiethAreNeverCompiled) {
  sv::testing::CapturedLog log(log::Level::Warn);
  std::vector<CustomRule> rules;
  for (int i = 0; i < 50; ++i) rules.push_back(rule(std::to_string(i), "x" + std::to_string(i)));
  rules.push_back(rule("late-and-bad", "("));
  rules.push_back(rule("late", "y"));
  Clipboard clipboard;
  clipboard.set_custom_rules(rules);
  const auto compiled = compiled_custom_rules(clipboard);
  ASSERT_EQ(compiled->rules.size(), 50u);
  // Ids count from 0, so the fiftieth rule is "49".
  EXPECT_EQ(compiled->rules.back().rule.id, "49");
  EXPECT_TRUE(log.lines().empty());
}

// Copies of copies reach the same cell, whichever record asks first. The last check compares two
// default records: both returned pointers keep their cells alive during the comparison, so the
// addresses cannot coincide by reuse.
TEST(CompiledCustomRules, CopiesShareOneCellAndNewRecordsStartEmpty) {
  Settings stored;
  stored.clipboard.set_custom_rules({rule("a", "x+")});
  const Settings snapshot = stored;
  const Settings later_snapshot = snapshot;

  const auto first = compiled_custom_rules(snapshot.clipboard);
  EXPECT_EQ(compiled_custom_rules(stored.clipboard), first);
  EXPECT_EQ(compiled_custom_rules(later_snapshot.clipboard), first);

  // The same rules read anew from JSON get a cell of their own.
  const auto reread = settings_from_value(settings_to_value(stored));
  ASSERT_TRUE(reread);
  // Equal although the stored record's cell is filled and the new one is empty, because the cache
  // never counts in a comparison.
  EXPECT_EQ(*reread, stored);
  // Has to come before the next request for the rules, which fills this cell.
  EXPECT_NE(json::render(reread->clipboard).find("compiled_rule_cache: RuleCache(<empty>)"),
            std::string::npos);
  EXPECT_NE(compiled_custom_rules(reread->clipboard), first);

  // So does a default record.
  EXPECT_NE(compiled_custom_rules(Clipboard{}), compiled_custom_rules(Clipboard{}));
}

// An edit replaces the cell of the edited record only. Had the cell been kept, the request after
// the edit would still return the list compiled from "old".
TEST(CompiledCustomRules, EditingTheRulesGivesAFreshCache) {
  Clipboard stored;
  stored.set_custom_rules({rule("a", "old")});
  const Clipboard snapshot = stored;
  // Fills the cell before the edit, so that there is an outdated list that could wrongly be
  // returned.
  ASSERT_EQ(compiled_custom_rules(stored)->rules.front().rule.pattern, "old");

  stored.set_custom_rules({rule("a", "new")});
  const auto edited = compiled_custom_rules(stored);
  ASSERT_EQ(edited->rules.size(), 1u);
  EXPECT_EQ(edited->rules.front().rule.pattern, "new");
  EXPECT_TRUE(RE2::PartialMatch("brand new", *edited->rules.front().expression));
  // A snapshot taken before the edit keeps the list of its own rules.
  EXPECT_EQ(compiled_custom_rules(snapshot)->rules.front().rule.pattern, "old");
}

// Sixteen threads ask for the same unbuilt cell at once. One of them builds, and the others must
// get that same list and not one of their own.
TEST(CompiledCustomRules, BuiltOnceUnderConcurrentFirstUse) {
  sv::testing::CapturedLog log(log::Level::Warn);
  Clipboard stored;
  stored.set_custom_rules({rule("a", "x+"), rule("bad", "(")});
  constexpr int kThreads = 16;
  // Copies made from one record, so all of them hold the same cell.
  std::vector<Clipboard> copies(kThreads, stored);
  // Each thread writes only its own element, so no lock is needed.
  std::vector<std::shared_ptr<const CompiledRules>> results(kThreads);
  // Not a std::latch: in mingw-w64's libstdc++ its wait is the atomic wait
  // that can miss its wake-up (see core/runtime/CMakeLists.txt).
  std::promise<void> go;
  const std::shared_future<void> start = go.get_future().share();
  {
    // The threads are joined when this block ends, before the results are read. The start signal
    // must be given inside the block, or the joins would wait forever.
    std::vector<std::jthread> threads;
    for (int i = 0; i < kThreads; ++i) {
      // The index is captured by value, since i changes while the threads are already running.
      threads.emplace_back([&, i] {
        start.wait();
        results[i] = compiled_custom_rules(copies[i]);
      });
    }
    go.set_value();
  }
  for (const auto& r : results) {
    EXPECT_EQ(r, results.front());
    // The same list implies the same expressions; this also shows that a list with a usable first
    // rule came back.
    EXPECT_EQ(r->rules.front().expression, results.front()->rules.front().expression);
  }
  // The refused rule is logged by the one build only.
  EXPECT_EQ(log.lines().size(), 1u);
}

// The rules are requested through the original but rendered through the copy, so the second
// rendering shows the shared cell. The quote in the pattern checks the escaping in both places
// where the pattern appears.
TEST(CompiledCustomRules, RenderingShowsTheCellOnceBuilt) {
  Clipboard clipboard;
  clipboard.set_custom_rules({rule("a", "x\"+")});
  const Clipboard copy = clipboard;
  // Rendering must not fill the cell, so this first look still finds it empty.
  EXPECT_NE(json::render(copy).find("compiled_rule_cache: RuleCache(<empty>) }"),
            std::string::npos);
  (void)compiled_custom_rules(clipboard);
  EXPECT_NE(
      json::render(copy).find(
          R"(compiled_rule_cache: RuleCache(CompiledRules { rules: [(CustomRule { id: "a", name: "Rule a", pattern: "x\"+", action: Snippet, enabled: true }, Regex("x\"+"))] }) })"),
      std::string::npos)
      << json::render(copy);
}

}  // namespace
}  // namespace sv::core::settings
