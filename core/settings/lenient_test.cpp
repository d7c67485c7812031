/*
 * Pins the tolerant settings reader: what it keeps of a damaged file, which values it reports and
 * what it logs. Most tests are tables whose rows give a file text, the edits that turn the default
 * record into the expected one, the expected fallback keys and the route the load should take. A
 * shared fixture writes each text to disk, loads it and compares record, keys, all-defaults flag
 * and warnings. Tests that need a special file on disk call the loader directly, and the last two
 * cover the history query and the reading of a value in memory.
 */
#include "core/settings/lenient.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/fs/guarded_read.h"
#include "core/fs/path_text.h"
#include "testing/captured_log.h"
#include "testing/hostile_files.h"
#include "testing/platform_skips.h"
#include "testing/temp_dir.h"

namespace sv::core::settings {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using Change = std::function<void(Settings&)>;

// How a file was taken: read strictly as it stands (after the custom-rule
// step), merged value by value, or replaced by the defaults as a whole.
enum class Path { Strict, Merged, Defaults };

// One row of a table. Rows stop at the last member they need, so a row without a path expects a
// strict read. An empty change means that the plain defaults are expected.
struct Case {
  const char* what;
  std::string text;
  Change change;                  // applied to settings_default() for the expected record
  std::vector<std::string> keys;  // expected fallback keys
  Path path = Path::Strict;
  std::string defaults_warning{};  // beginning of the one warning of Path::Defaults
};

// GoogleTest builds a new fixture for each test, but all rows of one table share its folder and
// its log.
class LenientLoad : public ::testing::Test {
 protected:
  // Rows reuse one path, so each text takes the place of the one before it.
  std::optional<LoadedSettings> load(std::string_view text) {
    const auto file = dir_ / "settings.json";
    sv::testing::write_file(file, text);
    return settings_load_file(file);
  }

  void check(const Case& c) {
    SCOPED_TRACE(c.what);
    // Warnings of earlier rows would otherwise be counted against this one.
    log_.clear();
    const auto loaded = load(c.text);
    // A failed assertion leaves only this function, so the loop in the test still goes on to its
    // next row. It also guards the dereferences below.
    ASSERT_TRUE(loaded);
    Settings expected = settings_default();
    if (c.change) c.change(expected);
    EXPECT_EQ(loaded->settings, expected);
    EXPECT_EQ(loaded->fallback_keys, c.keys);
    EXPECT_EQ(loaded->all_defaults, c.path == Path::Defaults);

    switch (c.path) {
      case Path::Strict:
        // Strict rows may still expect keys: rules dropped by the custom-rule step are returned in
        // fallback_keys, but the strict path returns before the loop that logs them.
        EXPECT_THAT(log_.warnings(), IsEmpty());
        break;
      case Path::Merged: {
        std::vector<std::string> lines;
        for (const auto& key : c.keys) {
          lines.push_back("settings field " + key + " unreadable, using its default");
        }
        // Compares the whole list, so the order and number of warnings count too. Custom-rule keys
        // are logged here as well, since the merge starts its key list with them. A row without
        // keys expects silence.
        EXPECT_EQ(log_.warnings(), lines);
        break;
      }
      case Path::Defaults:
        // Exactly one warning may appear. Only its beginning is compared, because the text of the
        // underlying error can follow.
        EXPECT_THAT(log_.warnings(), ElementsAre(StartsWith(c.defaults_warning)));
        break;
    }
  }

