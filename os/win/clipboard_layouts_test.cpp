#include "os/win/clipboard_layouts.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace sv::os::win;
using sv::Result;

namespace {

std::string le16(std::uint16_t value) {
  return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}
std::string le32(std::uint32_t value) { return le16(value & 0xFFFF) + le16(value >> 16); }

std::string utf16le_with_nul(std::wstring_view text) {
  std::string out;
  for (const wchar_t unit : text) out += le16(static_cast<std::uint16_t>(unit));
  return out + le16(0);
}

// A BITMAPINFOHEADER of the given size (40, 108 or 124 bytes), the fields
// beyond the first 40 left 0.
std::string info_header(std::uint32_t size, std::uint16_t bit_count, std::uint32_t compression,
                        std::uint32_t colours_used = 0) {
  std::string header = le32(size) + le32(2) + le32(2) + le16(1) + le16(bit_count) +
                       le32(compression) + le32(0) + le32(0) + le32(0) + le32(colours_used) +
                       le32(0);
  header.resize(size, '\0');
  return header;
}

}  // namespace

TEST(WinClipboardLayouts, DropfilesBlockHasWideHeaderAndDoubleNulList) {
  const std::string header = le32(20) + le32(0) + le32(0) + le32(0) + le32(1);
  EXPECT_EQ(
      dropfiles_block({"C:\\a.txt",
                       "D:\\\xC3\x9C"
                       "ber\\b"}),
      header + utf16le_with_nul(L"C:\\a.txt") + utf16le_with_nul(L"D:\\\u00DCber\\b") + le16(0));
  EXPECT_EQ(dropfiles_block({}), header + le16(0));
  // An empty entry would end the list: it is left out.
  EXPECT_EQ(dropfiles_block({"", "C:\\x"}), header + utf16le_with_nul(L"C:\\x") + le16(0));
}

TEST(WinClipboardLayouts, DibBlockStoresRowsBottomUpAsBgra) {
  RgbaImage image{2, 2, ""};
  for (int i = 1; i <= 16; ++i) image.pixels += static_cast<char>(i);
  const std::string header = le32(40) + le32(2) + le32(2) + le16(1) + le16(32) + le32(0) +
                             le32(16) + le32(0) + le32(0) + le32(0) + le32(0);
  const std::string bottom_row = {11, 10, 9, 12, 15, 14, 13, 16};
  const std::string top_row = {3, 2, 1, 4, 7, 6, 5, 8};
  EXPECT_EQ(dib_block(image), header + bottom_row + top_row);
}

TEST(WinClipboardLayouts, BmpFileOffsetSkipsMasksAndColourTable) {
  struct Case {
    std::string what;  // shown when the case fails
    std::string header_and_tables;
    std::uint32_t pixel_offset;
  };
  const std::vector<Case> cases = {
      {"32-bit BI_RGB", info_header(40, 32, 0), 14 + 40},
      {"32-bit BI_BITFIELDS, masks after the header", info_header(40, 32, 3) + std::string(12, 'm'),
       14 + 40 + 12},
      {"8-bit with a full palette", info_header(40, 8, 0) + std::string(1024, 'p'), 14 + 40 + 1024},
      {"8-bit with two colours used", info_header(40, 8, 0, 2) + std::string(8, 'p'), 14 + 40 + 8},
      {"version 5 header holds its masks", info_header(124, 32, 3), 14 + 124},
      {"core header with triples",
       le32(12) + le16(2) + le16(2) + le16(1) + le16(4) + std::string(16 * 3, 'p'), 14 + 12 + 48},
  };
  for (const Case& c : cases) {
    const std::string dib = c.header_and_tables + std::string(16, 'x');
    Result<std::string> file = bmp_file_from_dib(dib);
    EXPECT_EQ(file ? c.what : c.what + (": " + file.error().full()), c.what);
    if (!file) continue;
    EXPECT_EQ(file->substr(0, 14), "BM" + le32(14 + static_cast<std::uint32_t>(dib.size())) +
                                       le32(0) + le32(c.pixel_offset));
    EXPECT_EQ(file->substr(14), dib);
  }
}

TEST(WinClipboardLayouts, BmpFileRefusesDamagedHeaders) {
  const std::vector<std::string> damaged = {
      "",
      le32(40),                                      // shorter than any header
      le32(124) + std::string(56, 'x'),              // header larger than the block
      le32(20) + std::string(20, 'x'),               // no such header size
      info_header(40, 8, 0) + std::string(10, 'p'),  // palette beyond the block
  };
  for (const std::string& dib : damaged) {
    Result<std::string> file = bmp_file_from_dib(dib);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().message(), std::string("damaged bitmap header"));
  }
}
