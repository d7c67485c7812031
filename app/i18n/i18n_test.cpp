#include "app/i18n/i18n.h"

#include "app/i18n/core_messages.h"
#include "core/backup/container.h"
#include "core/db/groups.h"

#include <algorithm>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "core/json/node.h"

namespace sv::app::i18n {
namespace {

using Args = std::vector<TranslationArg>;
using core::InterfaceLanguage;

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
  EXPECT_EQ(table_.lookup(InterfaceLanguage::EnUS, "common:ui"), std::nullopt);
  EXPECT_EQ(table_.lookup(InterfaceLanguage::EnUS, "ui.ok"), std::nullopt);
}

TEST_F(TranslationTableTest, EnglishFallsBackToChineseButChineseNeverToEnglish) {
  EXPECT_EQ(tr(InterfaceLanguage::EnUS, "common:ui.ok"), "OK");
  EXPECT_EQ(tr(InterfaceLanguage::ZhCN, "common:ui.ok"), "好");
  EXPECT_EQ(tr(InterfaceLanguage::EnUS, "common:only.zh"), "仅中文");
  EXPECT_EQ(tr(InterfaceLanguage::ZhCN, "common:only.en"), "common:only.en");
  EXPECT_EQ(tr(InterfaceLanguage::EnUS, "common:missing.key"), "common:missing.key");
  // A missing key stays bare even with arguments.
  EXPECT_EQ(tr(InterfaceLanguage::EnUS, "common:{{name}}", {}, {{"name", "x"}}), "common:{{name}}");
}

TEST_F(TranslationTableTest, CountsSelectTheEnglishPluralLeaves) {
  const Args count_args = {{"count", "N"}};
  struct Case {
    InterfaceLanguage language;
    std::int64_t count;
    std::string expected;
  };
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
  EXPECT_EQ(tr(InterfaceLanguage::EnUS, "common:hello", {}, {{"name", "Ann"}}),
            "Hello Ann, Ann and {{other}}");
  EXPECT_EQ(
      tr(InterfaceLanguage::EnUS, "common:hello", {}, {{"name", "{{other}}"}, {"other", "no"}}),
      "Hello {{other}}, {{other}} and no");
  EXPECT_EQ(tr(InterfaceLanguage::EnUS, "common:hello", {}, {{"name", "a"}, {"name", "b"}}),
            "Hello a, a and {{other}}");
  EXPECT_EQ(tr(InterfaceLanguage::EnUS, "common:open", {}, {{"name", "x"}}), "a {{name");
  // Without arguments the text stays as stored.
  EXPECT_EQ(tr(InterfaceLanguage::EnUS, "common:raw"), "{{count}} left");
}

TEST(TranslationTable, ABadBundleLeavesTheTableEmpty) {
  const std::vector<std::vector<Bundle>> broken = {
      {{InterfaceLanguage::ZhCN, "common", R"({"a": "x"})"},
       {InterfaceLanguage::EnUS, "common", "{"}},
      {{InterfaceLanguage::ZhCN, "common", R"({"a": {"b": 1}})"}},
      {{InterfaceLanguage::ZhCN, "common", R"(["x"])"}},
  };
  for (const auto& bundles : broken) {
    const auto table = TranslationTable::build(bundles);
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(table.translate(InterfaceLanguage::ZhCN, "common:a", {}, {}), "common:a");
  }
  const auto later_wins = TranslationTable::build(
      std::vector<Bundle>{{InterfaceLanguage::ZhCN, "common", R"({"a": "first"})"},
                          {InterfaceLanguage::ZhCN, "common", R"({"a": "second"})"}});
  EXPECT_EQ(later_wins.lookup(InterfaceLanguage::ZhCN, "common:a"), "second");
}

TEST(FlattenBundle, NamesThePathOfABadValue) {
  auto document = core::json::parse_document(R"({"a": {"b": "x", "c": [1]}})");
  ASSERT_TRUE(document);
  FlatBundle out;
  auto flattened = i18n_flatten_bundle(*document, "", out);
  ASSERT_FALSE(flattened);
  EXPECT_EQ(flattened.error().message(),
            "the bundle value at `a.c` is neither an object nor a text");
}

TEST(ProcessTranslations, CountArgumentAlwaysShowsTheCount) {
  // "common:health.ok" has no placeholder; the process-wide calls still go
  // through the embedded table and the current language.
  set_current_language(InterfaceLanguage::EnUS);
  EXPECT_EQ(i18n_text("common:health.ok"), "Got it");
  EXPECT_EQ(i18n_text_count("common:health.ok", 2, Args{{"count", "x"}}), "Got it");
  EXPECT_EQ(i18n_text("common:no.such.key"), "common:no.such.key");
  set_current_language(InterfaceLanguage::ZhCN);
  EXPECT_EQ(i18n_text("common:health.ok"), "知道了");
  EXPECT_EQ(i18n_lookup(InterfaceLanguage::EnUS, "common:health.openLogs"), "Open log folder");
}

TEST(EmbeddedBundles, BothLanguagesHoldTheSameKeys) {
  const auto bundles = embedded_bundles();
  ASSERT_EQ(bundles.size(), 14u);
  EXPECT_EQ(bundles[0].language, InterfaceLanguage::ZhCN);
  EXPECT_EQ(bundles[0].name_space, "common");
  EXPECT_EQ(bundles[13].language, InterfaceLanguage::EnUS);
  EXPECT_EQ(bundles[13].name_space, "onboarding");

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
  for (const auto& key : zh) {
    EXPECT_TRUE(en.contains(key) || (en.contains(key + "_one") && en.contains(key + "_other")))
        << key << " is missing in en-US";
  }
  for (const auto& key : en) {
    std::string plain = key;
    for (std::string_view suffix : {"_one", "_other"}) {
      if (key.ends_with(suffix)) plain = key.substr(0, key.size() - suffix.size());
    }
    EXPECT_TRUE(zh.contains(plain)) << key << " is missing in zh-CN";
  }
  EXPECT_FALSE(TranslationTable::build(bundles).empty());
}

// A key given twice in one object would hide every text of its first
// occurrence: the reader keeps only the last value.
TEST(EmbeddedBundles, NoObjectNamesAKeyTwice) {
  std::vector<std::string> repeated;
  const auto walk = [&](const auto& self, const core::json::Node& node,
                        const std::string& path) -> void {
    std::set<std::string> seen;
    for (const auto& member : node.members) {
      const std::string at = path + "." + member.key;
      if (!seen.insert(member.key).second) repeated.push_back(at);
      self(self, member.value, at);
    }
  };
  for (const auto& bundle : embedded_bundles()) {
    auto node = core::json::parse_text(bundle.json);
    ASSERT_TRUE(node) << bundle.name_space;
    walk(walk, *node,
         std::string(core::language_tag(bundle.language)) + ":" + std::string(bundle.name_space));
  }
  EXPECT_TRUE(repeated.empty()) << ::testing::PrintToString(repeated);
}

// Whether a UTF-8 text holds a CJK ideograph (U+4E00..U+9FFF: a lead byte
// 0xE4..0xE9).
bool has_ideograph(std::string_view utf8) {
  return std::any_of(utf8.begin(), utf8.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0xE4 && byte <= 0xE9;
  });
}

