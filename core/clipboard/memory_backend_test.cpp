/*
 * Exercises the in-memory backend through its public calls: errors for absent forms, the header
 * check on images, and writes seen through a second backend. The sharing test gives the reader the
 * writer's holder and then follows one record through several writes, so the order of its steps
 * matters.
 */
#include "core/clipboard/memory_backend.h"

#include <gtest/gtest.h>

#include "testing/images.h"

namespace sv::core::clipboard {
namespace {

using Kind = ClipboardFormat::Kind;

using sv::testing::kPng3x2Header;

TEST(MemoryBackend, MissingContentIsAnErrorNamingTheKind) {
  // The default constructor makes a new, empty clipboard, so every form is absent and no state
  // carries over from other tests.
  MemoryClipboardBackend backend;
  EXPECT_EQ(backend.read_text().error().full(), "clipboard has no text content");
  EXPECT_EQ(backend.read_html().error().full(), "clipboard has no html content");
  EXPECT_EQ(backend.read_rtf().error().full(), "clipboard has no rtf content");
  EXPECT_EQ(backend.read_files().error().full(), "clipboard has no files content");
  EXPECT_EQ(backend.read_png().error().full(), "clipboard has no png content");
  EXPECT_EQ(backend.read_image().error().full(), "clipboard has no image content");
  for (const Kind kind : {Kind::Text, Kind::Html, Kind::Rtf, Kind::Image, Kind::Files}) {
    EXPECT_FALSE(backend.has(ClipboardFormat::of(kind)));
  }
}

TEST(MemoryBackend, ReadsAnImageOnlyWithAValidHeader) {
  MemoryClipboardBackend backend;
  ASSERT_TRUE(backend.write_png(kPng3x2Header));
  EXPECT_TRUE(backend.has(ClipboardFormat::of(Kind::Image)));
  EXPECT_TRUE(backend.has(ClipboardFormat::named("PNG")));
  EXPECT_FALSE(backend.has(ClipboardFormat::named("image/webp")));
  // The width of 3 and the height of 2 are not passed to write_png(); they are read back from the
  // header.
  EXPECT_EQ(backend.read_image(), (ClipboardImage{kPng3x2Header, 3, 2}));

  // The write accepts arbitrary bytes. read_png() gives them back unchanged, while read_image()
  // finds no size in them and reports that there is no image.
  ASSERT_TRUE(backend.write_png("not a png"));
  EXPECT_EQ(backend.read_png(), std::string("not a png"));
  EXPECT_EQ(backend.read_image().error().full(), "clipboard has no image content");
}

TEST(MemoryBackend, EveryWriteReplacesTheWholeRecordOfTheSharedClipboard) {
  MemoryClipboardBackend writer;
  MemoryClipboardBackend reader(writer.clipboard());
  // Set directly on the holder, since no write method can raise the secret mark. It gives the next
  // write old text, files and a mark to remove.
  writer.clipboard()->set(
      {.text = "old", .files = std::vector<std::string>{"/x"}, .marked_secret = true});
  EXPECT_EQ(reader.source_marked_secret(), true);

  ASSERT_TRUE(writer.write_contents({{ClipboardContent::Format::Text, "plain"},
                                     {ClipboardContent::Format::Html, "<b>rich</b>"}}));
  // Comparing whole records also shows that the old file list is gone, not just that the new forms
  // arrived.
  EXPECT_EQ(reader.clipboard()->get(),
            (MemoryClipboardRecord{.text = "plain", .html = "<b>rich</b>"}));
  EXPECT_EQ(reader.source_marked_secret(), false);

  ASSERT_TRUE(writer.write_files({"/a", "/b"}));
  EXPECT_EQ(reader.clipboard()->get(),
            (MemoryClipboardRecord{.files = std::vector<std::string>{"/a", "/b"}}));

  ASSERT_TRUE(writer.write_text("t"));
  EXPECT_EQ(reader.clipboard()->get(), (MemoryClipboardRecord{.text = "t"}));
  EXPECT_TRUE(reader.has(ClipboardFormat::of(Kind::Text)));
  EXPECT_FALSE(reader.has(ClipboardFormat::of(Kind::Files)));
}

}  // namespace
}  // namespace sv::core::clipboard
