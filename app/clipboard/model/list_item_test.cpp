/*
 * Checks the two ways a ListItem comes into being: parsed from JSON by read_list_items and
 * read_page_json, or converted from a core row by list_item_from_core. The JSON tests grow their
 * input out of one minimal item, so a case spells out just the members it is about. Readers answer
 * with a value or an error, and the tests assert which one they got before looking inside. The
 * last tests take finished items and check what is derived from them: the reference, the link kind
 * and the type label.
 */
#include "app/clipboard/model/list_item.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace sv::app::clipboard {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The seven members an item cannot do without. The text must end in its closing brace and hold
// "isPinned": true, exactly once in this spelling, because the helpers below edit it by position
// and by search.
constexpr std::string_view kMinimal =
    R"({"id": "a", "kind": "text", "isFavorite": false, "isPinned": true,
        "isSensitive": false, "platform": "windows", "createdAt": "2024-05-01T10:00:00Z"})";

// Inserts the members just before the closing brace, which is the last character, and wraps the
// item in an array. A key that kMinimal already has is not replaced but appears twice, which is
// how the DuplicateKey case gets its input.
std::string with_members(std::string_view members) {
  std::string item(kMinimal);
  item.insert(item.size() - 1, std::string(", ") + std::string(members));
  return "[" + item + "]";
}

TEST(ReadListItems, ObjectFormTakesTheDefaultsOfAbsentMembers) {
  auto items = read_list_items("[" + std::string(kMinimal) + "]");
  // A fatal assertion, since the lines below dereference the result; the error text is built just
  // when the check fails.
  ASSERT_TRUE(items.has_value()) << items.error().full();
  ASSERT_EQ(items->size(), 1u);
  const ListItem& item = items->front();
  EXPECT_EQ(item.id, "a");
  EXPECT_EQ(item.kind, ClipboardKind::Text);
  // Content is a plain text that falls back to empty, while sub_kind and file_entries are
  // optionals that stay unset.
  EXPECT_TRUE(item.content.empty());
  EXPECT_FALSE(item.sub_kind.has_value());
  EXPECT_TRUE(item.is_pinned);
  EXPECT_EQ(item.platform, Platform::Windows);
  EXPECT_EQ(item.created_at, *core::time::parse_rfc3339("2024-05-01T10:00:00Z"));
  EXPECT_TRUE(item.available_actions.empty());
  EXPECT_FALSE(item.file_entries.has_value());
  EXPECT_FALSE(item.has_image_text);
}

// Uses the object form with the optional members filled in. imageTextMatch is given a shape that
// fits no match at all, so the read succeeds just because that key is skipped.
TEST(ReadListItems, ReadsEveryMemberOfAFullItem) {
  auto items = read_list_items(with_members(R"(
      "subKind": "html", "groupId": "g1", "content": "<b>x</b>", "summary": "x",
      "width": 640, "height": 480, "note": "n", "sourceAppId": "app", "sourceAppName": "App",
      "sourceAppIconPath": "/icons/app.png", "originDeviceId": "dev", "originDeviceName": "Desk",
      "imageThumbnailPath": "/t.png",
      "fileEntries": [{"path": "/a/b.png", "name": "b.png", "isImage": true, "modified": 1700000000000,
                       "iconPath": "/i.png", "width": 2, "height": 3}],
      "filesPreviewKind": "imagePreview", "availableActions": ["paste", "openLink"],
      "colorPreview": "#fff", "quickSnippets": [{"text": "42", "kind": "number"}],
      "imageTextMatch": {"ignored": true})"));
  ASSERT_TRUE(items.has_value()) << items.error().full();
  const ListItem& item = items->front();
  EXPECT_EQ(item.sub_kind, ClipboardSubKind::Html);
  EXPECT_EQ(item.group_id, SharedText("g1"));
  EXPECT_EQ(item.width, 640u);
  EXPECT_EQ(item.origin_device_name, SharedText("Desk"));
  // Stops the test on an empty list, because front() on an empty vector is undefined behaviour.
  ASSERT_EQ(list_item_entries(item).size(), 1u);
  const FileRow& file = list_item_entries(item).front();
  EXPECT_EQ(file.name, "b.png");
  EXPECT_TRUE(file.is_image);
  // The entry has no isDir member, so this is the default: an entry is a file unless stated
  // otherwise.
  EXPECT_FALSE(file.is_dir);
  EXPECT_TRUE(file.exists);  // absent means the file is there
  // The value does not fit 32 bits, so this also proves that the time is held in a wider integer.
  EXPECT_EQ(file.modified, 1700000000000);
  EXPECT_EQ(file.height, 3u);
  EXPECT_EQ(item.files_preview_kind, FilesPreviewKind::ImagePreview);
  EXPECT_THAT(item.available_actions, ElementsAre(ListItemAction::Paste, ListItemAction::OpenLink));
  EXPECT_THAT(item.quick_snippets, ElementsAre(QuickSnippet{"42", SnippetKind::Number}));
  // Runtime members are never read from JSON.
  EXPECT_FALSE(item.image_text_match.has_value());
}

// An item may also be an array whose values are matched by position. The fourteen values here run
// up to createdAt and are enough on their own, so the trailing ones may be left out. Moving a
// member in the declaration would shift the values after it and break this form.
TEST(ReadListItems, PositionalFormFollowsTheDeclarationOrder) {
  const std::string required =
      R"("p1", "image", null, null, "img.png", null, 10, 20, true, false, false, "macos", null,
         "2024-05-01T10:00:00Z")";
  auto items = read_list_items("[[" + required + "]]");
  ASSERT_TRUE(items.has_value()) << items.error().full();
  EXPECT_EQ(items->front().kind, ClipboardKind::Image);
  EXPECT_EQ(items->front().content, "img.png");
  EXPECT_EQ(items->front().height, 20u);
  EXPECT_TRUE(items->front().is_favorite);
  EXPECT_EQ(items->front().platform, Platform::Macos);

  // Adds eleven values to the fourteen, which makes the full 25 that the ShortPositional error
  // below speaks of. The seven nulls hold places, so that the action list lands in position 23 and
  // the colour in position 24.
  auto full = read_list_items("[[" + required +
                              R"(, "app", null, null, null, null, null, null, null,
                                 ["copy"], "#000", []]])");
  ASSERT_TRUE(full.has_value()) << full.error().full();
  EXPECT_EQ(full->front().source_app_id, SharedText("app"));
  EXPECT_THAT(full->front().available_actions, ElementsAre(ListItemAction::Copy));
  EXPECT_EQ(full->front().color_preview, SharedText("#000"));
}