// Each message the core states in Chinese only reads in English in the
// English interface and exactly as the core states it in the Chinese one.
TEST(CoreMessages, EachReadsInTheInterfaceLanguage) {
  for (const CoreMessage& message : core_messages()) {
    SCOPED_TRACE(std::string(message.key));
    set_current_language(InterfaceLanguage::EnUS);
    const std::string english = core_message_text(message.text);
    EXPECT_NE(english, message.key);
    EXPECT_FALSE(has_ideograph(english)) << english;
    set_current_language(InterfaceLanguage::ZhCN);
    EXPECT_EQ(core_message_text(message.text), message.text);
  }
}

// A chain is shown message by message; unknown messages and the error
// around them stay as they are, and the icon file's read error keeps its
// reason.
TEST(CoreMessages, ChainsAndTheUnreadableIconFile) {
  set_current_language(InterfaceLanguage::EnUS);
  const std::string chain =
      "backup import failed: " + std::string(core::backup::kWrongPasswordOrDamaged);
  EXPECT_EQ(core_message_text(chain),
            "backup import failed: The backup password is incorrect or the file is damaged");
  EXPECT_EQ(core_message_text("disk I/O error"), "disk I/O error");
  EXPECT_EQ(core_message_text(""), "");
  EXPECT_EQ(core_message_text(std::string(core::db::kSvgFileUnreadable) + "not a regular file"),
            "The SVG file can't be read: not a regular file");
  EXPECT_EQ(error_text("commands:labels.importBackup", core::db::kScriptOrForeignObject),
            i18n_text("commands:labels.importBackup") +
                " failed: The SVG icon can't contain scripts or foreignObject");
  set_current_language(InterfaceLanguage::ZhCN);
  EXPECT_EQ(core_message_text(chain), chain);
}

}  // namespace
}  // namespace sv::app::i18n
