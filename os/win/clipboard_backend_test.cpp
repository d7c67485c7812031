/*
 * Exercises the clipboard backend against the real Windows clipboard, so the tests share one
 * global state and each sets up the contents it needs. Round trips write and read through the
 * backend. Other cases go around one side of it: put_raw plants blocks as a foreign program would,
 * and raw_bytes fetches what a write really stored. The small builders make little-endian fields,
 * PNG chunks and sample pixels, from which exact expected bytes are formed.
 */
#include "os/win/clipboard_backend.h"

#include <windows.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "os/win/clipboard_layouts.h"
#include "os/win/clipboard_session.h"
#include "os/win/image_codec.h"
#include "os/win/testing/support.h"
#include "os/win/text.h"

using namespace sv::os::win;
using sv::Result;
using sv::core::clipboard::ClipboardContent;
using sv::core::clipboard::ClipboardFormat;
using Kind = sv::core::clipboard::ClipboardFormat::Kind;
using sv::os::win::testing::make_backend;
using sv::os::win::testing::require;

namespace {

// Yields the same number the backend gets for this name, so planted formats are the ones it looks
// for.
unsigned format_id(const wchar_t* name) { return RegisterClipboardFormatW(name); }

// Replaces the clipboard with exactly these formats, as another program would.
void put_raw(const std::vector<std::pair<unsigned, std::string>>& formats) {
  // The session ends with this function, so the backend can open the clipboard afterwards.
  std::optional<ClipboardSession> session = ClipboardSession::open();
  require(session.has_value(), "the clipboard opens");
  require(session->empty(), "the clipboard empties");
  for (const auto& [format, bytes] : formats)
    require(session->put(format, bytes), "a format is put");
}

std::string raw_bytes(unsigned format) {
  std::optional<ClipboardSession> session = ClipboardSession::open();
  require(session.has_value(), "the clipboard opens");
  // The marker keeps a missing format distinct from one with no bytes.
  return session->bytes(format).value_or("<absent>");
}

// Low byte first, as in Windows headers: 24 becomes 18 00. The braces build the string from two
// characters, so zero bytes are kept.
std::string le16(std::uint16_t value) {
  return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}
// Low half first: 40 becomes 28 00 00 00.
std::string le32(std::uint32_t value) { return le16(value & 0xFFFF) + le16(value >> 16); }

// Builds length, type, data and checksum as PNG lays them out, with both numbers in big-endian
// order. The length counts the data alone, while the checksum covers type and data.
std::string png_chunk(std::string_view type, std::string_view data) {
  std::string chunk;
  for (int shift = 24; shift >= 0; shift -= 8) {
    chunk += static_cast<char>((data.size() >> shift) & 0xFF);
  }
  const std::string covered = std::string(type) + std::string(data);
  const uLong crc =
      crc32(0, reinterpret_cast<const Bytef*>(covered.data()), static_cast<uInt>(covered.size()));
  chunk += covered;
  for (int shift = 24; shift >= 0; shift -= 8) chunk += static_cast<char>((crc >> shift) & 0xFF);
  return chunk;
}

// Gives neighbouring pixels different values in every channel, so swapped rows or channels show
// up. Pixel 0 is 3, 5, 200 and pixel 1 is 34, 22, 191. Without opaque, alpha starts at 60 and
// rises by 15 per pixel, reaching 225 at the twelfth; the colours are the same either way.
RgbaImage sample_image(std::uint32_t width, std::uint32_t height, bool opaque) {
  RgbaImage image{width, height, ""};
  for (std::uint32_t i = 0; i < width * height; ++i) {
    image.pixels += static_cast<char>(i * 31 + 3);
    image.pixels += static_cast<char>(i * 17 + 5);
    image.pixels += static_cast<char>(200 - i * 9);
    image.pixels += static_cast<char>(opaque ? 255 : 60 + i * 15);
  }
  return image;
}

std::string png_of(const RgbaImage& image) {
  Result<std::string> png = sv::core::image::encode_rgba_png(image);
  require(png.has_value(), "the image encodes");
  return *png;
}

// The image of a ClipboardImage, decoded again.
RgbaImage pixels_of(const sv::core::clipboard::ClipboardImage& image) {
  Result<RgbaImage> decoded = decode_image(image.png);
  require(decoded.has_value(), "the image decodes");
  // The size reported beside the PNG has to match the one inside it.
  EXPECT_EQ(decoded->width, image.width);
  EXPECT_EQ(decoded->height, image.height);
  return *decoded;
}

}  // namespace

