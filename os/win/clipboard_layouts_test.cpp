/*
 * Builds the expected file-list and bitmap blocks byte by byte and compares them whole with what
 * the layout functions return. The helpers nest: le32 and utf16le_with_nul both go through le16.
 * No Windows struct takes part, so a shifted field or a wrong length shows up as a mismatch.
 */
#include "os/win/clipboard_layouts.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace sv::os::win;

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

}  // namespace

TEST(WinClipboardLayouts, DropfilesBlockHasWideHeaderAndDoubleNulList) {
  const std::string header = le32(20) + le32(0) + le32(0) + le32(0) + le32(1);
  // The literal is split after \x9C because a hex escape runs on through hex digits and would take
  // in the b and e of "ber".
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
  // The second row starts with RGBA 9 10 11 12, stored as blue, green, red, alpha: 11 10 9 12.
  const std::string bottom_row = {11, 10, 9, 12, 15, 14, 13, 16};
  const std::string top_row = {3, 2, 1, 4, 7, 6, 5, 8};
  EXPECT_EQ(dib_block(image), header + bottom_row + top_row);
}
