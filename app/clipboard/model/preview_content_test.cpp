// The store's preview becomes what the panel reads: sizes the store keeps
// signed turn unsigned (a negative one is unknown), each file entry keeps
// its byte size, snippets keep their byte offsets, the layout comes along.

#include "app/clipboard/model/preview_content.h"

#include <gtest/gtest.h>

namespace sv::app::clipboard {
namespace {

namespace presenter = core::presenter;

// Fills one preview with known, unknown and negative sizes, converts it once and compares each
// result with literals. The field mix suits no single real item; it only has to reach many
// branches of the conversion.
TEST(LoadedPreview, TheStoresPreviewAsThePanelReadsIt) {
  presenter::ItemPreview preview;
  preview.id = "files-1";
  preview.kind = ClipboardKind::Files;
  preview.size = -1;  // not known
  preview.width = 1920;
  preview.height = -5;
  // Larger than the two entries below, so a total taken from the entry list would show up as 2.
  preview.file_count = 70;
  // The second entry leaves its size and icon unset and does not exist, which covers the empty
  // optionals and both flags.
  preview.file_entries = {
      {.path = "/a/report.pdf", .name = "report.pdf", .exists = true, .size = 2048},
      {.path = "/a/gone", .name = "gone", .is_dir = true, .exists = false}};
  preview.file_entries[0].icon_path = "/icons/pdf.png";
  preview.word_spans = {{0, 3}};
  preview.quick_snippets = {{"555-0101", "Desk", 4, 12, SnippetKind::Phone}};
  preview.text = "ab\xF0\x9F\x98\x80 555-0101";

  // The preview is moved from here on, so the expectations must not read it again.
  const LoadedPreview loaded =
      loaded_preview_from({std::move(preview), presenter::FilesView{2, 70}});
  const PreviewContent& content = loaded.content;
  EXPECT_EQ(content.id, "files-1");
  EXPECT_EQ(content.kind, ClipboardKind::Files);
  EXPECT_EQ(content.size, std::nullopt);
  EXPECT_EQ(content.width, 1920U);
  // Width and height are converted independently: -5 makes the height unknown while the width
  // stays 1920.
  EXPECT_EQ(content.height, std::nullopt);
  EXPECT_EQ(content.total_files, 70U);
  // Compares whole entries through their defaulted equality, so the order and each field count,
  // including the two unset optionals.
  EXPECT_EQ(content.files, (std::vector<PreviewFileEntry>{{.size = 2048,
                                                           .path = "/a/report.pdf",
                                                           .name = "report.pdf",
                                                           .icon_path = "/icons/pdf.png",
                                                           .is_dir = false,
                                                           .exists = true},
                                                          {.size = std::nullopt,
                                                           .path = "/a/gone",
                                                           .name = "gone",
                                                           .icon_path = std::nullopt,
                                                           .is_dir = true,
                                                           .exists = false}}));
  EXPECT_EQ(content.words, (std::vector<WordRange>{{0, 3}}));
  EXPECT_EQ(content.snippets,
            (std::vector<PreviewSnippet>{{"555-0101", "Desk", 4, 12, SnippetKind::Phone}}));
  // Wrapped in PreviewLayout so that both sides have the same type.
  EXPECT_EQ(loaded.layout, PreviewLayout(presenter::FilesView{2, 70}));
}

}  // namespace
}  // namespace sv::app::clipboard
