/*
 * Checks the HTML document byte by byte, the names given to payloads and reports, and the path
 * filter against real files in a temporary directory. The tests are independent of each other.
 */
#include "os/drag_out.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace sv::os {
namespace {

TEST(DragCfHtml, OffsetsOfATwelveByteFragment) {
  const std::string html = "<b>hello</b>";
  ASSERT_EQ(html.size(), 12u);
  const std::string block = drag_cf_html(html);
  // 105 bytes of header, 34 of opening markup, 12 of html and 34 of closing markup make 185.
  EXPECT_EQ(block.size(), 185u);
  EXPECT_EQ(block.substr(0, 105),
            "Version:0.9\r\nStartHTML:0000000105\r\nEndHTML:0000000185\r\n"
            "StartFragment:0000000139\r\nEndFragment:0000000151\r\n");
  EXPECT_EQ(block.substr(139, 12), html);
  EXPECT_EQ(block.substr(105, 34), "<html><body>\r\n<!--StartFragment-->");
  EXPECT_EQ(block.substr(151), "<!--EndFragment-->\r\n</body></html>");
}

TEST(DragCfHtml, PlaceholdersInsideTheHtmlStayUntouched) {
  // The html repeats two placeholders of the header, which a search from the wrong place or a
  // replacement of every match would alter.
  const std::string html = "StartHTML:0000000000 EndFragment:0000000000";
  const std::string block = drag_cf_html(html);
  EXPECT_EQ(block.substr(139, html.size()), html);
  // 139 + 43 bytes of html.
  EXPECT_EQ(block.substr(81, 24), "EndFragment:0000000182\r\n");
}

TEST(DragPayload, KindNames) {
  EXPECT_EQ(drag_payload_kind(DragOutFiles{}), "files");
  // Both optional forms are set here, which shows that html wins over rtf.
  EXPECT_EQ(drag_payload_kind(DragOutText{.text = "a", .html = "<p>a</p>", .rtf = "{\\rtf1}"}),
            "html");
  EXPECT_EQ(drag_payload_kind(DragOutText{.text = "a", .html = {}, .rtf = "{\\rtf1}"}), "rtf");
  EXPECT_EQ(drag_payload_kind(DragOutText{.text = "a", .html = {}, .rtf = {}}), "text");
  EXPECT_EQ(debug_form({.result = DragResult::Cancelled,
                        .effect = 0,
                        .hresult = 262401,
                        .cancel_requested = 42}),
            "DragReport { result: Cancelled, effect: 0, hresult: 262401, cancel_requested: "
            "Some(42) }");
}

TEST(DragPayload, ExistingPathsKeepOrderAndSkipMissingLines) {
  testing::TempDir dir;
  const auto a = dir / "a.txt";
  const auto b = dir / "b c.txt";
  testing::write_file(a, "a");
  testing::write_file(b, "b");
  // The list puts b before a, so a sorted result would fail, and it also holds a missing path, an
  // empty line and a closing line feed.
  const std::string lines =
      b.string() + "\n" + (dir.path() / "gone").string() + "\n\n" + a.string() + "\n";
  EXPECT_EQ(existing_paths(lines), (std::vector<std::filesystem::path>{b, a}));
#ifndef _WIN32
  // A line is taken whole: a blank after the path names another file (Windows
  // drops a name's trailing blanks, so there it names the same one).
  EXPECT_TRUE(existing_paths(a.string() + " ").empty());
#endif
  EXPECT_TRUE(existing_paths("").empty());
}

}  // namespace
}  // namespace sv::os