  sv::testing::TempDir dir_;
  sv::testing::CapturedLog log_;
};

constexpr const char* kNotJson = "settings file is not valid JSON, using defaults: ";
constexpr const char* kNotObject = "settings file is not a JSON object, using defaults";

TEST_F(LenientLoad, MissingFileGivesNothingAndLogsNothing) {
  EXPECT_EQ(settings_load_file(dir_ / "settings.json"), std::nullopt);
  // A missing parent folder gives the same not_found status as a missing file, so it also counts
  // as no file.
  EXPECT_EQ(settings_load_file(dir_ / "no-such-dir" / "settings.json"), std::nullopt);
  EXPECT_THAT(log_.warnings(), IsEmpty());
}

TEST_F(LenientLoad, WholeFileFallbacks) {
  // The rows follow the order of the reader's checks. A byte-order mark is valid UTF-8, so it
  // passes the encoding check and is refused as JSON. The last four texts are valid JSON, fail the
  // strict read and only then meet the object check; an array gets that far because a list can be
  // a record in positional form.
  const Case cases[] = {
      {"empty file", "", {}, {}, Path::Defaults, kNotJson},
      {"byte-order mark", "\xEF\xBB\xBF{}", {}, {}, Path::Defaults, kNotJson},
      {"text after the value", "{} x", {}, {}, Path::Defaults, kNotJson},
      {"broken JSON", R"({"general": {"autoStart": true)", {}, {}, Path::Defaults, kNotJson},
      {"null", "null", {}, {}, Path::Defaults, kNotObject},
      {"number", "5", {}, {}, Path::Defaults, kNotObject},
      {"text", R"("settings")", {}, {}, Path::Defaults, kNotObject},
      {"array that does not read", "[1]", {}, {}, Path::Defaults, kNotObject},
  };
  for (const auto& c : cases) check(c);
}

TEST_F(LenientLoad, BytesThatAreNotUtf8AreUnreadable) {
  // The byte 0xFF never occurs in UTF-8. The encoding is checked before the JSON is parsed, so the
  // warning is the one that names the file and not kNotJson.
  check({"not UTF-8",
         "{\"general\": \"\xFF\"}",
         {},
         {},
         Path::Defaults,
         "settings file " + core::fs::path_utf8(dir_ / "settings.json") +
             " unreadable, using defaults: "});
}

TEST_F(LenientLoad, FileThatCannotBeExaminedIsUnreadableNotMissing) {
  // A symbolic link to itself: its metadata cannot be read (ELOOP), which
  // must not pass for a missing file that a first run may write over.
  SV_SKIP_WITHOUT_SYMLINKS();
  const auto file = dir_ / "settings.json";
  std::filesystem::create_symlink(file, file);
  const auto loaded = settings_load_file(file);
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(loaded->all_defaults);
  EXPECT_EQ(loaded->settings, settings_default());
  // The system's own error text follows and differs between platforms, so the match stops before
  // it.
  EXPECT_THAT(log_.warnings(), ElementsAre(StartsWith("settings file " + core::fs::path_utf8(file) +
                                                      " unreadable")));
}

TEST_F(LenientLoad, AFolderInTheFilesPlaceIsUnreadableNotMissing) {
  const auto directory = dir_ / "config";
  std::filesystem::create_directories(directory);
  // Asking for the status of a folder succeeds, so this load gets past the metadata check and is
  // refused by the guarded read, which takes regular files only.
  const auto from_directory = settings_load_file(directory);
  ASSERT_TRUE(from_directory);
  EXPECT_TRUE(from_directory->all_defaults);
}

TEST_F(LenientLoad, SoundFilesReadStrictly) {
  // These texts read without the merge, so none may leave a key or a warning. In the positional
  // form a list stands for a record and its items fill the members in order: [true] is the general
  // section with autoStart set, and the object after it is the appearance section.
  const Case cases[] = {
      {"empty object", "{}", {}, {}},
      {"golden default text", settings_to_text(settings_default()), {}, {}},
      {"positional form",
       R"([[true], {"theme": "dark"}])",
       [](Settings& s) {
         s.general.auto_start = true;
         s.appearance.theme = ThemeChoice::Dark;
       },
       {}},
      {"later duplicate wins",
       R"({"general": {"autoStart": false, "autoStart": true}})",
       [](Settings& s) { s.general.auto_start = true; },
       {}},
      {"unknown keys skipped",
       R"({"bogus": 1, "general": {"bogus": 2, "dockIcon": true}})",
       [](Settings& s) { s.general.dock_icon = true; },
       {}},
      {"preview without textView reads plain",
       R"({"clipboard": {"preview": {"gap": 10}}})",
       [](Settings& s) {
         s.clipboard.preview.gap = 10;
         // When the preview object is present but has no textView, strict reading gives Plain. The
         // merge lays the same object over the default record instead and keeps the section
         // default, as the "nested records" row below expects.
         s.clipboard.preview.text_view = PreviewTextView::Plain;
       },
       {}},
      {"rules that validation would refuse load as they stand",
       R"({"clipboard": {"history": {"rules": [{"id": " "}, {"id": " "}]}},
           "sync": {"lan": {"maxImageMb": 500}}})",
       [](Settings& s) {
         RetentionRule blank;
         blank.id = " ";
         // Two rules with the same blank id both load, because the reader validates nothing but
         // custom rules.
         s.clipboard.history.rules = {blank, blank};
         s.sync.lan.max_image_mb = 500;
       },
       {}},
  };
  for (const auto& c : cases) check(c);
}