TEST(WinClipboardBackend, TextWrittenIsReadBack) {
  auto backend = make_backend();
  // The literals are split because a hex escape takes in all hex digits that follow: an unsplit
  // \x9F before the letter e would read as one longer number. The samples include characters of
  // two, three and four UTF-8 bytes, the last needing a surrogate pair in UTF-16.
  for (const std::string text : {"plain",
                                 "Gr\xC3\xBC\xC3\x9F"
                                 "e \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80",
                                 "two\r\nlines", ""}) {
    ASSERT_TRUE(backend->write_text(text).has_value());
    EXPECT_TRUE(backend->has(ClipboardFormat::of(Kind::Text)));
    // Emptying before the put must have removed any HTML left from earlier contents.
    EXPECT_FALSE(backend->has(ClipboardFormat::of(Kind::Html)));
    Result<std::string> read = backend->read_text();
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, text);
  }
}

TEST(WinClipboardBackend, RichContentsWrittenAreReadBack) {
  auto backend = make_backend();
  // The first sample is a bare fragment that gets wrapped, the second a whole document; both have
  // to come back exactly as given.
  for (const std::string html :
       {"<b>bold</b> \xC3\xA9", "<html><body><p>whole</p></body></html>"}) {
    const std::vector<ClipboardContent> contents = {
        {ClipboardContent::Format::Text, "bold \xC3\xA9"},
        {ClipboardContent::Format::Html, html},
        {ClipboardContent::Format::Rtf, "{\\rtf1\\ansi bold \\'e9}"},
    };
    ASSERT_TRUE(backend->write_contents(contents).has_value());
    for (const Kind kind : {Kind::Text, Kind::Html, Kind::Rtf}) {
      EXPECT_TRUE(backend->has(ClipboardFormat::of(kind)));
    }
    // Formats that were not in the list must not appear.
    EXPECT_FALSE(backend->has(ClipboardFormat::of(Kind::Files)));
    EXPECT_FALSE(backend->has(ClipboardFormat::of(Kind::Image)));
    EXPECT_EQ(backend->read_text().value_or("<error>"), contents[0].data);
    EXPECT_EQ(backend->read_html().value_or("<error>"), html);
    EXPECT_EQ(backend->read_rtf().value_or("<error>"), contents[2].data);
  }
}

TEST(WinClipboardBackend, HtmlBlockOffsetsMarkTheFragment) {
  auto backend = make_backend();
  const unsigned html_format = format_id(L"HTML Format");
  const auto written_block = [&](const std::string& html) {
    require(backend->write_contents({{ClipboardContent::Format::Html, html}}).has_value(),
            "the HTML is written");
    const std::string raw = raw_bytes(html_format);
    // The stored block may be larger than the data, so the comparison stops at the terminating
    // NUL.
    return raw.substr(0, raw.find('\0'));
  };
  // An 8-byte fragment gets the html and body wrapping with its comments.
  EXPECT_EQ(written_block("<b>x</b>"),
            std::string("Version:0.9\r\n"
                        "StartHTML:0000000105\r\n"
                        "EndHTML:0000000185\r\n"
                        "StartFragment:0000000141\r\n"
                        "EndFragment:0000000149\r\n"
                        "<html>\r\n<body>\r\n<!--StartFragment--><b>x</b><!--EndFragment-->\r\n"
                        "</body>\r\n</html>"));
  // A whole document is its own fragment.
  const std::string document = "<html><body>x</body></html>";
  // The document has 27 bytes, so both ranges run from 105 to 132.
  EXPECT_EQ(written_block(document),
            "Version:0.9\r\nStartHTML:0000000105\r\nEndHTML:0000000132\r\n"
            "StartFragment:0000000105\r\nEndFragment:0000000132\r\n" +
                document);
}

