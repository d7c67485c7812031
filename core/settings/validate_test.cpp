/*
 * Pins which settings records pass validation and the exact message of each refusal. Record tests
 * start from the default settings, change the fields under test and compare the resulting text,
 * where an empty text stands for success. Custom rules are tested twice: through the whole record
 * for their texts in two languages, and directly for the error codes and their order. Some rows
 * lean on the default panel strokes and on the values of the limits, so a change to either needs a
 * change here.
 */
#include "core/settings/validate.h"

#include <functional>

#include <gtest/gtest.h>

namespace sv::core::settings {
namespace {

using Change = std::function<void(Settings&)>;

// The default name and pattern make a rule that passes, so a test spells out only the part it
// wants refused.
CustomRule named_rule(std::string id, std::string name = "Rule", std::string pattern = "\\d+") {
  return {std::move(id), std::move(name), std::move(pattern), CustomRuleAction::Snippet, true};
}

// Validation reads only the id of a cleanup rule, so the other members keep their defaults.
RetentionRule cleanup_rule(std::string id) {
  RetentionRule r;
  r.id = std::move(id);
  return r;
}

// The ids r0, r1 and so on never repeat, which leaves the count as the only possible fault: 50
// rules pass and 51 are refused.
std::vector<CustomRule> numbered_rules(std::size_t count) {
  std::vector<CustomRule> rules;
  for (std::size_t i = 0; i < count; ++i) rules.push_back(named_rule("r" + std::to_string(i)));
  return rules;
}

// Distinct ids again, so that with 33 rules the message can only be about the count.
std::vector<RetentionRule> numbered_cleanup_rules(std::size_t count) {
  std::vector<RetentionRule> rules;
  for (std::size_t i = 0; i < count; ++i) rules.push_back(cleanup_rule("c" + std::to_string(i)));
  return rules;
}

// The message of validating the default record changed by `change`; empty
// when it passes.
std::string outcome(const Change& change) {
  // A fresh record for each call keeps one case's change from reaching the next.
  Settings settings = settings_default();
  change(settings);
  const auto result = settings_validate(settings);
  return result ? std::string() : result.error().full();
}

// The table below builds on this: if the defaults broke a rule, rows expecting success would fail
// and rows for later rules would see the wrong message.
TEST(SettingsValidate, DefaultRecordPasses) { EXPECT_TRUE(settings_validate(settings_default())); }

TEST(SettingsValidate, RulesAndTheirMessages) {
  struct Case {
    const char* what;
    Change change;
    std::string expected;  // empty: passes
  };
  // This helper and those after it return a closure that holds its own copy of the argument,
  // because it runs only in the loop at the end, when the parameter is gone.
  const auto group = [](std::string selection) {
    return [selection](Settings& s) { s.clipboard.window.select_group_on_open = selection; };
  };
  const auto cleanup = [](std::vector<RetentionRule> rules) {
    return [rules](Settings& s) { s.clipboard.history.rules = rules; };
  };
  const auto device = [](std::string name) {
    return [name](Settings& s) { s.sync.lan.device_name = name; };
  };
  const auto image_limit = [](std::uint32_t mb) {
    return [mb](Settings& s) { s.sync.lan.max_image_mb = mb; };
  };
  // Replaces the whole map. Actions without an entry keep their default strokes, which is why
  // "secondary-d" on copySelected alone already clashes, and why setting favoriteSelected to an
  // empty text frees it.
  const auto panel = [](std::map<std::string, std::string> entries) {
    return [entries](Settings& s) { s.shortcuts.panel = entries; };
  };
  // Sets all three hotkeys, so that no default takes part in the comparison.
  const auto globals = [](std::string open, std::string preference, std::string plain) {
    return [=](Settings& s) {
      s.shortcuts.open_clipboard = open;
      s.shortcuts.open_preference = preference;
      s.shortcuts.paste_plain = plain;
    };
  };
  const std::string group_error = "open group selection is invalid";
  const std::string id_error = "cleanup rule ids must be unique and non-empty";
  const std::string unique_error = "panel shortcuts must be unique";
  const std::string global_error = "global shortcuts must be unique";
  // Each of these characters takes three bytes in UTF-8, so the name that passes is 120 bytes
  // long; a limit counted in bytes would refuse it.
  std::string chinese_40;
  for (int i = 0; i < 40; ++i) chinese_40 += "名";

  // Rows sit on both sides of each limit: 32 and 33 cleanup rules, 40 and 41 characters, 0 and 1
  // MB, 100 and 101 MB. The hotkey rows show that order, case and blanks do not matter (" c + alt
  // " equals "Alt+C"), while "Ctrl+C" and "Control+C" stay different.
  const Case cases[] = {
      {"group:7", group("group:7"), ""},
      {"group: 7", group("group: 7"), ""},
      {"preserve", group("preserve"), ""},
      {"group: alone", group("group:"), group_error},
      {"group: and blanks", group("group:   "), group_error},
      {"Group:7", group("Group:7"), group_error},
      {"leading blank", group(" all"), group_error},
      {"ALL", group("ALL"), group_error},
      {"empty selection", group(""), group_error},

      {"32 cleanup rules", cleanup(numbered_cleanup_rules(32)), ""},
      {"33 cleanup rules", cleanup(numbered_cleanup_rules(33)),
       "at most 32 cleanup rules are allowed"},
      {"ids a and ' a'", cleanup({cleanup_rule("a"), cleanup_rule(" a")}), ""},
      {"ids a and a", cleanup({cleanup_rule("a"), cleanup_rule("a")}), id_error},
      {"empty id", cleanup({cleanup_rule("")}), id_error},
      {"blank id", cleanup({cleanup_rule("  ")}), id_error},

      {"40 Chinese characters", device(chinese_40), ""},
      {"41 Chinese characters", device(chinese_40 + "名"),
       "device name must be at most 40 characters"},
      {"empty device name", device(""), ""},
      {"maxImageMb 0", image_limit(0), "image size limit must be between 1 and 100 MB"},
      {"maxImageMb 101", image_limit(101), "image size limit must be between 1 and 100 MB"},
      {"maxImageMb 1", image_limit(1), ""},
      {"maxImageMb 100", image_limit(100), ""},

      {"fixed action, even empty", panel({{"navigate", ""}}),
       "panel action navigate has fixed keys"},
      {"unknown action ignored", panel({{"noSuchAction", "whatever"}}), ""},
      {"pasteNth secondary-shift", panel({{"pasteNth", "secondary-shift"}}), ""},
      {"pasteNth shift-", panel({{"pasteNth", "shift-"}}), "invalid panel keystroke for pasteNth"},
      {"bad stroke", panel({{"copySelected", "Control+C"}}),
       "invalid panel keystroke for copySelected"},
      {"entries in key order", panel({{"selectAll", "bad"}, {"copySelected", "bad"}}),
       "invalid panel keystroke for copySelected"},
      {"two actions one stroke",
       panel({{"copySelected", "secondary-x"}, {"selectAll", "secondary-x"}}), unique_error},
      {"another action's default", panel({{"copySelected", "secondary-d"}}), unique_error},
      {"pasteNth onto selectAll's default", panel({{"selectAll", "secondary-1"}}), unique_error},
      {"unbinding frees a default",
       panel({{"favoriteSelected", ""}, {"copySelected", "secondary-d"}}), ""},

      {"Alt+C twice", globals("Alt+C", " c + alt ", ""), global_error},
      {"Ctrl+C and Control+C", globals("Ctrl+C", "Control+C", ""), ""},
      {"two empty globals", globals("Alt+C", "", ""), ""},
      {"pastePlain repeats", globals("Alt+C", "Alt+X", "ALT+x"), global_error},

      {"first failing rule wins",
       [](Settings& s) {
         // The image limit set next is broken as well, but it is checked later, so only the group
         // message may come out.
         s.clipboard.window.select_group_on_open = "";
         s.sync.lan.max_image_mb = 0;
         s.shortcuts.paste_plain = "Alt+C";
       },
       group_error},
      {"device name before image limit",
       [&](Settings& s) {
         // chinese_40 is captured by reference here, which holds because the loop runs before this
         // function returns.
         s.sync.lan.device_name = chinese_40 + "名";
         s.sync.lan.max_image_mb = 0;
       },
       "device name must be at most 40 characters"},
  };
  // All rows share one assertion, so the description is what tells a failing row from the others.
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(c.change), c.expected) << c.what;
  }
}