TEST_F(LenientLoad, BadValuesCostOnlyThemselves) {
  // Keys are expected in the order in which the members stand in the file, not sorted: trayIcon,
  // trayClick, dockIcon. A section of the wrong type, such as "general": 5, is reported once under
  // its own name and not member by member.
  const Case cases[] = {
      {"bad theme keeps the rest",
       R"({"general": {"autoStart": true},
           "appearance": {"theme": "sepia", "language": "en-US"}})",
       [](Settings& s) {
         s.general.auto_start = true;
         s.appearance.language = InterfaceLanguage::EnUS;
       },
       {"appearance.theme"},
       Path::Merged},
      {"section that is not an object",
       R"({"general": 5, "appearance": {"theme": "dark"}})",
       [](Settings& s) { s.appearance.theme = ThemeChoice::Dark; },
       {"general"},
       Path::Merged},
      {"wrong types in one section",
       R"({"general": {"trayIcon": "yes", "autoStart": true, "trayClick": "Preference",
                       "dockIcon": 1}})",
       [](Settings& s) { s.general.auto_start = true; },
       {"general.trayIcon", "general.trayClick", "general.dockIcon"},
       Path::Merged},
      {"unknown keys dropped silently on the merge path",
       R"({"bogus": {"x": 1}, "general": {"bogus": 2, "trayIcon": "yes", "autoStart": true}})",
       [](Settings& s) { s.general.auto_start = true; },
       {"general.trayIcon"},
       Path::Merged},
      {"history null",
       R"({"clipboard": {"history": null, "capture": {"maxTextMb": 8}}})",
       [](Settings& s) { s.clipboard.capture.max_text_mb = 8; },
       {"clipboard.history"},
       Path::Merged},
      {"clipboard not an object",
       R"({"clipboard": 5, "onboarding": {"lastStep": 3}})",
       [](Settings& s) { s.onboarding.last_step = 3; },
       {"clipboard"},
       Path::Merged},
      {"capture members one by one",
       R"({"clipboard": {"capture": {"order": ["text", "TEXT", "image", "text"],
                                     "maxTextMb": -1, "maxImageMb": 4294967296,
                                     "html": false, "rtf": 1.5}}})",
       [](Settings& s) {
         // The list does not read as a whole, so its items are tried singly: "TEXT" at position 1
         // fails and the repeated "text" stays. The numbers -1 and 4294967296, one more than 32
         // unsigned bits can hold, are refused rather than clamped or wrapped.
         s.clipboard.capture.order = {CaptureKind::Text, CaptureKind::Image, CaptureKind::Text};
         s.clipboard.capture.html = false;
       },
       {"clipboard.capture.order[1]", "clipboard.capture.maxTextMb", "clipboard.capture.maxImageMb",
        "clipboard.capture.rtf"},
       Path::Merged},
      {"capture null, groupBar not a list",
       R"({"clipboard": {"capture": null, "window": {"groupBar": "favorite"}}})",
       {},
       {"clipboard.capture", "clipboard.window.groupBar"},
       Path::Merged},
      {"list with a bad item",
       R"({"shortcuts": {"pauseAppIds": ["a", 5, "b", "a"], "winV": true}})",
       [](Settings& s) {
         // The reported position counts in the file's list, where 5 stands at index 1. The second
         // "a" stays, as the reader removes no duplicates.
         s.shortcuts.pause_app_ids = {"a", "b", "a"};
         s.shortcuts.win_v = true;
       },
       {"shortcuts.pauseAppIds[1]"},
       Path::Merged},
      {"nested records",
       R"({"shortcuts": {"doubleTap": {"key": "shift", "side": "middle"},
                         "mouseTrigger": "Middle"},
           "clipboard": {"display": {"customLayout": {"headerRow": false, "itemGap": 300,
                                                      "paddingY": 2}},
                         "window": {"groupBar": ["favorite", "bogus", "image"],
                                    "idleDestroySeconds": 60.0, "position": "center"},
                         "content": {"itemActions": ["copy", "Copy", {"delete": null}],
                                     "sort": "createdAtDesc", "copyPlain": "true"},
                         "preview": {"hoverDelayMs": 500, "gap": 10},
                         "feedback": {"copySoundVolume": 256, "copySoundTone": "chime"},
                         "filters": {"excludedAppIds": ["x", 5, "y"]}}})",
       [](Settings& s) {
         s.shortcuts.double_tap.key = DoubleTapKey::Shift;
         // An itemGap of 300 is refused and the default 8 stays, while headerRow and paddingY from
         // the same object are taken.
         s.clipboard.display.custom_layout = {false, 8, 2};
         s.clipboard.window.group_bar = {GroupBarEntry::Favorite, GroupBarEntry::Image};
         s.clipboard.window.position = WindowPosition::Center;
         // An object with one null member, {"delete": null}, reads as that action, while "Copy"
         // fails because names are case-sensitive. In the same row 60.0 is refused for
         // idleDestroySeconds: a whole number written as a fraction is not an integer here.
         s.clipboard.content.item_actions = {ItemAction::Copy, ItemAction::Delete};
         s.clipboard.content.sort = SortOrder::CreatedAtDesc;
         s.clipboard.preview.gap = 10;  // textView keeps the section default, words
         s.clipboard.feedback.copy_sound_tone = CopySoundTone::Chime;
         s.clipboard.filters.excluded_app_ids = {"x", "y"};
       },
       {"shortcuts.doubleTap.side", "shortcuts.mouseTrigger",
        "clipboard.display.customLayout.itemGap", "clipboard.window.groupBar[1]",
        "clipboard.window.idleDestroySeconds", "clipboard.content.itemActions[1]",
        "clipboard.content.copyPlain", "clipboard.preview.hoverDelayMs",
        "clipboard.feedback.copySoundVolume", "clipboard.filters.excludedAppIds[1]"},
       Path::Merged},
      {"auto-group rules",
       R"({"clipboard": {"autoGroupRules": [{"id": "g1", "appIds": ["a"]}, {"enabled": null},
                                            [1, 2, 3, 4, 5], {"groupId": "g"}]}})",
       [](Settings& s) {
         // A bad rule in this list is dropped whole and not repaired field by field as retention
         // rules are. The last item, {"groupId": "g"}, reads strictly, and its absent members take
         // their defaults: empty id, enabled, no apps.
         s.clipboard.auto_group_rules = {{"g1", true, "", {"a"}}, {"", true, "g", {}}};
       },
       {"clipboard.autoGroupRules[1]", "clipboard.autoGroupRules[2]"},
       Path::Merged},
      {"auto-group rules not a list",
       R"({"clipboard": {"autoGroupRules": {}}})",
       {},
       {"clipboard.autoGroupRules"},
       Path::Merged},
      {"service sections",
       R"({"sync": {"lan": {"maxImageMb": -1, "deviceName": "Desk"}},
           "extensions": {"wetype": null},
           "onboarding": {"lastStep": 2.0, "completed": true},
           "update": {"lastCheckedAt": 5, "promptedVersion": "2.0.0"}})",
       [](Settings& s) {
         // The refused maxImageMb beside it costs nothing else in the section. A null section such
         // as "wetype" is a bad value and is reported, not treated as absent.
         s.sync.lan.device_name = "Desk";
         s.onboarding.completed = true;
         s.update.prompted_version = "2.0.0";
       },
       {"sync.lan.maxImageMb", "extensions.wetype", "onboarding.lastStep", "update.lastCheckedAt"},
       Path::Merged},
      {"positional section taken whole on the merge path",
       R"({"sync": {"lan": [true, "Desk"]}, "general": 5})",
       [](Settings& s) {
         // A list laid over an object is not merged by member but tried as one value, and here it
         // reads in positional form: true fills enabled, "Desk" fills deviceName, and the rest
         // keep their defaults. "general": 5 is there only to force the merge path.
         s.sync.lan.enabled = true;
         s.sync.lan.device_name = "Desk";
       },
       {"general"},
       Path::Merged},
      {"section null", R"({"sync": {"lan": null}})", {}, {"sync.lan"}, Path::Merged},
  };
  for (const auto& c : cases) check(c);
}

