/*
 * Checks how a prepared drag becomes MIME data: file paths as urls, text and an image, or a text
 * with its html and rtf.
 */
#include "app/clipboard/desktop/drag_out.h"

#include <QMimeData>
#include <QUrl>
#include <gtest/gtest.h>

namespace sv::app::clipboard {
namespace {

TEST(DragOutMime, OffersEveryFormatOfThePayload) {
  const auto files = drag_out_mime_data(
      {.payload = os::DragOutFiles{{"/tmp/a b.txt", "/tmp/c.txt"}}, .image = {}, .png = "PNG"});
  ASSERT_EQ(files->urls().size(), 2);
  EXPECT_EQ(files->urls()[0], QUrl::fromLocalFile("/tmp/a b.txt"));
  // One newline stands between the paths and none at the end; the space stays unescaped.
  EXPECT_EQ(files->data("text/plain;charset=utf-8"), "/tmp/a b.txt\n/tmp/c.txt");
  EXPECT_EQ(files->data("image/png"), "PNG");

  const auto text = drag_out_mime_data(
      {.payload = os::DragOutText{.text = "héllo", .html = "<i>héllo</i>", .rtf = "{\\rtf1}"},
       .image = {},
       .png = {}});
  // é is U+00E9, the bytes C3 A9 in UTF-8.
  EXPECT_EQ(text->data("text/plain;charset=utf-8"), QByteArray("h\xc3\xa9llo"));
  EXPECT_EQ(text->html(), QString::fromUtf8("<i>héllo</i>"));
  EXPECT_EQ(text->data("text/rtf"), "{\\rtf1}");
  EXPECT_FALSE(text->hasUrls());
}

}  // namespace
}  // namespace sv::app::clipboard