// An unfamiliar action does not fail the read and is not dropped: two names in give two entries
// out, in the same order. The kinds are stricter, as the "pdf" and "word" cases below show.
TEST(ReadListItems, UnknownActionNamesStayInTheListAsUnknown) {
  auto items = read_list_items(with_members(R"("availableActions": ["paste", "teleport"])"));
  ASSERT_TRUE(items.has_value()) << items.error().full();
  EXPECT_THAT(items->front().available_actions,
              ElementsAre(ListItemAction::Paste, ListItemAction::Unknown));
}

// An explicit null is accepted for this optional member. Content is different: it may be absent,
// but a null there is an error, as the NullContent case shows.
TEST(ReadListItems, NullAndAbsentSubKindBothReadAsAbsent) {
  auto items = read_list_items(with_members(R"("subKind": null)"));
  ASSERT_TRUE(items.has_value()) << items.error().full();
  EXPECT_FALSE(items->front().sub_kind.has_value());
}

// One input that must be refused, together with the reason expected for it.
struct BadInput {
  // Becomes the suffix of the test's name, so it must be unique in the suite and made of letters,
  // digits or underscores, as GoogleTest demands.
  std::string name;
  std::string json;
  std::string error;  // a part of the error text
};

class ReadListItemsErrors : public ::testing::TestWithParam<BadInput> {};

// Matches a part of the error, so the rest of its wording may change. The second check demands a
// position in the text for all the cases, including those about a missing member or a wrong
// length.
TEST_P(ReadListItemsErrors, FailTheWholeReadWithTheirCause) {
  auto items = read_list_items(GetParam().json);
  ASSERT_FALSE(items.has_value());
  EXPECT_THAT(items.error().full(), HasSubstr(GetParam().error));
  EXPECT_THAT(items.error().full(), HasSubstr(" at line "));
}

std::string without_pinned() {
  std::string item(kMinimal);
  // Cuts the 17 characters of the member and its comma: 10 for the quoted name, 2 for the colon
  // and space, 4 for true and 1 for the comma. The count must change along with the text, or the
  // remaining JSON is malformed and the case fails for another reason.
  item.replace(item.find(R"("isPinned": true,)"), 17, "");
  return "[" + item + "]";
}