TEST_F(LenientLoad, PanelMapIsTakenWholeOrNotAtAll) {
  // The panel is tried as one value, so the single number 5 also costs the sound "copySelected"
  // entry, while winV outside the panel is still taken.
  const Case cases[] = {
      {"one entry is not a text",
       R"({"shortcuts": {"panel": {"copySelected": "secondary-x", "pasteSelected": 5},
                         "winV": true}})",
       [](Settings& s) { s.shortcuts.win_v = true; },
       {"shortcuts.panel"},
       Path::Merged},
      {"panel given as a list",
       R"({"shortcuts": {"panel": []}})",
       {},
       {"shortcuts.panel"},
       Path::Merged},
      {"sound panel kept while another member fails",
       R"({"shortcuts": {"panel": {"copySelected": "secondary-x", "noSuchAction": ""},
                         "mouseTrigger": "Middle"}})",
       [](Settings& s) {
         // The unknown action and its empty text stay, since the reader checks only that entries
         // are texts. The default form has no panel member, so this row also shows that the merge
         // makes a place for it instead of dropping it as an unknown key.
         s.shortcuts.panel = {{"copySelected", "secondary-x"}, {"noSuchAction", ""}};
       },
       {"shortcuts.mouseTrigger"},
       Path::Merged},
      {"a null entry is dropped and the others stay",
       R"({"shortcuts": {"panel": {"copySelected": "secondary-x", "pasteSelected": null}}})",
       [](Settings& s) {
         // The null makes the strict read fail, which is why the row is Merged, but the entry is
         // erased before the panel is tried. Nothing is refused, so there is neither a key nor a
         // warning.
         s.shortcuts.panel = {{"copySelected", "secondary-x"}};
       },
       {},
       Path::Merged},
  };
  for (const auto& c : cases) check(c);
}

