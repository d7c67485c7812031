/*
 * Checks the record's JSON and the event fields by parsing the produced text again, so that key
 * order, nulls and escaping are tested as a reader of the log would meet them. The cases share one
 * record builder whose secret appears in two fields, and one key lister that relies on ordered
 * parsing. The last test covers the string escaping that the field builder depends on.
 */
#include "app/selftest/probe_clipboard.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "app/probe/probe_log.h"
#include "testing/temp_dir.h"

namespace sv::app::selftest {
namespace {

namespace db = sv::core::db;

// The secret stands in both the content and the search text, while the summary is a masked form
// without the word "hunter2". A search for that word therefore finds a leak from either field.
db::ClipboardItem record(bool sensitive) {
  db::ClipboardItem item;
  item.id = "item-1";
  item.content = "hunter2 is the password";
  item.search_text = "hunter2 is the password";
  item.summary = "hu••••••";
  item.content_hash = "abc";
  item.is_sensitive = sensitive;
  return item;
}

// The parameter must be an ordered_json: the plain json type sorts its keys and would hide a wrong
// order.
std::vector<std::string> keys(const nlohmann::ordered_json& object) {
  std::vector<std::string> out;
  for (const auto& [key, value] : object.items()) out.push_back(key);
  return out;
}

TEST(ProbeClipboard, RecordKeysInTheirOrder) {
  db::ClipboardItem item = record(false);
  // Only one of the three keys that are left out when empty is set, so the expected list ends with
  // "sourceAppName" and lacks the other two.
  item.source_app_name = "Terminal";
  const auto json = nlohmann::ordered_json::parse(probe_item_json(item));
  const std::vector<std::string> expected = {
      "id",          "kind",       "subKind",    "groupId",      "sourceAppId", "content",
      "contentHash", "searchText", "summary",    "fileTypes",    "size",        "width",
      "height",      "useCount",   "isFavorite", "isPinned",     "isSensitive", "platform",
      "note",        "createdAt",  "updatedAt",  "sourceAppName"};
  EXPECT_EQ(keys(json), expected);
  EXPECT_EQ(json["content"], "hunter2 is the password");
  EXPECT_TRUE(json["groupId"].is_null());
}

TEST(ProbeClipboard, ASensitiveRecordsContentStaysOut) {
  const std::string text = probe_item_json(record(true));
  // Searches the whole text and not single keys, so a leak under an unexpected key fails as well.
  EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
  const auto json = nlohmann::json::parse(text);
  EXPECT_TRUE(json["content"].is_null());
  EXPECT_TRUE(json["searchText"].is_null());
  EXPECT_EQ(json["isSensitive"], true);
}

TEST(ProbeClipboard, FieldsForEachOutcome) {
  sv::testing::TempDir dir;
  sv::testing::write_file(dir.path() / "icon.png", "png");
  core::ops::ListPageRow row;
  row.item.source_app_icon_path = (dir.path() / "icon.png").string();
  core::ops::ListPageRow folder_row;
  // The path of a directory exists but is no regular file: the icon is still reported, with
  // "icon_exists" false.
  folder_row.item.source_app_icon_path = dir.path().string();
  struct Case {
    Result<std::optional<db::ClipboardItem>> item;
    Result<std::optional<core::ops::ListPageRow>> row;
    std::string item_json;  // dumped
    nlohmann::json icon;
    bool icon_exists;
  };
  std::vector<Case> cases;
  cases.push_back({std::optional<db::ClipboardItem>(), std::optional<core::ops::ListPageRow>(),
                   "null", nullptr, false});
  cases.push_back({sv::fail("database is locked"), sv::fail("database is locked"),
                   R"({"error":"database is locked"})", nullptr, false});
  // An empty expected text means that the item is not compared in this case; only the icon fields
  // matter here.
  cases.push_back({std::optional(record(false)), std::optional(row), "",
                   row.item.source_app_icon_path.value(), true});
  cases.push_back(
      {std::optional(record(false)), std::optional(folder_row), "", dir.path().string(), false});
  for (const auto& c : cases) {
    const std::string fields = probe_clipboard_fields("item-1", true, c.item, c.row);
    ASSERT_EQ(fields.front(), ',');
    // The fragment starts with a comma because it continues an object. Dropping that comma and
    // adding braces makes it parseable by itself.
    const auto json = nlohmann::ordered_json::parse("{" + fields.substr(1) + "}");
    EXPECT_EQ(keys(json),
              (std::vector<std::string>{"id", "deduplicated", "item", "icon", "icon_exists"}));
    EXPECT_EQ(json["deduplicated"], true);
    if (!c.item_json.empty()) {
      EXPECT_EQ(json["item"].dump(), c.item_json);
    }
    EXPECT_EQ(json["icon"], c.icon);
    EXPECT_EQ(json["icon_exists"], c.icon_exists);
  }
}

TEST(ProbeJsonString, EscapesAndRefusesBrokenText) {
  EXPECT_EQ(probe::probe_json_string("a \"b\"\n"), R"("a \"b\"\n")");
  EXPECT_EQ(probe::probe_json_string("中文"), "\"中文\"");
  // These two bytes are not valid UTF-8, so the result is an empty JSON string and not an
  // exception.
  EXPECT_EQ(probe::probe_json_string("\xff\xfe"), "\"\"");
}

}  // namespace
}  // namespace sv::app::selftest
