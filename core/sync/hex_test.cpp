/*
 * Checks the hexadecimal conversion in both directions, with a round trip over all 256 byte values
 * and a table of texts that must fail.
 */
#include "core/sync/hex.h"

#include <gtest/gtest.h>

namespace sv::core::sync {
namespace {

TEST(Hex, WritesLowerCaseAndReadsEitherCase) {
  const std::vector<std::uint8_t> bytes{10, 255};
  EXPECT_EQ(to_hex(bytes), "0aff");
  EXPECT_EQ(to_hex({}), "");
  EXPECT_EQ(decode_hex("0A0b"), (std::vector<std::uint8_t>{10, 11}));
  EXPECT_EQ(decode_hex(""), std::vector<std::uint8_t>{});

  std::vector<std::uint8_t> all(256);
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(decode_hex(to_hex(all)), all);
}

// The two-byte "\xc3\xa9" has an even length, so the digit check must reject it; "0a\xc3\xa9"
// fails only after a good pair.
TEST(Hex, RejectsOddLengthsNonDigitsAndNonAscii) {
  for (const std::string_view text : {"abc", "zz", "0g", " 0", "\xc3\xa9", "0a\xc3\xa9"}) {
    const auto bytes = decode_hex(text);
    ASSERT_FALSE(bytes) << text;
    EXPECT_EQ(bytes.error().full(), "invalid hex string");
  }
}

}  // namespace
}  // namespace sv::core::sync