// The defaults must match those of custom_rule_json, so that a rule written by one equals the rule
// built by the other.
CustomRule custom(std::string id, std::string name = "Rule", std::string pattern = "\\d+") {
  return {std::move(id), std::move(name), std::move(pattern), CustomRuleAction::Snippet, true};
}

// The default pattern passes through two layers of escaping: four backslashes in the source are
// two in the JSON text and one in the rule that is read, giving \d+ as in custom().
std::string custom_rule_json(std::string_view id, std::string_view name = "Rule",
                             std::string_view pattern = "\\\\d+") {
  // Arguments are inserted without escaping, so callers pass text that is already valid inside a
  // JSON string. Braces in an argument, as in [A-Z]{2}, are left alone; only those in the format
  // text need doubling.
  return fmt::format(R"({{"id": "{}", "name": "{}", "pattern": "{}", "action": "snippet"}})", id,
                     name, pattern);
}

// The rest goes in directly after the clipboard object, so it has to begin with its own comma.
std::string with_custom_rules(const std::vector<std::string>& rules, std::string_view rest = "") {
  std::string list;
  for (const auto& r : rules) list += (list.empty() ? "" : ", ") + r;
  return fmt::format(R"({{"clipboard": {{"customRules": [{}]}}{}}})", list, rest);
}

