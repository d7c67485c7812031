/*
 * Checks both directions of the CF_HTML conversion: the exact bytes and offsets written, the
 * return of the same HTML after writing and reading, and blocks laid out differently from the
 * writer's own. The last two tests cover refusals, first for offsets that cannot be used and then
 * for a range that is valid in bytes but splits a character.
 */
#include "core/clipboard/cf_html.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace sv::core::clipboard {
namespace {

TEST(CfHtml, WrapsAFragmentWithItsOffsets) {
  const std::string block = write_cf_html("<b>hi</b>");  // 9 bytes
  // The header takes 105 bytes and the wrapper before the fragment 36, so the fragment starts at
  // 141. Its 9 bytes end at 150, and the 36 bytes after it end the block at 186.
  EXPECT_EQ(block,
            "Version:0.9\r\n"
            "StartHTML:0000000105\r\n"
            "EndHTML:0000000186\r\n"
            "StartFragment:0000000141\r\n"
            "EndFragment:0000000150\r\n"
            "<html>\r\n<body>\r\n<!--StartFragment--><b>hi</b><!--EndFragment-->\r\n</body>\r\n"
            "</html>");
}

TEST(CfHtml, AWholeDocumentIsOneFragmentWithoutMarkers) {
  const std::string html = "<html><body>x</body></html>";
  const std::string block = write_cf_html(html);
  // Nothing is wrapped around a whole document, so the fragment offsets equal the HTML offsets and
  // the block ends with the document itself.
  EXPECT_EQ(block.substr(105), html);
  const std::string end = fmt::format("{:010}", block.size());
  EXPECT_NE(block.find("StartHTML:0000000105\r\nEndHTML:" + end +
                       "\r\nStartFragment:0000000105\r\nEndFragment:" + end + "\r\n"),
            std::string::npos);
}

TEST(CfHtml, RoundTrips) {
  // The half documents are wrapped on one side only. The text that imitates a StartFragment line
  // must not change the result, since the header has already ended at "<html>".
  const std::string_view cases[] = {
      "",
      "<b>bold</b>",
      "<html><body>whole</body></html>",
      "<html>only the start",
      "only the end</html>",
      "<p>StartFragment:0000000000 inside the text</p>",
      "<p>漢字 ünïcode 😀</p>\r\n<p>second line</p>",
  };
  for (const std::string_view html : cases) {
    const auto fragment = read_cf_html_fragment(write_cf_html(html));
    // ASSERT leaves the test here, so the result is not dereferenced when reading failed.
    ASSERT_TRUE(fragment) << html << ": " << fragment.error().full();
    EXPECT_EQ(*fragment, html);
  }
}

TEST(CfHtml, ReadsBlocksOfOtherWriters) {
  // LF line ends, signed offsets, a SourceURL line and selection keys.
  const std::string body = "<html><body><!--StartFragment-->ab<!--EndFragment--></body></html>";
  const std::string head_template =
      "Version:1.0\nStartHTML:+{:03}\nEndHTML:{:03}\nStartFragment:{:03}\nEndFragment:{:03}\n"
      "StartSelection:-1\nEndSelection:-1\nSourceURL:https://example.com/a:b\n";
  // Formatting with zeros measures the header before its offsets are known. The size holds because
  // the real offsets also fit in three digits.
  const std::size_t head_size = fmt::format(fmt::runtime(head_template), 0, 0, 0, 0).size();
  const std::size_t fragment_start = head_size + body.find("ab");
  const std::string block =
      fmt::format(fmt::runtime(head_template), head_size, head_size + body.size(), fragment_start,
                  fragment_start + 2) +
      body;
  EXPECT_EQ(read_cf_html_fragment(block), std::string("ab"));

  // Without fragment offsets the HTML offsets give the result.
  const std::string html_only = "StartHTML:24\nEndHTML:28\n<i>x";
  // The two header lines take 13 and 11 bytes, so the HTML starts at 24, and its 4 bytes end at
  // 28.
  EXPECT_EQ(read_cf_html_fragment(html_only), std::string("<i>x"));
}

TEST(CfHtml, RefusesBadOffsets) {
  // In the case with --28 and --32 the header is 28 bytes long and the block 32, so a parser that
  // let two minus signs cancel out would accept it.
  const std::string_view cases[] = {
      "StartHTML:0\nEndHTML:10\nStartFragment:5\nEndFragment:900\n<p>x</p>",  // beyond the end
      "StartHTML:0\nEndHTML:10\nStartFragment:8\nEndFragment:4\n<p>x</p>",    // end before start
      "StartHTML:0\nEndHTML:10\nStartFragment:-3\nEndFragment:4\n<p>x</p>",   // negative
      "StartHTML:0\nEndHTML:10\nStartFragment:abc\nEndFragment:4\n<p>x</p>",  // not a number
      "StartFragment:99999999999999999999999\nEndFragment:4\n",               // overflow
      "StartFragment:--9223372036854775808\nEndFragment:4\n",                 // two signs
      "StartHTML:--28\nEndHTML:--32\n<i>x",
      "StartFragment:1\n<p>x</p>",  // no end
      "<p>no header at all</p>",
      "",
  };
  for (const std::string_view block : cases) {
    const auto fragment = read_cf_html_fragment(block);
    ASSERT_FALSE(fragment) << block;
    EXPECT_EQ(fragment.error().full(), "invalid CF_HTML offsets") << block;
  }
}

TEST(CfHtml, RefusesAFragmentThatCutsACharacter) {
  // The offsets split the three bytes of "漢" after its first byte.
  const std::string block = "StartFragment:55\nEndFragment:56\nEndHTML:58\nStartHTML:0\n漢";
  // The four header lines fill 55 bytes, so the range from 55 to 56 lies inside the block and
  // passes the offset checks; it is the UTF-8 check that refuses it.
  const auto fragment = read_cf_html_fragment(block);
  ASSERT_FALSE(fragment);
  EXPECT_EQ(fragment.error().full(), "CF_HTML fragment is not valid UTF-8");
}

}  // namespace
}  // namespace sv::core::clipboard
