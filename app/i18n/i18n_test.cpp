/*
 * Tests the translation layer from the inside out: first a small hand-written table, then the
 * flattening and the process-wide calls, then the wording and key sets of the embedded bundles,
 * and last the core's messages. The table tests pass the language as an argument and share
 * nothing. The others go through one process-wide language, so a test that depends on it sets it
 * first, and each test that changes it ends on zh-CN, the initial value. The bundle tests parse
 * the embedded JSON again, because the table offers no way to list its keys.
 */
#include "app/i18n/i18n.h"

#include "app/i18n/core_messages.h"
#include "core/backup/container.h"
#include "core/db/groups.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "core/json/node.h"

namespace sv::app::i18n {
namespace {

using Args = std::vector<TranslationArg>;
using core::InterfaceLanguage;

// The keys overlap on purpose: "ui.ok" is in both zh-CN namespaces and in en-US, "only.zh" and
// "only.en" exist in one language each, and "items" has its plural leaves in en-US alone. "raw"
// and "open" hold placeholder text that must come out untouched.
const Bundle kBundles[] = {
    {InterfaceLanguage::ZhCN, "common", R"({"ui": {"ok": "好"}, "only": {"zh": "仅中文"},
        "items": "{{count}} 项", "hello": "你好 {{name}}"})"},
    {InterfaceLanguage::ZhCN, "clipboard", R"({"ui": {"ok": "确定"}})"},
    {InterfaceLanguage::EnUS, "common", R"({"ui": {"ok": "OK"}, "only": {"en": "English only"},
        "items_one": "{{count}} item", "items_other": "{{count}} items",
        "hello": "Hello {{ name }}, {{name}} and {{other}}", "raw": "{{count}} left",
        "open": "a {{name", "files": "{{count}} files of {{total}}"})"},
};

class TranslationTableTest : public ::testing::Test {
 protected:
  // The framework creates a new fixture object for each test, so each one builds its own table.
  TranslationTable table_ = TranslationTable::build(kBundles);
  std::string tr(InterfaceLanguage current, std::string_view key,
                 std::optional<std::int64_t> count = {}, const Args& args = {}) {
    return table_.translate(current, key, count, args);
  }
};

TEST_F(TranslationTableTest, KeysAreNamespaceColonDottedPath) {
  EXPECT_EQ(table_.lookup(InterfaceLanguage::ZhCN, "common:ui.ok"), "好");
  EXPECT_EQ(table_.lookup(InterfaceLanguage::ZhCN, "clipboard:ui.ok"), "确定");
  EXPECT_EQ(table_.lookup(InterfaceLanguage::EnUS, "common:ui.ok"), "OK");
  // "ui" is an object and not a leaf, so it has no entry of its own.
  EXPECT_EQ(table_.lookup(InterfaceLanguage::EnUS, "common:ui"), std::nullopt);
  // Without the namespace and colon the key matches nothing, even though the path exists.
  EXPECT_EQ(table_.lookup(InterfaceLanguage::EnUS, "ui.ok"), std::nullopt);
}

TEST_F(TranslationTableTest, EnglishFallsBackToChineseButChineseNeverToEnglish) {
  EXPECT_EQ(tr(InterfaceLanguage::EnUS, "common:ui.ok"), "OK");
  EXPECT_EQ(tr(InterfaceLanguage::ZhCN, "common:ui.ok"), "好");
  // The en-US pass finds nothing and the second pass reads zh-CN.
  EXPECT_EQ(tr(InterfaceLanguage::EnUS, "common:only.zh"), "仅中文");
  // Both passes look in zh-CN here, so the English text is never reached and the key itself comes
  // back.
  EXPECT_EQ(tr(InterfaceLanguage::ZhCN, "common:only.en"), "common:only.en");
  EXPECT_EQ(tr(InterfaceLanguage::EnUS, "common:missing.key"), "common:missing.key");
  // A missing key stays bare even with arguments.
  EXPECT_EQ(tr(InterfaceLanguage::EnUS, "common:{{name}}", {}, {{"name", "x"}}), "common:{{name}}");
}