// Most cases differ from a valid item in one point, so the expected cause is the first thing that
// can go wrong. ModifiedBeyondI64 uses 9223372036854775808, one more than a signed 64-bit integer
// can hold. SecondItemBroken puts a valid item first to show that no partial list comes back.
// UnknownKind tests the subKind member, not kind.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadListItemsErrors,
    ::testing::Values(
        BadInput{"DuplicateKey", with_members(R"("id": "b")"), "duplicate field `id`"},
        BadInput{"MissingRequired", without_pinned(), "missing field `isPinned`"},
        BadInput{"UnknownKind", with_members(R"("subKind": "pdf")"), "unknown variant `pdf`"},
        BadInput{"UnknownSnippetKind",
                 with_members(R"("quickSnippets": [{"text": "x", "kind": "word"}])"),
                 "unknown variant `word`"},
        BadInput{"NullKind",
                 R"([{"id": "a", "kind": null, "isFavorite": false, "isPinned": true,
                      "isSensitive": false, "platform": "windows",
                      "createdAt": "2024-05-01T10:00:00Z"}])",
                 "invalid type: null"},
        BadInput{"NullContent", with_members(R"("content": null)"), "invalid type: null"},
        BadInput{"FractionalModified",
                 with_members(R"("fileEntries": [{"path": "/a", "name": "a", "modified": 1.5}])"),
                 "invalid type: floating point `1.5`"},
        BadInput{
            "ModifiedBeyondI64",
            with_members(
                R"("fileEntries": [{"path": "/a", "name": "a", "modified": 9223372036854775808}])"),
            "i64"},
        BadInput{"ShortPositional", R"([["p1", "text", null]])",
                 "invalid length 3, expected struct ListItem with 25 elements"},
        BadInput{"NotAnArray", std::string(kMinimal), "invalid type: map"},
        BadInput{"SecondItemBroken", "[" + std::string(kMinimal) + R"(, {"id": 5}])",
                 "invalid type: integer `5`"}),
    [](const auto& test) { return test.param.name; });

// A page is an object whose list member is required, while a key such as hasMore is passed over
// without an error.
TEST(ReadPageJson, ReadsTheListAndIgnoresOtherKeys) {
  auto page = read_page_json(R"({"hasMore": true, "list": [)" + std::string(kMinimal) + "]}");
  ASSERT_TRUE(page.has_value()) << page.error().full();
  EXPECT_EQ(page->list.size(), 1u);

  auto missing = read_page_json(R"({"hasMore": true})");
  ASSERT_FALSE(missing.has_value());
  EXPECT_THAT(missing.error().full(), HasSubstr("missing field `list`"));
}

// A files card with distinct values in the fields, so that a mixed-up assignment shows in the
// tests. exists is false because true is what a JSON entry gets by default, and width and height
// are set to prove that the conversion leaves the width behind.
core::ops::ListPageRow core_row() {
  core::ops::ListPageRow row;
  row.item.id = "id-1";
  row.item.kind = ClipboardKind::Files;
  row.item.content = "/a/photo.png";
  row.item.summary = "photo.png";
  row.item.is_favorite = true;
  row.item.created_at = *core::time::parse_rfc3339("2024-05-01T10:00:00Z");
  row.item.source_app_icon_path = "/icons/x.png";
  row.item.file_entries = std::vector<core::presenter::FileRow>{{.path = "/a/photo.png",
                                                                 .name = "photo.png",
                                                                 .is_image = true,
                                                                 .exists = false,
                                                                 .modified = 5,
                                                                 .width = 9,
                                                                 .height = 9}};
  row.item.files_preview_kind = FilesPreviewKind::List;
  row.item.available_actions = {ListItemAction::Paste, ListItemAction::Delete};
  row.item.quick_snippets = {{"123", SnippetKind::Number}};
  row.item.display_size = core::presenter::DisplaySize{160, 120};
  return row;
}

TEST(ListItemFromCore, CarriesEveryFieldOfTheCard) {
  auto row = core_row();
  // The offsets count UTF-8 bytes: the ellipsis takes three and "the " four, so "invoice" covers
  // bytes 7 to 14, the end being exclusive. Counted in characters it would be 5 to 12.
  row.image_text = {.has_image_text = true,
                    .image_text_matched = true,
                    .excerpt = core::db::ImageTextExcerpt{"…the invoice", 7, 14}};
  const ListItem item = list_item_from_core(row);
  EXPECT_EQ(item.id, "id-1");
  EXPECT_EQ(item.kind, ClipboardKind::Files);
  EXPECT_EQ(item.content, "/a/photo.png");
  EXPECT_EQ(item.summary, SharedText("photo.png"));
  EXPECT_TRUE(item.is_favorite);
  EXPECT_EQ(item.source_app_icon_path, SharedText("/icons/x.png"));
  EXPECT_FALSE(item.group_id.has_value());
  ASSERT_EQ(list_item_entries(item).size(), 1u);
  const FileRow& file = list_item_entries(item).front();
  EXPECT_FALSE(file.exists);
  EXPECT_EQ(file.modified, 5);
  // Only JSON pages carry a file's image size.
  EXPECT_FALSE(file.width.has_value());
  EXPECT_EQ(item.files_preview_kind, FilesPreviewKind::List);
  EXPECT_THAT(item.available_actions, ElementsAre(ListItemAction::Paste, ListItemAction::Delete));
  EXPECT_THAT(item.quick_snippets, ElementsAre(QuickSnippet{"123", SnippetKind::Number}));
  // The core size of 160 by 120 arrives as a pair of floats.
  EXPECT_EQ(item.image_display_size, (std::pair{160.0f, 120.0f}));
  EXPECT_TRUE(item.has_image_text);
  ASSERT_TRUE(item.image_text_match.has_value());
  EXPECT_EQ(item.image_text_match->text, "…the invoice");
  EXPECT_EQ(item.image_text_match->start, 7u);
  EXPECT_EQ(item.image_text_match->end, 14u);
}