TEST(WinClipboardBackend, FilesWrittenAreReadBack) {
  auto backend = make_backend();
  // The second path has characters outside ASCII, one of them a surrogate pair, to show that
  // lengths are counted in UTF-16 units. The literal is split because b is a hex digit too.
  const std::vector<std::string> paths = {"C:\\windows\\win.ini",
                                          "Z:\\tmp\\\xC3\x9C"
                                          "ber \xF0\x9F\x98\x80.txt"};
  ASSERT_TRUE(backend->write_files(paths).has_value());
  EXPECT_TRUE(backend->has(ClipboardFormat::of(Kind::Files)));
  EXPECT_FALSE(backend->has(ClipboardFormat::of(Kind::Text)));
  EXPECT_EQ(backend->read_files().value_or(std::vector<std::string>{"<error>"}), paths);
  const std::string block = dropfiles_block(paths);
  // Only the prefix is compared, as the clipboard may hand back a block larger than what was put.
  EXPECT_EQ(raw_bytes(CF_HDROP).substr(0, block.size()), block);
}

TEST(WinClipboardBackend, PngWrittenIsReadBackWithItsBitmap) {
  auto backend = make_backend();
  // Translucent pixels, so a lost alpha channel would show.
  const RgbaImage image = sample_image(4, 3, false);
  const std::string png = png_of(image);
  ASSERT_TRUE(backend->write_png(png).has_value());
  EXPECT_TRUE(backend->has(ClipboardFormat::of(Kind::Image)));
  // Asking by name must find the same format the backend registered for itself.
  EXPECT_TRUE(backend->has(ClipboardFormat::named("PNG")));
  EXPECT_FALSE(backend->has(ClipboardFormat::of(Kind::Text)));
  EXPECT_EQ(backend->read_png().value_or("<error>"), png);
  Result<sv::core::clipboard::ClipboardImage> read = backend->read_image();
  ASSERT_TRUE(read.has_value());
  // read_image encodes the pixels again, so the test compares pixels and not PNG bytes.
  EXPECT_TRUE(pixels_of(*read) == image);
  const std::string dib = dib_block(image);
  // The alpha byte is still in the stored bitmap, although readers of BI_RGB ignore it.
  EXPECT_EQ(raw_bytes(CF_DIB).substr(0, dib.size()), dib);
}

