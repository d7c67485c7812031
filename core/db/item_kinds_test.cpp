/*
 * Checks the name tables through the JSON readers and writers: names map to values and codes in
 * both directions, and wrong names or shapes fail with an exact text and position, while list
 * actions accept unknown names.
 */
#include "core/db/item_kinds_json.h"

#include <optional>
#include <vector>

#include <gtest/gtest.h>

namespace sv::core::db {
namespace {

TEST(ItemKinds, NamesAndCodes) {
  EXPECT_EQ(json::read_text<Platform>(R"("macos")"), Platform::Macos);
  EXPECT_EQ(json::read_text<Platform>(R"("windows")"), Platform::Windows);
  // An enum value may also come as a map with one key and a null value.
  EXPECT_EQ(json::read_text<Platform>(R"({"linux": null})"), Platform::Linux);
  // Codes are positions in the name table, so the second name has code 1.
  EXPECT_EQ(json::enum_code(Platform::Windows), 1);
  EXPECT_EQ(json::write_document(Platform::Linux), "linux");
  EXPECT_EQ(json::write_document(std::optional<ClipboardSubKind>()), nullptr);
  EXPECT_EQ(json::write_document(std::optional(ClipboardSubKind::Path)), "path");
  EXPECT_EQ(json::read_text<FilesPreviewKind>(R"("imagePreview")"), FilesPreviewKind::ImagePreview);
  EXPECT_EQ(json::read_text<QuickSnippetKind>(R"("custom")"), QuickSnippetKind::Custom);
}

TEST(ItemKinds, UnknownNamesFailExceptForListItemActions) {
  // Mapping each result to int lets different enum types share one array. The column is that of
  // the last character read: "Text" with its quotes is 6 characters long. It fails because names
  // are case-sensitive.
  const std::pair<Result<int>, const char*> cases[] = {
      {json::read_text<ClipboardKind>(R"("Text")").map([](auto) { return 0; }),
       "unknown variant `Text`, expected one of `text`, `image`, `files` at line 1 column 6"},
      {json::read_text<ClipboardSubKind>(R"("markdown")").map([](auto) { return 0; }),
       "unknown variant `markdown`, expected one of `rtf`, `html`, `url`, `email`, `color`, "
       "`path` at line 1 column 10"},
      {json::read_text<Platform>(R"("android")").map([](auto) { return 0; }),
       "unknown variant `android`, expected one of `macos`, `windows`, `linux` at line 1 column 9"},
      {json::read_text<QuickSnippetKind>(R"("url")").map([](auto) { return 0; }),
       "unknown variant `url`, expected one of `link`, `email`, `phone`, `time`, `number`, "
       "`custom` at line 1 column 5"},
      {json::read_text<ListItemAction>("5").map([](auto) { return 0; }),
       "invalid type: integer `5`, expected string or map at line 1 column 1"},
  };
  for (const auto& [result, error] : cases) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().full(), error);
  }

  // Mixes both shapes with known and unknown names; an unknown one does not fail the list.
  const auto actions = json::read_text<std::vector<ListItemAction>>(
      R"(["paste", "shareToPhone", {"delete": null}, {"later": null}])");
  ASSERT_TRUE(actions) << actions.error().full();
  EXPECT_EQ(*actions,
            (std::vector<ListItemAction>{ListItemAction::Paste, ListItemAction::Unknown,
                                         ListItemAction::Delete, ListItemAction::Unknown}));
  // The 17 names take codes 0 to 16, so Unknown comes right after them.
  EXPECT_EQ(static_cast<int>((*actions)[1]), 17);
  EXPECT_EQ(json::render(*actions), "[Paste, Unknown, Delete, Unknown]");
}

}  // namespace
}  // namespace sv::core::db