// The core holds widths as signed 64-bit values, the item as unsigned 32-bit ones. A width out of
// range becomes absent instead of wrapping: cut to 32 bits, 5,000,000,000 would turn into a
// believable 705,032,704. Zero and the largest value, 4,294,967,295, sit on the edges and are
// kept.
TEST(ListItemFromCore, KeepsOnlySizesThatFitThirtyTwoBits) {
  const std::pair<std::optional<std::int64_t>, std::optional<std::uint32_t>> cases[] = {
      {5'000'000'000, std::nullopt},
      {-1, std::nullopt},
      {0, 0u},
      {4'294'967'295, 4'294'967'295u},
      {std::nullopt, std::nullopt}};
  for (const auto& [core_width, width] : cases) {
    auto row = core_row();
    row.item.width = core_width;
    // The -99 merely labels the case without a width in a failure message; it is not a value under
    // test.
    EXPECT_EQ(list_item_from_core(row).width, width) << core_width.value_or(-99);
  }
}

TEST(ListItemRef, SharesTheIdOfTheItem) {
  const ListItem item = list_item_from_core(core_row());
  const ItemRef ref = list_item_ref(item);
  // Compares the storage, not the characters: an equal copy of the id would fail here.
  EXPECT_TRUE(ref.id.shares_with(item.id));
  EXPECT_TRUE(ref.is_favorite);
  EXPECT_FALSE(ref.is_pinned);
}

// The Url and Email sub-kinds decide by themselves. Html and Rtf look at the actions, where
// OpenLink wins over SendEmail, and keep their own label if neither is there. Text without a
// sub-kind and Color ignore an OpenLink action.
TEST(ListItemLabels, LinkKindAndTypeLabelFollowSubKindThenActionsThenKind) {
  struct Case {
    ClipboardKind kind;
    std::optional<ClipboardSubKind> sub_kind;
    std::vector<ListItemAction> actions;
    std::optional<LinkKind> link;
    TypeLabel label;
  };
  using A = ListItemAction;
  using S = ClipboardSubKind;
  const Case cases[] = {
      {ClipboardKind::Text, std::nullopt, {A::OpenLink}, std::nullopt, TypeLabel::Text},
      {ClipboardKind::Text, S::Url, {}, LinkKind::Url, TypeLabel::Url},
      {ClipboardKind::Text, S::Email, {}, LinkKind::Email, TypeLabel::Email},
      {ClipboardKind::Text, S::Rtf, {A::SendEmail}, LinkKind::Email, TypeLabel::Email},
      {ClipboardKind::Text, S::Html, {A::SendEmail, A::OpenLink}, LinkKind::Url, TypeLabel::Url},
      {ClipboardKind::Text, S::Html, {}, std::nullopt, TypeLabel::Html},
      {ClipboardKind::Text, S::Rtf, {}, std::nullopt, TypeLabel::Rtf},
      {ClipboardKind::Text, S::Color, {A::OpenLink}, std::nullopt, TypeLabel::Color},
      {ClipboardKind::Text, S::Path, {}, std::nullopt, TypeLabel::Path},
      {ClipboardKind::Image, std::nullopt, {}, std::nullopt, TypeLabel::Image},
      {ClipboardKind::Files, std::nullopt, {}, std::nullopt, TypeLabel::Files},
  };
  for (const Case& c : cases) {
    ListItem item;
    item.kind = c.kind;
    item.sub_kind = c.sub_kind;
    item.available_actions = c.actions;
    // The label's number is printed to tell which row of the table failed.
    EXPECT_EQ(list_item_link_kind(item), c.link) << static_cast<int>(c.label);
    EXPECT_EQ(list_item_type_label(item), c.label);
  }
}

}  // namespace
}  // namespace sv::app::clipboard