TEST_F(TranslationTableTest, CountsSelectTheEnglishPluralLeaves) {
  // The value "N" in place of a number shows that translate uses the count just to pick the leaf;
  // the shown value comes from the arguments. Putting the number in is the work of
  // i18n_text_count.
  const Args count_args = {{"count", "N"}};
  struct Case {
    InterfaceLanguage language;
    std::int64_t count;
    std::string expected;
  };
  // The singular is for exactly 1, so 0 and -1 take "items_other". The zh-CN rows use the plain
  // "items" for any count.
  const std::vector<Case> cases = {
      {InterfaceLanguage::EnUS, 1, "N item"},  {InterfaceLanguage::EnUS, 0, "N items"},
      {InterfaceLanguage::EnUS, 2, "N items"}, {InterfaceLanguage::EnUS, -1, "N items"},
      {InterfaceLanguage::ZhCN, 1, "N 项"},    {InterfaceLanguage::ZhCN, 5, "N 项"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tr(c.language, "common:items", c.count, count_args), c.expected) << c.count;
  }
  // A key without variants falls back to the plain key.
  EXPECT_EQ(tr(InterfaceLanguage::EnUS, "common:ui.ok", 3), "OK");
}

TEST_F(TranslationTableTest, PlaceholdersTakeTheirArguments) {
  // The template writes the name once with spaces and once without, and both are filled; "other"
  // has no argument and keeps its braces.
  EXPECT_EQ(tr(InterfaceLanguage::EnUS, "common:hello", {}, {{"name", "Ann"}}),
            "Hello Ann, Ann and {{other}}");
  // The value "{{other}}" is copied to the output and not read again, while the template's own
  // "{{other}}" becomes "no". Scanning the result a second time would give "no" in all three
  // places.
  EXPECT_EQ(
      tr(InterfaceLanguage::EnUS, "common:hello", {}, {{"name", "{{other}}"}, {"other", "no"}}),
      "Hello {{other}}, {{other}} and no");
  // Of two arguments with the same name, the first is used for both placeholders.
  EXPECT_EQ(tr(InterfaceLanguage::EnUS, "common:hello", {}, {{"name", "a"}, {"name", "b"}}),
            "Hello a, a and {{other}}");
  // There is no closing "}}", so the search ends and the rest of the text is copied.
  EXPECT_EQ(tr(InterfaceLanguage::EnUS, "common:open", {}, {{"name", "x"}}), "a {{name");
  // Without arguments the text stays as stored.
  EXPECT_EQ(tr(InterfaceLanguage::EnUS, "common:raw"), "{{count}} left");
}

TEST(TranslationTable, ABadBundleLeavesTheTableEmpty) {
  // The three ways to fail: a good bundle followed by JSON that does not parse, a number as a
  // leaf, and an array as the root. The first shows that texts stored before the failure are
  // dropped too.
  const std::vector<std::vector<Bundle>> broken = {
      {{InterfaceLanguage::ZhCN, "common", R"({"a": "x"})"},
       {InterfaceLanguage::EnUS, "common", "{"}},
      {{InterfaceLanguage::ZhCN, "common", R"({"a": {"b": 1}})"}},
      {{InterfaceLanguage::ZhCN, "common", R"(["x"])"}},
  };
  for (const auto& bundles : broken) {
    const auto table = TranslationTable::build(bundles);
    EXPECT_TRUE(table.empty());
    // An empty table still answers, with the key in place of a text. In the first set "common:a"
    // had been read as "x", which must not show.
    EXPECT_EQ(table.translate(InterfaceLanguage::ZhCN, "common:a", {}, {}), "common:a");
  }
  // Two bundles may share a language and namespace; their leaves go into the same map in the order
  // given.
  const auto later_wins = TranslationTable::build(
      std::vector<Bundle>{{InterfaceLanguage::ZhCN, "common", R"({"a": "first"})"},
                          {InterfaceLanguage::ZhCN, "common", R"({"a": "second"})"}});
  EXPECT_EQ(later_wins.lookup(InterfaceLanguage::ZhCN, "common:a"), "second");
}