TEST(WinClipboardBackend, BitmapsWithoutPngAreDecoded) {
  auto backend = make_backend();
  struct Case {
    std::string what;
    std::string dib;
    RgbaImage expected;
  };
  // 3 x 2 pixels; 24-bit rows are padded to 4 bytes.
  const std::string header24 = le32(40) + le32(3) + le32(2) + le16(1) + le16(24) + le32(0) +
                               le32(24) + std::string(16, '\0');
  // Each row holds 3 x 3 = 9 bytes and 3 of padding, so two rows make the 24 bytes the header
  // states. The first row stored is the bottom one.
  const std::string rows24 =
      std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09", 9) + std::string(3, '\0') +
      std::string("\x11\x12\x13\x14\x15\x16\x17\x18\x19", 9) + std::string(3, '\0');
  // The stored bytes are blue, green, red: 11 12 13 of the second stored row become 13 12 11 FF,
  // the first pixel of the top row.
  const RgbaImage expected24{3, 2,
                             std::string("\x13\x12\x11\xFF\x16\x15\x14\xFF\x19\x18\x17\xFF"
                                         "\x03\x02\x01\xFF\x06\x05\x04\xFF\x09\x08\x07\xFF",
                                         24)};
  // A top-down version 5 header with an alpha mask keeps the alpha.
  std::string header_v5 = le32(124) + le32(2) + le32(static_cast<std::uint32_t>(-1)) + le16(1) +
                          le16(32) + le32(3) + le32(8) + std::string(16, '\0') + le32(0x00FF0000) +
                          le32(0x0000FF00) + le32(0x000000FF) + le32(0xFF000000) +
                          le32(0x73524742);  // LCS_sRGB
  // The remaining version 5 fields stay zero; only the full 124-byte length matters to the layout.
  header_v5.resize(124, '\0');
  // Read as a little-endian number, the first pixel is 0x80102030; the masks pick red 10, green
  // 20, blue 30 and alpha 80.
  const std::string pixels_v5("\x30\x20\x10\x80\x60\x50\x40\xC0", 8);
  const RgbaImage expected_v5{2, 1, std::string("\x10\x20\x30\x80\x40\x50\x60\xC0", 8)};
  // The two samples differ in alpha alone, so the BI_RGB case below tests just that the fourth
  // byte is ignored.
  const RgbaImage opaque = sample_image(3, 2, true);
  const RgbaImage translucent = sample_image(3, 2, false);
  const std::vector<Case> cases = {
      {"24-bit bottom-up", header24 + rows24, expected24},
      // BI_RGB has no alpha (the fourth byte is reserved): the image is opaque.
      {"32-bit BI_RGB", dib_block(translucent), opaque},
      {"version 5 with alpha", header_v5 + pixels_v5, expected_v5},
  };
  for (const Case& c : cases) {
    put_raw({{CF_DIB, c.dib}});
    EXPECT_TRUE(backend->has(ClipboardFormat::of(Kind::Image)));
    // With no PNG format present, read_image has only the bitmap to work from.
    EXPECT_FALSE(backend->has(ClipboardFormat::named("PNG")));
    Result<sv::core::clipboard::ClipboardImage> read = backend->read_image();
    // On failure the left side carries the error text, so the test log names both the case and the
    // cause.
    EXPECT_EQ(read ? c.what : c.what + ": " + read.error().full(), c.what);
    if (read) {
      EXPECT_EQ(pixels_of(*read).pixels, c.expected.pixels);
    }
  }
}

TEST(WinClipboardBackend, DamagedPngFallsBackToTheBitmap) {
  auto backend = make_backend();
  const RgbaImage opaque = sample_image(2, 2, true);
  // The first bytes resemble a PNG signature but the rest does not follow, so decoding fails and
  // read_image has to turn to the bitmap.
  put_raw({{format_id(L"PNG"), "\x89PNG damaged"}, {CF_DIB, dib_block(opaque)}});
  Result<sv::core::clipboard::ClipboardImage> read = backend->read_image();
  ASSERT_TRUE(read.has_value());
  EXPECT_TRUE(pixels_of(*read) == opaque);
}

TEST(WinClipboardBackend, ReadsOfMissingOrDamagedFormatsFail) {
  auto backend = make_backend();
  // An empty list leaves the clipboard with no formats.
  put_raw({});
  for (const Kind kind : {Kind::Text, Kind::Html, Kind::Rtf, Kind::Image, Kind::Files}) {
    EXPECT_FALSE(backend->has(ClipboardFormat::of(kind)));
  }
  // Only the start is compared, because the message ends with a system error code.
  EXPECT_TRUE(backend->read_text().error().message().starts_with("no text data in clipboard"));
  EXPECT_TRUE(backend->read_files().error().message().starts_with("no files data in clipboard"));
  EXPECT_EQ(backend->read_image().error().message(), std::string("no image data in clipboard"));

  // The block is 48 bytes long, so both offsets point past its end.
  put_raw({{format_id(L"HTML Format"), "Version:0.9\r\nStartFragment:50\r\nEndFragment:999\r\n"}});
  EXPECT_EQ(backend->read_html().error().message(), std::string("invalid CF_HTML offsets"));
  // In UTF-8, E9 opens a three-byte sequence, which the closing brace cannot continue.
  put_raw({{format_id(L"Rich Text Format"), "{\\rtf1 \xE9}"}});
  EXPECT_EQ(backend->read_rtf().error().message(), std::string("RTF data is not valid UTF-8"));
  // The block has 24 bytes, while its first field announces a 40-byte header.
  put_raw({{CF_DIB, le32(40) + std::string(20, '\0')}});
  EXPECT_EQ(backend->read_image().error().message(), std::string("the bitmap is too large"));
}