TEST(SettingsValidate, CustomRuleTextsFollowTheInterfaceLanguage) {
  struct Case {
    const char* what;
    std::vector<CustomRule> rules;
    std::string english;
    std::string chinese;
  };
  // Rules are checked one at a time, so the first rule's blank name is reported before the second
  // rule's repeated id is reached.
  std::vector<CustomRule> blank_name_then_duplicate{named_rule("a", " "), named_rule("a")};
  // The pattern length is tried at 500 and 501 characters. "a?" and "()" are well formed but can
  // match the empty string, so they get a text different from that of the broken "(".
  const Case cases[] = {
      {"51 rules", numbered_rules(51), "At most 50 custom rules are allowed",
       "最多允许 50 条自定义规则"},
      {"duplicate id",
       {named_rule("a"), named_rule("a")},
       "Rule IDs must be non-empty and unique",
       "规则 ID 必须非空且不重复"},
      {"blank name before a later duplicate", blank_name_then_duplicate,
       "Rule name must not be empty", "规则名称不能为空"},
      {"501-character pattern",
       {named_rule("a", "A", std::string(501, 'x'))},
       "Pattern must not exceed 500 characters",
       "正则表达式不能超过 500 个字符"},
      {"invalid pattern",
       {named_rule("a", "A", "(")},
       "Pattern is invalid or too complex",
       "正则表达式无效或过于复杂"},
      {"optional letter",
       {named_rule("a", "A", "a?")},
       "Pattern must not match the empty string",
       "正则表达式不能匹配空字符串"},
      {"empty group",
       {named_rule("a", "A", "()")},
       "Pattern must not match the empty string",
       "正则表达式不能匹配空字符串"},
      {"50 rules", numbered_rules(50), "", ""},
      {"500-character pattern", {named_rule("a", "A", std::string(500, 'x'))}, "", ""},
  };
  for (const auto& c : cases) {
    for (const auto language : {InterfaceLanguage::EnUS, InterfaceLanguage::ZhCN}) {
      const std::string expected = language == InterfaceLanguage::EnUS ? c.english : c.chinese;
      // The language is set in the same record as the rules, since validation picks the language
      // of the text from there. Rows that pass expect an empty text in both.
      EXPECT_EQ(outcome([&](Settings& s) {
                  s.appearance.language = language;
                  s.clipboard.set_custom_rules(c.rules);
                }),
                expected)
          << c.what;
    }
  }
}