TEST(FlattenBundle, NamesThePathOfABadValue) {
  // "b" is a valid leaf beside the bad "c", so the error has to name the value itself and not just
  // its parent object.
  auto document = core::json::parse_document(R"({"a": {"b": "x", "c": [1]}})");
  ASSERT_TRUE(document);
  FlatBundle out;
  auto flattened = i18n_flatten_bundle(*document, "", out);
  ASSERT_FALSE(flattened);
  // The path grows by one name per level, "a" and then "a.c", and the error comes up through the
  // recursion unchanged.
  EXPECT_EQ(flattened.error().message(),
            "the bundle value at `a.c` is neither an object nor a text");
}

TEST(ProcessTranslations, CountArgumentAlwaysShowsTheCount) {
  // "common:health.ok" has no placeholder; the process-wide calls still go
  // through the embedded table and the current language.
  set_current_language(InterfaceLanguage::EnUS);
  EXPECT_EQ(i18n_text("common:health.ok"), "Got it");
  // Count 2 asks for "common:health.ok_other" first and takes the plain leaf when there is none.
  // The text has no placeholder, so neither 2 nor the caller's "x" shows.
  EXPECT_EQ(i18n_text_count("common:health.ok", 2, Args{{"count", "x"}}), "Got it");
  EXPECT_EQ(i18n_text("common:no.such.key"), "common:no.such.key");
  set_current_language(InterfaceLanguage::ZhCN);
  EXPECT_EQ(i18n_text("common:health.ok"), "知道了");
  // i18n_lookup is told its language, so the zh-CN set above has no effect on it.
  EXPECT_EQ(i18n_lookup(InterfaceLanguage::EnUS, "common:health.openLogs"), "Open log folder");
}

// The log's text of a key is the English one in either interface
// language, and a key without an English text stays as it is.
TEST(ProcessTranslations, TheLogTextIsEnglishInEitherLanguage) {
  // Ending the list with en-US would leave that language set, hence the reset after the loop.
  for (const auto language : {InterfaceLanguage::ZhCN, InterfaceLanguage::EnUS}) {
    set_current_language(language);
    EXPECT_EQ(i18n_log_text("commands:labels.importClipboardGroupSvg"), "Importing the SVG icon");
    // The fallback is the key, never the zh-CN text, since i18n_lookup searches one language.
    EXPECT_EQ(i18n_log_text("commands:no.such.key"), "commands:no.such.key");
  }
  set_current_language(InterfaceLanguage::ZhCN);
}