TEST(WinClipboardBackend, UnusablePngWritesFailAndKeepTheClipboard) {
  auto backend = make_backend();
  ASSERT_TRUE(backend->write_text("kept").has_value());
  // The explicit lengths 8 and 13 keep the zero bytes inside the literals. The chunk is well
  // formed with correct checksums, but its first eight bytes make width and height 0.
  const std::string empty_png =
      std::string("\x89PNG\r\n\x1a\n", 8) +
      png_chunk("IHDR", std::string("\0\0\0\0\0\0\0\0\x08\x06\0\0\0", 13)) + png_chunk("IEND", "");
  Result<void> empty = backend->write_png(empty_png);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), std::string("the image is empty"));
  Result<void> garbage = backend->write_png("not an image");
  ASSERT_FALSE(garbage);
  EXPECT_TRUE(garbage.error().message().starts_with("failed to decode image"));
  // Both writes fail while decoding, before the clipboard is opened, so the earlier text is still
  // there.
  EXPECT_EQ(backend->read_text().value_or("<error>"), std::string("kept"));
}

TEST(WinClipboardBackend, SecretMarksOfTheSourceAreSeen) {
  auto backend = make_backend();
  const unsigned excluded = format_id(L"ExcludeClipboardContentFromMonitorProcessing");
  const unsigned history = format_id(L"CanIncludeInClipboardHistory");
  // UTF-16 text written out as bytes: six letters and a NUL, 14 bytes.
  const std::string text = std::string("s\0e\0c\0r\0e\0t\0\0\0", 14);
  struct Case {
    std::vector<std::pair<unsigned, std::string>> formats;
    bool marked;
  };
  // Covers no mark, the exclusion format by its presence alone, and the history format with 0 and
  // with 1, where only 0 marks the contents.
  const std::vector<Case> cases = {
      {{{CF_UNICODETEXT, text}}, false},
      {{{CF_UNICODETEXT, text}, {excluded, ""}}, true},
      {{{CF_UNICODETEXT, text}, {history, le32(0)}}, true},
      {{{CF_UNICODETEXT, text}, {history, le32(1)}}, false},
  };
  for (const Case& c : cases) {
    put_raw(c.formats);
    // A failed call yields the opposite of the expected value, so it cannot pass as a match.
    EXPECT_EQ(backend->source_marked_secret().value_or(!c.marked), c.marked);
  }
}

TEST(WinClipboardBackend, EachWriteReplacesEveryFormat) {
  auto backend = make_backend();
  // This write stores two formats, PNG and bitmap; the text write must remove both for the image
  // check to be false.
  ASSERT_TRUE(backend->write_png(png_of(sample_image(1, 1, true))).has_value());
  ASSERT_TRUE(backend->write_text("after").has_value());
  EXPECT_FALSE(backend->has(ClipboardFormat::of(Kind::Image)));
  ASSERT_TRUE(backend->write_files({"C:\\x"}).has_value());
  EXPECT_FALSE(backend->has(ClipboardFormat::of(Kind::Text)));
  // The query itself registers the name, which must not make the format count as present.
  EXPECT_FALSE(backend->has(ClipboardFormat::named("Skelvoran no such format")));
}
