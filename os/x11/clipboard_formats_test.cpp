/*
 * Pins the exact bytes of the encoders and which input the decoders drop or repair, including a
 * round trip of paths through a URI list.
 */
#include "os/x11/clipboard_formats.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace sv::os::x11 {
namespace {

using ::testing::ElementsAre;

TEST(FileUris, EscapeEverythingButUnreservedBytesAndSlashes) {
  EXPECT_EQ(file_uri("/home/a b/ü%.txt"), "file:///home/a%20b/%C3%BC%25.txt");
  EXPECT_EQ(uri_list_from_paths({"/a", "/b c"}), "file:///a\r\nfile:///b%20c\r\n");
  EXPECT_EQ(gnome_copied_files({"/a", "/b c"}), "copy\nfile:///a\nfile:///b%20c");
}

TEST(FileUris, ListsGiveTheirLocalPathsOnly) {
  // Four entries survive: an empty host, localhost behind an upper-case scheme, no host part, and
  // a lone byte E9 that turns into U+FFFD. The cut escape and the encoded NUL cost only their own
  // lines.
  const std::string list =
      "# a comment\r\n"
      "file:///tmp/a%20b\r\n"
      "FILE://localhost/tmp/c\n"
      "https://example.org/x\r\n"
      "file://elsewhere.invalid/tmp/d\r\n"
      "file:/tmp/e\n"
      "file:///tmp/bad%2\r\n"
      "file:///tmp/nul%00x\r\n"
      "file:///tmp/latin%E9\r\n"
      "\r\n";
  EXPECT_THAT(paths_from_uri_list(list),
              ElementsAre("/tmp/a b", "/tmp/c", "/tmp/e", "/tmp/latin\xEF\xBF\xBD"));
}

TEST(FileUris, RoundTripThroughTheList) {
  // "#" and "%" have meanings of their own in a URI, so they must travel escaped to come back
  // unchanged.
  const std::vector<std::string> paths{"/home/u/Документы/a#1.txt", "/tmp/100% real"};
  EXPECT_EQ(paths_from_uri_list(uri_list_from_paths(paths)), paths);
}

TEST(HtmlText, Utf16WithByteOrderMarkBecomesUtf8AndMalformedBytesAreReplaced) {
  struct Case {
    std::string bytes;
    std::string expected;
  };
  // Lengths are given where a literal holds NUL bytes. The third case is a high surrogate with no
  // partner before an "x".
  const Case cases[] = {
      {std::string("\xFF\xFE<\0b\0>\0\xE9\0", 10), "<b>\xC3\xA9"},
      {std::string("\xFE\xFF\0<\xD8\x3D\xDE\x00", 8), "<\xF0\x9F\x98\x80"},
      {std::string("\xFF\xFE\x00\xD8x\0", 6), "\xEF\xBF\xBDx"},
      {"<p>plain \xC3\xA9 text</p>", "<p>plain \xC3\xA9 text</p>"},
      {"<p>latin \xE9 bytes \xC0\x80</p>",
       "<p>latin \xEF\xBF\xBD bytes \xEF\xBF\xBD\xEF\xBF\xBD</p>"},
  };
  for (const Case& c : cases) EXPECT_EQ(html_as_utf8(c.bytes), c.expected);
}

}  // namespace
}  // namespace sv::os::x11