TEST(EmbeddedBundles, BothLanguagesHoldTheSameKeys) {
  const auto bundles = embedded_bundles();
  // Has to stop the test on failure, because the lines below read index 13.
  ASSERT_EQ(bundles.size(), 14u);
  EXPECT_EQ(bundles[0].language, InterfaceLanguage::ZhCN);
  EXPECT_EQ(bundles[0].name_space, "common");
  EXPECT_EQ(bundles[13].language, InterfaceLanguage::EnUS);
  EXPECT_EQ(bundles[13].name_space, "onboarding");

  // One set per language, indexed by the enum's value as in the table. Keys get their namespace in
  // front, so equal paths in two namespaces stay apart.
  std::set<std::string> keys[2];
  for (const auto& bundle : bundles) {
    auto document = core::json::parse_document(bundle.json);
    ASSERT_TRUE(document) << bundle.name_space;
    FlatBundle flat;
    ASSERT_TRUE(i18n_flatten_bundle(*document, "", flat)) << bundle.name_space;
    for (const auto& [path, text] : flat) {
      keys[static_cast<int>(bundle.language)].insert(std::string(bundle.name_space) + ":" + path);
    }
  }
  const auto& zh = keys[static_cast<int>(InterfaceLanguage::ZhCN)];
  const auto& en = keys[static_cast<int>(InterfaceLanguage::EnUS)];
  EXPECT_FALSE(zh.empty());
  // A zh-CN key counts as present in en-US if the plain key is there or both plural leaves are.
  // One plural leaf alone is not enough, as some counts would then fall back to Chinese.
  for (const auto& key : zh) {
    EXPECT_TRUE(en.contains(key) || (en.contains(key + "_one") && en.contains(key + "_other")))
        << key << " is missing in en-US";
  }
  for (const auto& key : en) {
    // Reduces an en-US plural leaf to the key that zh-CN uses: "items_one" and "items_other" both
    // become "items". Other keys are compared as they are.
    std::string plain = key;
    for (std::string_view suffix : {"_one", "_other"}) {
      if (key.ends_with(suffix)) plain = key.substr(0, key.size() - suffix.size());
    }
    EXPECT_TRUE(zh.contains(plain)) << key << " is missing in zh-CN";
  }
  // One unusable bundle would empty the whole table, so this covers all of them together.
  EXPECT_FALSE(TranslationTable::build(bundles).empty());
}

