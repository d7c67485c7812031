/*
 * Checks the card's pure decisions on items built by hand, without a store or a widget. text_item
 * supplies the baseline item that most tests vary one field at a time, and visible drains the
 * quick-action cursor into a vector so that whole button rows can be compared.
 */
#include "app/clipboard/model/row_parts.h"

#include <gtest/gtest.h>

#include <numbers>
#include <vector>

namespace sv::app::clipboard {
namespace {

using A = ListItemAction;

// The id "a" is the one the copy feedback below names. The default actions include no link, mail
// or reveal action, which lets a test configure OpenLink and see it left out.
ListItem text_item(std::vector<ListItemAction> actions = {A::Paste, A::PasteAsPlainText, A::Copy,
                                                          A::ToggleFavorite, A::TogglePinned,
                                                          A::EditNote, A::Delete}) {
  ListItem item;
  item.id = SharedText("a");
  item.kind = ClipboardKind::Text;
  item.available_actions = std::move(actions);
  return item;
}

TEST(RowParts, LinkTargets) {
  struct Case {
    int mode;
    std::string text;
    std::optional<std::string> target;
  };
  // Covers the accepted prefixes in mixed case, whose spelling must survive, then refused schemes,
  // then addresses whose special bytes must be encoded, and last a mode that has no targets.
  const Case cases[] = {
      {0, "WWW.Example.com/A", "https://WWW.Example.com/A"},
      {0, "www.x.org", "https://www.x.org"},
      {0, "HTTP://x.org", "HTTP://x.org"},
      {0, "https://x.org/?q=1", "https://x.org/?q=1"},
      {0, "ftp://x.org", std::nullopt},
      {0, "javascript:alert(1)", std::nullopt},
      {0, "x.org", std::nullopt},
      {1, "support@example.com", "mailto:support@example.com"},
      // An address cannot smuggle headers or a body into the message.
      {1, "a@b.c?cc=x@y.z&body=hi", "mailto:a@b.c%3Fcc%3Dx@y.z%26body%3Dhi"},
      {1, "a b@c.d\r\n", "mailto:a%20b@c.d%0D%0A"},
      {2, "https://x.org", std::nullopt},
  };
  for (const Case& c : cases) {
    // Streams the mode and the text, since all rows fail on the same line and could not be told
    // apart otherwise.
    EXPECT_EQ(normalize_link_url(c.mode, c.text), c.target) << c.mode << " " << c.text;
  }
  EXPECT_EQ(snippet_open_target(SnippetKind::Link, "Www.a.b"), "https://Www.a.b");
  EXPECT_EQ(snippet_open_target(SnippetKind::Email, "x@y.z&a"), "mailto:x@y.z%26a");
  // The kind decides before the text is looked at: a phone snippet has no target even when it
  // reads like a link.
  EXPECT_EQ(snippet_open_target(SnippetKind::Phone, "https://x.org"), std::nullopt);
}

TEST(RowParts, TextsOfTheCard) {
  EXPECT_EQ(expand_tabs("a\tb\t\t"), "a    b        ");
  // Five lines, of which two have text. The tab inside "second\t x" becomes four spaces in front
  // of the one already there, hence five.
  EXPECT_EQ(note_display_text("  first \n\n\tsecond\t x\n  \n"), "first / second     x");
  EXPECT_TRUE(is_wetype_origin("wetype:phone-1"));
  // The colon belongs to the prefix, and the line after this shows that case matters.
  EXPECT_FALSE(is_wetype_origin("wetype"));
  EXPECT_FALSE(is_wetype_origin("WeType:phone"));
  EXPECT_EQ(type_label_key(TypeLabel::Files), "clipboard:types.files");
  EXPECT_EQ(type_label_key(TypeLabel::Color), "clipboard:types.color");

  ListItem item = text_item();
  // Without a summary a text item has no label; its content is not used instead.
  EXPECT_EQ(row_label_text(item), "");
  item.summary = SharedText("  first line \nsecond");
  EXPECT_EQ(row_label_text(item), "first line");
  ListItem image;
  image.kind = ClipboardKind::Image;
  image.content = SharedText("shot.png");
  EXPECT_EQ(row_label_text(image), "shot.png");
  ListItem files;
  files.kind = ClipboardKind::Files;
  files.file_entries = std::vector<FileRow>{{SharedText("/a/x.txt"), SharedText("x.txt")}};
  EXPECT_EQ(row_label_text(files), "x.txt");

  EXPECT_EQ(row_accessible_label("Text", "hello", "07:58"), "Text · hello · 07:58");
  // An empty text takes its separator with it, so no doubled " · " is left.
  EXPECT_EQ(row_accessible_label("Text", "", "07:58"), "Text · 07:58");
}

TEST(RowParts, ThumbnailSources) {
  ListItem image;
  image.kind = ClipboardKind::Image;
  image.content = SharedText("big.png");
  image.width = 1920;
  image.height = 1080;
  // The height is cut from 1080 to 64, and 1920 * 64 / 1080 = 113.8 is expected as 114.
  EXPECT_EQ(row_thumbnail_source(image, 64), (ThumbnailSource{"big.png", 114, 64}));
  image.image_thumbnail_path = SharedText("/t/big.png");
  // Both overrides at once: the thumbnail file replaces the content path, and 50 x 20 replaces the
  // size fitted from 1920 x 1080.
  image.image_display_size = std::pair(50.0f, 20.0f);
  EXPECT_EQ(row_thumbnail_source(image, 64), (ThumbnailSource{"/t/big.png", 50, 20}));

  ListItem files;
  files.kind = ClipboardKind::Files;
  files.files_preview_kind = FilesPreviewKind::ImagePreview;
  // Marked as an image preview but without entries, so there is no first file to show.
  EXPECT_EQ(row_thumbnail_source(files, 64), std::nullopt);
  FileRow photo{SharedText("/p/a.png"), SharedText("a.png")};
  photo.width = 10;
  photo.height = 20;
  files.file_entries = std::vector<FileRow>{photo};
  // 10 x 20 is already within the limit of 64 and is not enlarged.
  EXPECT_EQ(row_thumbnail_source(files, 64), (ThumbnailSource{"/p/a.png", 10, 20}));
  // The same entry is still there; the preview kind alone switches the picture off.
  files.files_preview_kind = FilesPreviewKind::List;
  EXPECT_EQ(row_thumbnail_source(files, 64), std::nullopt);
  EXPECT_EQ(row_thumbnail_source(text_item(), 64), std::nullopt);
}

TEST(RowParts, MatchRanges) {
  const SharedText text("价格 42");  // "价" and "格" are three bytes each
  struct Case {
    std::uint64_t start, end;
    bool valid;
  };
  // The text is 3 + 3 + 1 + 2 = 9 bytes long. 9 is a valid end and 10 is past it; 1 lies inside
  // the first character; 3..3 is empty and 4..2 runs backwards.
  const Case cases[] = {{0, 3, true},  {7, 9, true},  {0, 9, true},  {1, 3, false},
                        {3, 3, false}, {4, 2, false}, {7, 10, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(image_text_match_valid({text, c.start, c.end}), c.valid) << c.start << ".." << c.end;
  }
}

// `rest` views `configured`, which as a by-value parameter lives until the function returns. The
// result keeps the configured order.
std::vector<ItemAction> visible(std::vector<ItemAction> configured, const ListItem& item,
                                bool deletable) {
  std::vector<ItemAction> out;
  std::span<const ItemAction> rest = configured;
  while (auto action = quick_action_next_visible(rest, item, deletable)) out.push_back(*action);
  return out;
}

TEST(RowParts, VisibleQuickActions) {
  using I = ItemAction;
  ListItem image = text_item({A::Paste, A::Copy, A::ToggleFavorite, A::Delete});
  image.kind = ClipboardKind::Image;
  // An image never offers copy-as-plain.
  EXPECT_EQ(visible({I::Copy, I::CopyPlain}, image, true), (std::vector{I::Copy}));
  // The order comes from the configuration, not from the item's own list, in which Delete is last.
  // OpenLink drops out because the item does not offer it.
  EXPECT_EQ(visible({I::Delete, I::Star, I::OpenLink, I::Paste}, text_item(), true),
            (std::vector{I::Delete, I::Star, I::Paste}));
  // A protected item shows no delete button even when it is configured.
  EXPECT_EQ(visible({I::Star, I::Delete}, text_item(), false), (std::vector{I::Star}));
  EXPECT_EQ(visible({}, text_item(), true), (std::vector<ItemAction>{}));
  // The other half of the delete rule: `deletable` is true, but the item itself does not offer the
  // action.
  ListItem no_delete = text_item({A::Copy});
  EXPECT_EQ(visible({I::Delete, I::Copy}, no_delete, true), (std::vector{I::Copy}));
}

TEST(RowParts, QuickActionLooks) {
  ListItem a = text_item();
  ListItem b = text_item();
  // b differs from a only in its id, so the id alone must keep the feedback off its buttons.
  b.id = SharedText("b");
  const std::optional<CopyFeedback> plain_of_a = CopyFeedback{"a", ItemAction::CopyPlain};

  const QuickActionLook plain = quick_action_look(a, ItemAction::CopyPlain, plain_of_a);
  EXPECT_EQ(plain.tone, ActionTone::Success);
  EXPECT_EQ(plain.icon, "sv-icons/lucide-circle-check.svg");
  EXPECT_EQ(plain.tooltip_key, "clipboard:quickActions.copySuccess");
  // The mark only on the matching action of the matching item.
  for (const auto& [item, action] :
       {std::pair{&a, ItemAction::Copy}, std::pair{&b, ItemAction::CopyPlain},
        std::pair{&b, ItemAction::Copy}}) {
    const QuickActionLook look = quick_action_look(*item, action, plain_of_a);
    EXPECT_EQ(look.tone, ActionTone::Secondary);
    EXPECT_NE(look.icon, "sv-icons/lucide-circle-check.svg");
  }
  // Without any feedback the copy button keeps its own icon.
  EXPECT_EQ(quick_action_look(a, ItemAction::Copy, std::nullopt).icon, "icons/copy.svg");

  ListItem star = a;
  star.is_favorite = true;
  EXPECT_EQ(quick_action_look(star, ItemAction::Star, {}).tone, ActionTone::Warning);
  EXPECT_EQ(quick_action_look(star, ItemAction::Star, {}).tooltip_key,
            "clipboard:quickActions.starActive");
  // The control case: the same button without the favourite flag keeps the plain tooltip.
  EXPECT_EQ(quick_action_look(a, ItemAction::Star, {}).tooltip_key, "clipboard:quickActions.star");

  ListItem pinned = a;
  pinned.is_pinned = true;
  const QuickActionLook pin_on = quick_action_look(pinned, ItemAction::PinItem, {});
  const QuickActionLook pin_off = quick_action_look(a, ItemAction::PinItem, {});
  EXPECT_EQ(pin_on.tone, ActionTone::Primary);
  EXPECT_EQ(pin_off.tone, ActionTone::Secondary);
  EXPECT_FLOAT_EQ(pin_on.rotation, -std::numbers::pi_v<float> / 4);
  // The tilt is the same in both states; only the tone and the tooltip tell a pinned item apart.
  EXPECT_FLOAT_EQ(pin_off.rotation, pin_on.rotation);
  EXPECT_EQ(pin_on.tooltip_key, "clipboard:quickActions.pinItemActive");
  EXPECT_EQ(pin_off.element_id, "pin-item");

  ListItem noted = a;
  noted.note = SharedText("n");
  EXPECT_EQ(quick_action_look(noted, ItemAction::Note, {}).tone, ActionTone::Primary);
  // Unlike the star and the pin, an existing note changes the tone but not the tooltip.
  EXPECT_EQ(quick_action_look(noted, ItemAction::Note, {}).tooltip_key,
            "clipboard:quickActions.note");
  EXPECT_EQ(quick_action_look(a, ItemAction::Delete, {}).tone, ActionTone::Error);
}

TEST(RowParts, SnippetChips) {
  // One below and exactly at kSnippetTooltipChars, to pin the limit as inclusive.
  const std::string chars31(31, 'x');
  const std::string chars32(32, 'x');
  EXPECT_EQ(snippet_chip(0, {chars31, SnippetKind::Number}, true, true).tooltip, std::nullopt);
  EXPECT_EQ(snippet_chip(0, {chars32, SnippetKind::Number}, true, true).tooltip, chars32);
  // Without a handler the chip is inert and shows no tooltip.
  EXPECT_EQ(snippet_chip(0, {chars32, SnippetKind::Number}, true, false).tooltip, std::nullopt);
  // Characters, not bytes: 31 CJK characters are 93 bytes.
  std::string cjk;
  for (int i = 0; i < 31; ++i) cjk += "字";
  EXPECT_EQ(snippet_chip(0, {cjk, SnippetKind::Custom}, true, true).tooltip, std::nullopt);

  const SnippetChip link = snippet_chip(3, {"WWW.A.COM", SnippetKind::Link}, false, true);
  EXPECT_TRUE(link.actionable);
  EXPECT_FALSE(link.dot);
  EXPECT_EQ(link.element_id, "snippet-3");
  EXPECT_EQ(link.text_element_id, "snippet-text-3");
  EXPECT_FALSE(snippet_chip(0, {"a.com", SnippetKind::Link}, true, true).actionable);
  EXPECT_FALSE(snippet_chip(0, {"138 1234", SnippetKind::Phone}, true, true).actionable);
  // The dot follows the `colors` flag, not whether the chip has a target.
  EXPECT_TRUE(snippet_chip(0, {"138 1234", SnippetKind::Phone}, true, true).dot);

  ListItem secret = text_item();
  secret.quick_snippets = {{"sk-secret", SnippetKind::Custom}};
  // Seen first without the flag, so that the empty result below can only come from is_sensitive.
  EXPECT_EQ(row_snippets(secret).size(), 1U);
  secret.is_sensitive = true;
  EXPECT_TRUE(row_snippets(secret).empty());
}

TEST(RowParts, FileLines) {
  // The tab stands in both path and name; the label is built from the name.
  FileRow entry{SharedText("/a/b\tc.txt"), SharedText("b\tc.txt")};
  FileLine line = file_line(entry);
  EXPECT_EQ(line.label, "b    c.txt");
  EXPECT_FALSE(line.icon);
  EXPECT_FALSE(line.struck);
  // A missing file keeps its icon and its label and is only struck through.
  entry.exists = false;
  entry.icon_path = SharedText("/icons/txt.png");
  line = file_line(entry);
  EXPECT_TRUE(line.icon);
  EXPECT_TRUE(line.struck);
}

}  // namespace
}  // namespace sv::app::clipboard