TEST(CheckCustomRules, CodesInOrder) {
  EXPECT_EQ(check_custom_rules(numbered_rules(51)), CustomRuleError::TooMany);
  EXPECT_EQ(check_custom_rules(numbered_rules(50)), std::nullopt);
  EXPECT_EQ(check_custom_rules({}), std::nullopt);
  // A space and a tab count as blank, just like an empty id.
  const std::vector<CustomRule> blank_id{named_rule(" \t")};
  EXPECT_EQ(check_custom_rules(blank_id), CustomRuleError::Identity);
  // Ids are compared as written.
  const std::vector<CustomRule> spaced{named_rule("a"), named_rule(" a"), named_rule("A")};
  EXPECT_EQ(check_custom_rules(spaced), std::nullopt);
  // The id test of a rule comes before its name and pattern tests.
  const std::vector<CustomRule> bad_all_over{named_rule("", "", "(")};
  EXPECT_EQ(check_custom_rules(bad_all_over), CustomRuleError::Identity);
  // With a sound id the name is reported next, although the pattern is broken too.
  const std::vector<CustomRule> bad_name_and_pattern{named_rule("a", "", "(")};
  EXPECT_EQ(check_custom_rules(bad_name_and_pattern), CustomRuleError::Name);
}

}  // namespace
}  // namespace sv::core::settings