// Texts of the preferences, sync and data pages as the bundles word them,
// with the count that picks the singular or plural form where one is shown.
TEST(EmbeddedBundles, ThePagesTextsReadAsWorded) {
  struct Case {
    InterfaceLanguage language;
    std::string_view key;
    // Empty for texts without a count; the loop below then calls i18n_text.
    std::optional<std::int64_t> count;
    std::string_view text;
  };
  constexpr auto en = InterfaceLanguage::EnUS;
  constexpr auto zh = InterfaceLanguage::ZhCN;
  const std::string actions = "preferences:schema.settings.actions.visible.options.";
  const std::string bar = "preferences:schema.settings.appearance.groupBar.options.";
  const std::string position = "preferences:schema.settings.window.position.options.";
  const std::string actions_en[][2] = {{"paste", "Paste"},
                                       {"pastePlain", "Paste as Plain Text"},
                                       {"pastePath", "Paste as Path"},
                                       {"copy", "Copy"},
                                       {"copyPlain", "Copy as Plain Text"},
                                       {"splitWords", "Split Words"},
                                       {"openLink", "Open Link"},
                                       {"sendEmail", "Send Email"},
                                       {"reveal", "Show in File Manager"},
                                       {"note", "Note"},
                                       {"star", "Favorite"},
                                       {"pinItem", "Pin to Top"},
                                       {"delete", "Delete"}};
  const std::string bar_en[][2] = {
      {"favorite", "Favorites"}, {"text", "Text"}, {"image", "Image"}, {"files", "Files"}};
  // Collects full key and English text, so that one loop can check the option names of three
  // settings.
  std::vector<std::pair<std::string, std::string>> worded;
  for (const auto& [name, text] : actions_en) worded.emplace_back(actions + name, text);
  for (const auto& [name, text] : bar_en) worded.emplace_back(bar + name, text);
  worded.emplace_back(position + "followCursor", "Follow Cursor");
  worded.emplace_back(position + "center", "Center of Screen");
  worded.emplace_back(position + "remember", "Remember Position");
  for (const auto& [key, text] : worded) {
    // i18n_lookup does not fall back, so a missing English text fails here and cannot be covered
    // by the zh-CN one. For zh-CN it is enough that the text exists.
    EXPECT_EQ(i18n_lookup(en, key), text) << key;
    EXPECT_TRUE(i18n_lookup(zh, key)) << key;
  }

  // Counted keys are written without a suffix: "summaryFiles" with 1 reads the "_one" leaf in
  // en-US and with 0 the "_other" leaf, while zh-CN reads the plain key.
  const Case cases[] = {
      {en, "commands:labels.saveSettings", {}, "Save settings"},
      {en, "preferences:schema.settings.control.trayIcon.title", {}, "System Tray Icon"},
      {zh, "commands:messages.backupOverwriteImported", {}, "覆盖导入已完成"},
      {en,
       "preferences:schema.settings.sync.lan.deviceName.placeholder",
       {},
       "The computer's name"},
      {zh, "preferences:schema.settings.sync.lan.deviceName.placeholder", {}, "电脑名称"},
      {en,
       "preferences:schema.settings.shortcuts.openPreference.description",
       {},
       "Opens the preferences window from anywhere."},
      {en,
       "preferences:lanSync.pairingCode.none",
       {},
       "No pairing code is offered. Refresh the pairing code to get one"},
      {en, "preferences:overview.clear.done", 1, "Cleaned up 1 record"},
      {en, "preferences:overview.clear.done", 2, "Cleaned up 2 records"},
      {en, "preferences:imageText.done.title", 1, "1 image recognized"},
      {en, "preferences:imageText.done.title", 4, "All 4 images recognized"},
      {en, "preferences:readableExport.summaryGroups", 1, "1 group"},
      {en, "preferences:readableExport.summaryRecords", 1, "1 record"},
      {en, "preferences:readableExport.summaryFiles", 1, "1 file"},
      {en, "preferences:readableExport.summaryFiles", 0, "0 files"},
      {zh, "preferences:readableExport.summaryFiles", 1, "1 个文件"},
      {en, "commands:messages.backupImportedItems", 1, "1 history item"},
      {en, "commands:messages.backupSkippedDuplicates", 2, "2 duplicates"},
      {zh, "commands:messages.backupSkippedDuplicates", 2, "2 条重复记录"},
  };
  for (const Case& c : cases) {
    set_current_language(c.language);
    // The language is set anew for each row, since the rows mix both languages.
    const std::string shown = c.count ? i18n_text_count(c.key, *c.count) : i18n_text(c.key);
    EXPECT_EQ(shown, c.text) << c.key;
  }
  // The counted parts fill the sentences.
  set_current_language(en);
  // Each part is a text already counted on its own, so "2 groups" and "1 file" can stand in one
  // sentence with different plural forms. A sentence with a single count could not do that.
  EXPECT_EQ(
      i18n_text_args("preferences:readableExport.summary",
                     Args{{"groups", "2 groups"}, {"items", "4 records"}, {"files", "1 file"}}),
      "Export 2 groups and 4 records to 1 file");
  EXPECT_EQ(i18n_text_args("commands:messages.backupImported",
                           Args{{"imported", "0 history items"}, {"skipped", "2 duplicates"}}),
            "Imported 0 history items and skipped 2 duplicates");
  set_current_language(zh);
}

// The Chinese texts address the user one way throughout: 您, never 你.
TEST(EmbeddedBundles, ChineseAddressesTheUserOneWay) {
  for (const auto& bundle : embedded_bundles()) {
    // The check is about Chinese wording, so the en-US bundles are passed over.
    if (bundle.language != InterfaceLanguage::ZhCN) continue;
    auto document = core::json::parse_document(bundle.json);
    ASSERT_TRUE(document) << bundle.name_space;
    FlatBundle flat;
    ASSERT_TRUE(i18n_flatten_bundle(*document, "", flat)) << bundle.name_space;
    for (const auto& [path, text] : flat) {
      // A byte search is exact here: in UTF-8 the bytes of one character never match in the middle
      // of another, so 您 is not mistaken for 你.
      EXPECT_EQ(text.find("你"), std::string::npos) << bundle.name_space << ":" << path;
    }
  }
}