TEST_F(LenientLoad, CustomRulesAreSiftedOnEveryRead) {
  std::vector<std::string> fifty_one;
  std::vector<CustomRule> first_fifty;
  // Makes r0 to r50. The first fifty fit the limit and r50, at index 50, is the one reported.
  for (int i = 0; i < 51; ++i) {
    fifty_one.push_back(custom_rule_json("r" + std::to_string(i)));
    if (i < 50) first_fifty.push_back(custom("r" + std::to_string(i)));
  }
  // Sifting happens before the strict read, so a file whose only faults are custom rules stays on
  // the strict path; even a null list is first replaced by an empty one. In the first row only the
  // first "A" survives: the others have an unknown action and no name, a repeated id, a pattern
  // that can match empty text, a blank id, a blank name and a pattern with an unclosed group.
  const Case cases[] = {
      {"each kind of bad rule",
       with_custom_rules({custom_rule_json("A"),
                          R"({"id": "B", "pattern": "x", "action": "ignore"})",
                          custom_rule_json("A", "Again"), custom_rule_json("D", "Rule", "a?"),
                          custom_rule_json("  "), custom_rule_json("F", " "),
                          custom_rule_json("G", "Rule", "(")}),
       [](Settings& s) { s.clipboard.set_custom_rules({custom("A")}); },
       {"clipboard.customRules[1]", "clipboard.customRules[2]", "clipboard.customRules[3]",
        "clipboard.customRules[4]", "clipboard.customRules[5]", "clipboard.customRules[6]"}},
      {"a dropped rule does not claim its id",
       with_custom_rules({R"({"id": "A", "name": "x", "pattern": "x"})", custom_rule_json("A")}),
       [](Settings& s) { s.clipboard.set_custom_rules({custom("A")}); },
       {"clipboard.customRules[0]"}},
      {"ids compared as written",
       with_custom_rules({custom_rule_json("a"), custom_rule_json(" a")}),
       [](Settings& s) {
         // Ids are compared without trimming, so "a" and " a" are two different rules.
         s.clipboard.set_custom_rules({custom("a"), custom(" a")});
       },
       {}},
      {"at most fifty",
       with_custom_rules(fifty_one),
       [&](Settings& s) { s.clipboard.set_custom_rules(first_fifty); },
       {"clipboard.customRules[50]"}},
      {"ASCII boundary groups are kept",
       with_custom_rules({custom_rule_json("A", "Rule", "(?-u:\\\\b)[A-Z]{2}(?-u:\\\\B)")}),
       [](Settings& s) {
         s.clipboard.set_custom_rules({custom("A", "Rule", "(?-u:\\b)[A-Z]{2}(?-u:\\B)")});
       },
       {}},
      {"not a list", R"({"clipboard": {"customRules": null}})", {}, {"clipboard.customRules"}},
      {"unknown keys of a kept rule do not matter",
       with_custom_rules({R"({"id": "A", "name": "Rule", "pattern": "\\d+", "action": "snippet",
                              "colour": "red"})"}),
       [](Settings& s) { s.clipboard.set_custom_rules({custom("A")}); },
       {}},
      {"custom-rule keys come first on the merge path",
       with_custom_rules({custom_rule_json("A"), custom_rule_json("A")},
                         R"(, "appearance": {"theme": "sepia"})"),
       [](Settings& s) { s.clipboard.set_custom_rules({custom("A")}); },
       {"clipboard.customRules[1]", "appearance.theme"},
       Path::Merged},
  };
  for (const auto& c : cases) check(c);
}

// Every other field keeps its default. Tests pass false for enabled when they expect a repaired
// rule.
RetentionRule retention_rule(std::string id, bool enabled = true) {
  RetentionRule r;
  r.id = std::move(id);
  r.enabled = enabled;
  return r;
}

