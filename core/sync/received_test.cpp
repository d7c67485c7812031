// The received-item marker and the checks of a pushed item's content.

#include "core/sync/received.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <string>

#include "core/clipboard/image_formats.h"
#include "testing/images.h"

namespace sv::core::sync {
namespace {

using namespace std::chrono_literals;
using db::ClipboardSubKind;

// The times are built from a fixed instant instead of a clock reading, so both edges of the window
// can be tested exactly: 60 s still matches, 1 ms more does not.
TEST(ReceivedMarker, AHashCountsAsRecentForSixtySecondsInclusive) {
  const auto t0 = std::chrono::steady_clock::time_point{} + 1000s;
  const RecentItem remembered{"h1", t0};
  EXPECT_TRUE(recent_text_match(remembered, "h1", t0 + 60s));
  EXPECT_FALSE(recent_text_match(remembered, "h1", t0 + 60s + 1ms));
  EXPECT_FALSE(recent_text_match(remembered, "h2", t0));

  // Sending: a recent hash is held back and the marker stays as it was, so
  // the window is not stretched by repeated copies.
  std::optional<RecentItem> marker;
  EXPECT_TRUE(check_recently_received(marker, "h1", t0));
  EXPECT_FALSE(check_recently_received(marker, "h1", t0 + 30s));
  // Still measured from t0: had the refusal at 30 s moved the marker, the call at 61 s below would
  // be refused too.
  EXPECT_FALSE(check_recently_received(marker, "h1", t0 + 60s));
  EXPECT_EQ(marker->at, t0);
  EXPECT_TRUE(check_recently_received(marker, "h1", t0 + 61s));
  EXPECT_EQ(marker->at, t0 + 61s);
  // Another hash is let through only 1 s after the last one and replaces it, since the marker
  // remembers a single item.
  EXPECT_TRUE(check_recently_received(marker, "h2", t0 + 62s));
  EXPECT_EQ(marker->content_hash, "h2");

  // Receiving: the marker always moves to the latest item.
  std::optional<RecentItem> noted;
  EXPECT_TRUE(note_received_item(noted, "h1", t0));
  // The answer is false for a repeat, yet the marker moves to t0 + 60 s all the same.
  EXPECT_FALSE(note_received_item(noted, "h1", t0 + 60s));
  EXPECT_EQ(noted->at, t0 + 60s);
  // 119 s is 59 s after the moved marker, so it is still a repeat, though it lies far outside the
  // window of the first call. The marker moves again, to 119 s, and 181 s is then 62 s later and
  // counts as new.
  EXPECT_FALSE(note_received_item(noted, "h1", t0 + 119s));
  EXPECT_TRUE(note_received_item(noted, "h1", t0 + 181s));
}

// Each row sends the same content, so the result shows which field the plain text came from:
// "CONTENT" for plain and URL items, the search text for HTML and RTF. The RTF row also shows that
// outer spaces survive.
TEST(ReceivedText, RichTextsGiveTheirSearchTextAndKeepTheirContent) {
  const struct {
    const char* name;
    std::optional<ClipboardSubKind> sub_kind;
    std::optional<std::string> search_text;
    const char* text;  // nullptr: "received text is empty"
    bool html;
    bool rtf;
  } cases[] = {
      {"html without search text", ClipboardSubKind::Html, std::nullopt, nullptr, false, false},
      {"html with blank search text", ClipboardSubKind::Html, "   ", nullptr, false, false},
      {"html", ClipboardSubKind::Html, "abc", "abc", true, false},
      {"rtf", ClipboardSubKind::Rtf, "  abc ", "  abc ", false, true},
      {"url", ClipboardSubKind::Url, "ignored", "CONTENT", false, false},
      {"plain", std::nullopt, std::nullopt, "CONTENT", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const WireItem item{.sub_kind = c.sub_kind, .content = "CONTENT", .search_text = c.search_text};
    const auto payload = received_text_payload(item);
    // Rich content alone is not enough: without usable search text the item fails, although its
    // content is not blank.
    if (!c.text) {
      ASSERT_FALSE(payload);
      EXPECT_EQ(payload.error().full(), "received text is empty");
      continue;
    }
    ASSERT_TRUE(payload) << payload.error().full();
    EXPECT_EQ(payload->text, c.text);
    EXPECT_EQ(payload->html, c.html ? std::optional<std::string>("CONTENT") : std::nullopt);
    EXPECT_EQ(payload->rtf, c.rtf ? std::optional<std::string>("CONTENT") : std::nullopt);
  }
  // For an item without a sub-kind the blank check falls on the content itself.
  EXPECT_FALSE(received_text_payload(WireItem{.content = " \n\t "}));
}

// The signature and an IHDR chunk: enough for the size check, which reads
// no pixels.
std::string png_header(std::uint32_t width, std::uint32_t height) {
  // The length is given because the literal holds zero bytes, at which a plain C string would end:
  // 8 bytes of signature, 4 of chunk length and 4 of chunk name make 16.
  std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  for (const auto side : {width, height}) {
    // PNG stores numbers with the high byte first: 16,385 is written as 00 00 40 01.
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<char>(side >> shift));
  }
  // Five bytes complete the chunk's data: with the two sides of 4 bytes each they make the 13 that
  // its length field states.
  return png + std::string("\x08\x06\0\0\0", 5);
}

// The rows sit on the edges of both limits. 16,384 x 4,096 is exactly the pixel limit, 16,385 x 1
// breaks only the side limit and 8,193 x 8,193 only the pixel limit.
TEST(ReceivedImage, OnlyPngsWithinTheDecoderLimitsPassUnchanged) {
  const struct {
    std::uint32_t width, height;
    bool passes;
  } cases[] = {
      {16'384, 4'096, true}, {1, 16'384, true},     {16'385, 1, false},
      {1, 16'385, false},    {8'193, 8'193, false}, {8'192, 8'192, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const auto png = png_header(c.width, c.height);
    // The argument is a copy, so the original is still there to compare byte for byte below.
    const auto image = decode_received_image(png, false);
    ASSERT_EQ(static_cast<bool>(image), c.passes);
    if (!c.passes) continue;
    EXPECT_EQ(image->image.png, png);
    EXPECT_EQ(image->image.width, c.width);
    EXPECT_EQ(image->image.height, c.height);
  }
  // The JPEG is well formed and is refused only because the flag is false; the next test accepts
  // the same kind of bytes.
  for (const std::string& other :
       {sv::testing::jpeg_bytes(4, 3, QColor(200, 40, 40)), std::string()}) {
    const auto refused = decode_received_image(other, false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().full(), "received image must be PNG or JPEG");
  }
}

TEST(ReceivedImage, AnAcceptedJpegIsStoredAsAPngOfItsPixels) {
  const auto image =
      decode_received_image(sv::testing::jpeg_bytes(5, 3, QColor(200, 40, 40)), true);
  ASSERT_TRUE(image) << image.error().full();
  EXPECT_EQ(image->image.width, 5u);
  EXPECT_EQ(image->image.height, 3u);
  // The stored bytes are read back as a PNG, which shows that they were encoded anew and not
  // passed on as a JPEG.
  EXPECT_EQ(clipboard::png_dimensions(image->image.png),
            (std::pair<std::uint32_t, std::uint32_t>(5, 3)));

  // The limits hold for a JPEG as they do for a PNG, read from its header.
  const auto wide =
      decode_received_image(sv::testing::jpeg_bytes(16'385, 1, QColor(200, 40, 40)), true);
  ASSERT_FALSE(wide);
  // This wording comes from the image decoder; a PNG over the limits gets the message built in
  // decode_received_image instead.
  EXPECT_THAT(wide.error().full(), ::testing::HasSubstr("exceeds the decode limit"));
  // A JPEG that breaks off after its header gives the decoder's reason.
  const auto broken =
      decode_received_image(sv::testing::jpeg_bytes(5, 3, QColor(200, 40, 40)).substr(0, 20), true);
  ASSERT_FALSE(broken);
  // The first 20 bytes are enough to be recognised as a JPEG, so the failure must come from the
  // decoding step and not from the format check.
  EXPECT_NE(broken.error().full(), "received image must be PNG or JPEG");
  // Anything else is still refused.
  EXPECT_EQ(decode_received_image("GIF89a", true).error().full(),
            "received image must be PNG or JPEG");
}

}  // namespace
}  // namespace sv::core::sync