// The English texts spell each term one way: American spelling, "email"
// without a hyphen, and the favorites tab by its name; the panel names the
// commands of its menu with the menu's words, and the Shortcuts page writes
// the names of the pages it mentions as their tabs do.
TEST(EmbeddedBundles, EnglishSpellsAndCasesEachTermOneWay) {
  // Kept in lower case, because each text is lowered before the search; "Favourite" at the start
  // of a label is found as well.
  const std::string_view others[] = {"favourite", "colour", "e-mail"};
  for (const auto& bundle : embedded_bundles()) {
    if (bundle.language != InterfaceLanguage::EnUS) continue;
    auto document = core::json::parse_document(bundle.json);
    ASSERT_TRUE(document) << bundle.name_space;
    FlatBundle flat;
    ASSERT_TRUE(i18n_flatten_bundle(*document, "", flat)) << bundle.name_space;
    for (const auto& [path, text] : flat) {
      std::string lower = text;
      // The cast to unsigned char is needed: tolower is undefined for negative values, which the
      // bytes of a curly quote can be where char is signed.
      std::transform(lower.begin(), lower.end(), lower.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      for (const std::string_view other : others) {
        EXPECT_EQ(lower.find(other), std::string::npos)
            << bundle.name_space << ":" << path << " " << text;
      }
      // Searches the text with its case kept, so "Toggle All / Favorites" passes and the
      // lower-case form does not.
      EXPECT_EQ(text.find("all / favorites"), std::string::npos)
          << bundle.name_space << ":" << path << " " << text;
    }
  }
  // The panel names the commands of its menu with the menu's words.
  EXPECT_EQ(i18n_lookup(InterfaceLanguage::EnUS, "clipboard:menu.sendEmail"), "Send email");
  EXPECT_EQ(i18n_lookup(InterfaceLanguage::EnUS, "clipboard:shortcuts.favoriteSelected"),
            "Add to / remove from favorites");
  EXPECT_EQ(i18n_lookup(InterfaceLanguage::EnUS, "clipboard:menu.favorite"), "Add to favorites");
  EXPECT_EQ(i18n_lookup(InterfaceLanguage::EnUS, "clipboard:shortcuts.toggleRange"),
            "Toggle All / Favorites");
  EXPECT_EQ(i18n_lookup(InterfaceLanguage::EnUS, "clipboard:groups.favorite"), "Favorites");
  // Gives the key back for a missing text. Comparing two empty optionals would succeed, but two
  // different keys do not match, so a missing pair fails the checks below.
  const auto en = [](std::string_view key) {
    return i18n_lookup(InterfaceLanguage::EnUS, key).value_or(std::string(key));
  };
  EXPECT_EQ(en("preferences:shortcutsPage.panel.groups.paste"),
            en("preferences:schema.tabs.paste.title"));
  // The section title has to contain the tab's title, not equal it, so words around the name are
  // allowed.
  EXPECT_NE(en("preferences:schema.sections.panelShortcuts.title")
                .find(en("preferences:schema.tabs.window.title")),
            std::string::npos);
  EXPECT_NE(en("preferences:schema.settings.shortcuts.panel.title")
                .find(en("preferences:schema.tabs.window.title")),
            std::string::npos);
  EXPECT_EQ(en("clipboard:shortcuts.openPreference"),
            en("preferences:schema.settings.shortcuts.openPreference.title"));
}

// A key given twice in one object would hide every text of its first
// occurrence: the reader keeps only the last value.
TEST(EmbeddedBundles, NoObjectNamesAKeyTwice) {
  std::vector<std::string> repeated;
  // Takes itself as a parameter because a lambda has no name to call itself by, and states its
  // return type because the recursive call comes before one could be deduced. It walks a Node and
  // not a Document, since the check needs repeated members still to be there.
  const auto walk = [&](const auto& self, const core::json::Node& node,
                        const std::string& path) -> void {
    // A new set for each object: the same name in two different objects is fine, and only a repeat
    // within one object is reported.
    std::set<std::string> seen;
    for (const auto& member : node.members) {
      const std::string at = path + "." + member.key;
      // insert reports false in second when the name was already there. The walk goes on after a
      // repeat, so one run lists all of them.
      if (!seen.insert(member.key).second) repeated.push_back(at);
      self(self, member.value, at);
    }
  };
  for (const auto& bundle : embedded_bundles()) {
    auto node = core::json::parse_text(bundle.json);
    ASSERT_TRUE(node) << bundle.name_space;
    // The starting path names language and namespace, so a repeat reads like
    // language:common.health.ok.
    walk(walk, *node,
         std::string(core::language_tag(bundle.language)) + ":" + std::string(bundle.name_space));
  }
  // Prints the collected paths on failure; the bare check would just say that the list is not
  // empty.
  EXPECT_TRUE(repeated.empty()) << ::testing::PrintToString(repeated);
}

// Whether a UTF-8 text holds a CJK ideograph (U+4E00..U+9FFF: a lead byte
// 0xE4..0xE9).
bool has_ideograph(std::string_view utf8) {
  return std::any_of(utf8.begin(), utf8.end(), [](char c) {
    // Where char is signed, the byte 0xE4 reads as -28 and would fail the comparison without the
    // cast. Continuation bytes end at 0xBF, so they cannot fall in the range, and typographic
    // quotes, which start with 0xE2, are not counted.
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0xE4 && byte <= 0xE9;
  });
}

// Each message the core states in Chinese only reads in English in the
// English interface and exactly as the core states it in the Chinese one.
TEST(CoreMessages, EachReadsInTheInterfaceLanguage) {
  for (const CoreMessage& message : core_messages()) {
    // Adds the message's key to any failure below, as the checks in the loop are the same for all
    // messages.
    SCOPED_TRACE(std::string(message.key));
    set_current_language(InterfaceLanguage::EnUS);
    const std::string english = core_message_text(message.text);
    // A key missing from both languages would come back as itself. One missing from en-US alone
    // would come back in Chinese, which the next check catches.
    EXPECT_NE(english, message.key);
    EXPECT_FALSE(has_ideograph(english)) << english;
    set_current_language(InterfaceLanguage::ZhCN);
    // The zh-CN bundle repeats the core's text, so a change of wording in the core has to be made
    // in the bundle too.
    EXPECT_EQ(core_message_text(message.text), message.text);
  }
}

// A chain is shown message by message; unknown messages and the error
// around them stay as they are, and the icon file's read error keeps its
// reason.
TEST(CoreMessages, ChainsAndTheUnreadableIconFile) {
  set_current_language(InterfaceLanguage::EnUS);
  // An English part the table does not know, joined to a known Chinese one: the first has to stay
  // and the second has to be translated.
  const std::string chain =
      "backup import failed: " + std::string(core::backup::kWrongPasswordOrDamaged);
  EXPECT_EQ(core_message_text(chain),
            "backup import failed: The backup password is incorrect or the file is damaged");
  EXPECT_EQ(core_message_text("disk I/O error"), "disk I/O error");
  // The loop makes one pass over an empty part, and no separator is added.
  EXPECT_EQ(core_message_text(""), "");
  // The text is no exact match for any row, so it takes the prefix branch, and the reason is
  // filled in as given.
  EXPECT_EQ(core_message_text(std::string(core::db::kSvgFileUnreadable) + "not a regular file"),
            "The SVG file can't be read: not a regular file");
  // The label is looked up by its key while the message is matched by its text; both end in the
  // current language.
  EXPECT_EQ(error_text("commands:labels.importBackup", core::db::kScriptOrForeignObject),
            i18n_text("commands:labels.importBackup") +
                " failed: The SVG icon can't contain scripts or foreignObject");
  set_current_language(InterfaceLanguage::ZhCN);
  // In zh-CN the known part is replaced by the same words and the rest is copied, so the chain
  // comes back unchanged.
  EXPECT_EQ(core_message_text(chain), chain);
}

}  // namespace
}  // namespace sv::app::i18n