TEST_F(LenientLoad, RetentionRulesAreSiftedAndRepaired) {
  // A damaged rule is reported under its own key first and then under one key per refused field;
  // the item 7 is no object, so it gets only the first. The last rule of the first row is repaired
  // as well, but its id "r1" is taken, so it is dropped while its keys stay in the report. A null
  // list is still a value that was given, so it is reported too.
  const Case cases[] = {
      {"valid, damaged, not an object, damaged duplicate",
       R"({"clipboard": {"history": {"maxCount": 10, "rules": [
            {"id": "r1", "categories": ["image"], "extra": 1},
            {"id": "r2", "minSizeKb": "big", "sensitiveOnly": true},
            7,
            {"id": "r1", "enabled": true, "categories": ["text", "bogus"]}]}}})",
       [](Settings& s) {
         RetentionRule r1 = retention_rule("r1");
         r1.categories = {RetentionCategory::Image};
         // The rule loses only minSizeKb and keeps its id and sensitiveOnly, but any repair
         // switches it off.
         RetentionRule r2 = retention_rule("r2", false);
         r2.sensitive_only = true;
         s.clipboard.history.rules = {r1, r2};
         s.clipboard.history.max_count = 10;
       },
       {"clipboard.history.rules[1]", "clipboard.history.rules[1].minSizeKb",
        "clipboard.history.rules[2]", "clipboard.history.rules[3]",
        "clipboard.history.rules[3].categories[1]"},
       Path::Merged},
      {"bad unit repaired, everything else kept, rule switched off",
       R"({"clipboard": {"history": {"rules": [
            {"id": "x", "keep": {"value": 3, "unit": "decades"}, "categories": ["image"],
             "sourceAppIds": ["a", 1], "minSizeKb": 5}]}}})",
       [](Settings& s) {
         RetentionRule x = retention_rule("x", false);
         // "decades" is refused, so the unit falls back to the default rule's Forever while the
         // value 3 beside it stays.
         x.keep = {3, RetentionUnit::Forever};
         x.categories = {RetentionCategory::Image};
         x.source_app_ids = {"a"};
         x.min_size_kb = 5;
         s.clipboard.history.rules = {x};
       },
       {"clipboard.history.rules[0]", "clipboard.history.rules[0].keep.unit",
        "clipboard.history.rules[0].sourceAppIds[1]"},
       Path::Merged},
      {"strictly readable rules are kept whatever their ids",
       R"({"clipboard": {"history": {"rules": [{}, {"id": "a"}, {"id": "a"}, {"id": "a",
            "unusedOnly": 1}, {"id": " ", "unusedOnly": 1}, {"unusedOnly": 1}]}},
           "general": 5})",
       [](Settings& s) {
         // The first three rules read strictly and stay despite the empty and repeated ids. The
         // other three need repair and then fail the id test: "a" is taken, " " is blank once
         // trimmed, and a missing id is empty. "general" comes first among the keys although it
         // stands last in the file, because retention rules are handled after the general merge.
         s.clipboard.history.rules = {retention_rule(""), retention_rule("a"), retention_rule("a")};
       },
       {"general", "clipboard.history.rules[3]", "clipboard.history.rules[3].unusedOnly",
        "clipboard.history.rules[4]", "clipboard.history.rules[4].unusedOnly",
        "clipboard.history.rules[5]", "clipboard.history.rules[5].unusedOnly"},
       Path::Merged},
      {"rules not a list",
       R"({"clipboard": {"history": {"rules": "none", "maxCount": 5}}})",
       [](Settings& s) { s.clipboard.history.max_count = 5; },
       {"clipboard.history.rules"},
       Path::Merged},
      {"rules null",
       R"({"clipboard": {"history": {"rules": null}}})",
       {},
       {"clipboard.history.rules"},
       Path::Merged},
  };
  for (const auto& c : cases) check(c);
}

// A list far too long for a merge that re-reads everything per item: at this
// size such a merge would not end within any test time-out.
TEST_F(LenientLoad, LongListsWithBadValuesMergeInOnePass) {
  constexpr std::size_t kEntries = 200'000;
  // The bad entry needs neighbours on both sides, since the second row finds it by the text ",5,".
  constexpr std::size_t kBad = 123'456;
  std::string ids;
  std::vector<std::string> expected_ids;
  for (std::size_t i = 0; i < kEntries; ++i) {
    if (i > 0) ids += ',';
    if (i == kBad) {
      ids += "5";
      continue;
    }
    // The bad position adds no expected id, so the first kBad elements are exactly the entries
    // before it.
    expected_ids.push_back(fmt::format("app-{:06}.exe", i));
    ids += '"' + expected_ids.back() + '"';
  }
  // In the first row the whole list fails and is rebuilt item by item. In the second the list is
  // cut before the bad entry, reads whole and is taken in one try, while winV and autoStart force
  // the merge around it.
  const Case cases[] = {
      {"one number among the strings",
       R"({"shortcuts": {"pauseAppIds": [)" + ids + "]}}",
       [&](Settings& s) { s.shortcuts.pause_app_ids = expected_ids; },
       {fmt::format("shortcuts.pauseAppIds[{}]", kBad)},
       Path::Merged},
      {"a long list that reads, and bad values beside it",
       R"({"shortcuts": {"pauseAppIds": [)" + ids.substr(0, ids.find(",5,")) +
           R"(], "winV": 7}, "general": {"autoStart": "yes"}})",
       [&](Settings& s) {
         // The cut text holds entries 0 to 123,455, which are the first kBad expected ids.
         s.shortcuts.pause_app_ids.assign(expected_ids.begin(), expected_ids.begin() + kBad);
       },
       {"shortcuts.winV", "general.autoStart"},
       Path::Merged},
  };
  for (const auto& c : cases) check(c);
}

