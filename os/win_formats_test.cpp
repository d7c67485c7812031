/*
 * Checks the bitmap file builder and the build number parser with input put together byte by byte.
 * The helpers write little-endian fields and whole headers; the tests append tables and pixel
 * bytes and compare the result with offsets worked out by hand. Accepted and refused input are
 * both covered, as tables of cases.
 */
#include "os/win_formats.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

using namespace sv::os::win;
using sv::Result;

namespace {

std::string le16(std::uint16_t value) {
  return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}
std::string le32(std::uint32_t value) { return le16(value & 0xFFFF) + le16(value >> 16); }

// A BITMAPINFOHEADER of the given size (40, 108 or 124 bytes), the fields
// beyond the first 40 left 0.
std::string info_header(std::uint32_t size, std::uint16_t bit_count, std::uint32_t compression,
                        std::uint32_t colours_used = 0) {
  std::string header = le32(size) + le32(2) + le32(2) + le16(1) + le16(bit_count) +
                       le32(compression) + le32(0) + le32(0) + le32(0) + le32(colours_used) +
                       le32(0);
  // The fields above add up to 40 bytes, so this only pads the larger headers with zeros; a size
  // below 40 would cut fields off.
  header.resize(size, '\0');
  return header;
}

}  // namespace

TEST(WinFormats, BmpFileOffsetSkipsMasksAndColourTable) {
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
    // The 16 bytes stand for pixels. They need not match the 2 by 2 size in the header, since the
    // builder never reads width or height.
    const std::string dib = c.header_and_tables + std::string(16, 'x');
    Result<std::string> file = bmp_file_from_dib(dib);
    // On success this compares the name with itself; on failure the error text is appended, so the
    // mismatch shows both the case and the reason.
    EXPECT_EQ(file ? c.what : c.what + (": " + file.error().full()), c.what);
    if (!file) continue;
    EXPECT_EQ(file->substr(0, 14), "BM" + le32(14 + static_cast<std::uint32_t>(dib.size())) +
                                       le32(0) + le32(c.pixel_offset));
    EXPECT_EQ(file->substr(14), dib);
  }
}

TEST(WinFormats, BmpFileRefusesDamagedHeaders) {
  // The last case needs 14 + 40 + 1024 = 1078 bytes ahead of its pixels, but the file would have
  // only 14 + 50 = 64.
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

TEST(WinFormats, BuildNumberTakesDecimalDigitsOnly) {
  // The largest 64-bit value and the one after it mark the two sides of the overflow limit.
  const std::pair<std::string_view, std::optional<std::uint64_t>> cases[] = {
      {"22631", 22631},
      {" \t19045\r\n", 19045},
      {"+26100", 26100},
      {"18446744073709551615", UINT64_MAX},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-1", std::nullopt},
      {"++1", std::nullopt},
      {"22631.1", std::nullopt},
      {"0x10", std::nullopt},
      {"18446744073709551616", std::nullopt},  // past 64 bits
  };
  for (const auto& [text, number] : cases) EXPECT_EQ(parse_build_number(text), number) << text;
}
