/*
 * Runs one table of texts through both parse_channel and parse_percent, so that a row shows where
 * the two agree and where a bare number is good for the channel alone, then tries the hex readers
 * inside the text and at its end.
 */
#include "ui/color_text.h"

#include <gtest/gtest.h>

namespace sv::ui {
namespace {

TEST(ColorText, Parsers) {
  struct Case {
    const char* text;
    std::optional<float> channel;
    std::optional<float> percent;
  };
  const Case cases[] = {
      {"50%", 0.5F, 0.5F},
      {"128", 128.0F / 255, std::nullopt},
      {"300", 1.0F, std::nullopt},
      {"-5", 0.0F, std::nullopt},
      {" 25.5% ", 0.255F, 0.255F},
      {"150%", 1.0F, 1.0F},
      {"50", 50.0F / 255, std::nullopt},
      {"abc", std::nullopt, std::nullopt},
      {"inf", std::nullopt, std::nullopt},
      {"nan%", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"%", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto channel = parse_channel(c.text);
    // Asserted, not expected: the lines below dereference both optionals.
    ASSERT_EQ(channel.has_value(), c.channel.has_value());
    if (channel) {
      EXPECT_NEAR(*channel, *c.channel, 1e-5);
    }
    const auto percent = parse_percent(c.text);
    ASSERT_EQ(percent.has_value(), c.percent.has_value());
    if (percent) {
      EXPECT_NEAR(*percent, *c.percent, 1e-5);
    }
  }
  // 1.5 has an exact float form, so plain equality holds.
  EXPECT_EQ(parse_finite_number(" +1.5 "), 1.5F);
  EXPECT_EQ(parse_finite_number("1.5x"), std::nullopt);
}

TEST(ColorText, HexDigits) {
  EXPECT_EQ(parse_hex_nibble("#f00", 1), 1.0F);
  // The 8 counts as 0x88, or 136, and not as 0x80.
  EXPECT_NEAR(*parse_hex_nibble("#8", 1), 136.0F / 255, 1e-6);
  EXPECT_EQ(parse_hex_nibble("#g", 1), std::nullopt);
  // Index 2 is one past the last character.
  EXPECT_EQ(parse_hex_nibble("#f", 2), std::nullopt);
  EXPECT_NEAR(*parse_hex_byte("#80", 1), 128.0F / 255, 1e-6);
  EXPECT_EQ(parse_hex_byte("#FF", 1), 1.0F);
  EXPECT_EQ(parse_hex_byte("#8", 1), std::nullopt);
  EXPECT_EQ(parse_hex_byte("#8z", 1), std::nullopt);
}

}  // namespace
}  // namespace sv::ui