TEST_F(LenientLoad, OnlyRegularFilesWithinTheLimitAreReadAndOthersAreKept) {
  const auto file = dir_ / "settings.json";
  const std::string unreadable =
      "settings file " + core::fs::path_utf8(file) + " unreadable, using defaults: ";
  for (const auto kind : sv::testing::kHostileFiles) {
    SCOPED_TRACE(sv::testing::hostile_file_name(kind));
    // The extra byte puts an oversized file just past the limit.
    sv::testing::plant_hostile_file(file, kind, fs::kMaxStateFileBytes + 1);
    const std::string reason = kind == sv::testing::HostileFile::Oversized
                                   ? fmt::format("larger than {} bytes", fs::kMaxStateFileBytes)
                                   : "not a regular file";
    log_.clear();
    // Opening a FIFO for reading can block until a writer appears. Loading on another thread lets
    // the test report that instead of hanging.
    auto loading = std::async(std::launch::async, [&] { return settings_load_file(file); });
    // After the time-out the stuck reader must be released, or get() below would wait forever.
    // Opening the write end without blocking and closing it at once does so, and cannot itself
    // hang when nobody reads.
    if (loading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "the load blocked";
#ifndef _WIN32
      // Lets a reader stuck on the FIFO see its end.
      ::close(::open(file.c_str(), O_WRONLY | O_NONBLOCK));
#endif
    }
    const auto loaded = loading.get();
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->all_defaults);
    EXPECT_EQ(loaded->settings, settings_default());
    EXPECT_THAT(log_.warnings(), ElementsAre(unreadable + reason));
    // The loader must leave the file in place. exists() follows links and can miss one that leads
    // nowhere, so the link itself is tested first.
    EXPECT_TRUE(std::filesystem::is_symlink(file) || std::filesystem::exists(file));
  }
}

TEST(FallbackCoversHistory, KeysThatMeanHistoryFellBack) {
  // The prefix is compared with its final dot, which keeps "clipboard.historyX" out. The bare
  // "clipboard" counts because its fallback takes the history section with it.
  const std::pair<std::vector<std::string>, bool> cases[] = {
      {{"clipboard"}, true},
      {{"clipboard.history"}, true},
      {{"clipboard.history.rules[0]"}, true},
      {{"general", "clipboard.history.maxCount"}, true},
      {{"clipboard.historyX"}, false},
      {{"Clipboard.history"}, false},
      {{"clipboard.capture", "clipboard.customRules[0]"}, false},
      {{}, false},
  };
  for (const auto& [keys, covers] : cases) {
    EXPECT_EQ(fallback_covers_history(keys, false), covers) << ::testing::PrintToString(keys);
  }
  // A whole-file fallback carries no keys, so the flag alone has to give the answer.
  EXPECT_TRUE(fallback_covers_history({}, true));
}

}  // namespace
}  // namespace sv::core::settings

namespace sv::core::settings {
namespace {

TEST(LenientValue, ReadsAnImageWithABadValueAndRefusesANonObject) {
  json::Document image = settings_to_value(settings_default());
  image["general"]["trayIcon"] = false;
  // The image still reads strictly here, so the changed value comes back without a merge.
  EXPECT_FALSE(settings_from_value_lenient(image)->general.tray_icon);

  // A refused value keeps its default; the good value beside it stays.
  image["appearance"]["theme"] = "purple";
  const auto merged = settings_from_value_lenient(image);
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->appearance.theme, settings_default().appearance.theme);
  EXPECT_FALSE(merged->general.tray_icon);

  // None of these reads strictly and none is an object to merge, so the result is an error. A file
  // with the same content would load as the defaults instead.
  for (const json::Document& value :
       {json::Document(), json::Document(3), json::Document::array({1})}) {
    EXPECT_FALSE(settings_from_value_lenient(value)) << value.dump();
  }
}

}  // namespace
}  // namespace sv::core::settings
