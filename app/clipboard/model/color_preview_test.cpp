/*
 * Checks the colour reader with tables of texts: the accepted forms with their expected values,
 * very large hues, and near misses that have to be refused. Each message carries the text, so a
 * failure names its row.
 */
#include "app/clipboard/model/color_preview.h"

#include <gtest/gtest.h>

#include <cmath>

namespace sv::app::clipboard {
namespace {

constexpr Hsla kRed{0, 1, 0.5f, 1};

// A failed ASSERT leaves this helper alone, so an empty result is not read and the loop goes on
// with the next text. The tolerance is needed for values such as 3.14159rad, which is not quite
// half a turn.
void expect_near(const std::optional<Hsla>& got, const Hsla& want, std::string_view text) {
  ASSERT_TRUE(got.has_value()) << text;
  EXPECT_NEAR(got->h, want.h, 1e-3) << text;
  EXPECT_NEAR(got->s, want.s, 1e-3) << text;
  EXPECT_NEAR(got->l, want.l, 1e-3) << text;
  EXPECT_NEAR(got->a, want.a, 1e-3) << text;
}

TEST(ParseColorPreview, ReadsTheAcceptedForms) {
  // Hues are shares of a turn: -90deg wraps to 270, which is 0.75, 200grad is 180 degrees, or 0.5,
  // and 720 is two whole turns, or 0.
  const std::pair<const char*, Hsla> cases[] = {
      {"#f00", kRed},
      {"  #F00  ", kRed},
      {"#f008", {0, 1, 0.5f, 0x88 / 255.0f}},
      {"#ff0000", kRed},
      {"#FF000080", {0, 1, 0.5f, 128 / 255.0f}},
      {"#00ff00", {1 / 3.0f, 1, 0.5f, 1}},
      {"#808080", {0, 0, 128 / 255.0f, 1}},
      {"rgb(255, 0, 0)", kRed},
      {"rgb(255 0 0)", kRed},
      {"RGB(100% 0% 0%)", kRed},
      {"rgba(255, 0, 0, 0.25)", {0, 1, 0.5f, 0.25f}},
      {"rgba(255 0 0 / 50%)", {0, 1, 0.5f, 0.5f}},
      {"rgb(255 0 0 / 2)", kRed},  // alpha above 1 is clamped
      {"rgb(255 0 0 / -1)", {0, 1, 0.5f, 0}},
      {"rgb(300, -5, 0)", kRed},  // channels are clamped
      {"hsl(120, 100%, 50%)", {1 / 3.0f, 1, 0.5f, 1}},
      {"hsl(1turn 100% 50%)", kRed},
      {"hsl(-90deg 50% 50%)", {0.75f, 0.5f, 0.5f, 1}},
      {"hsl(200grad 50% 50%)", {0.5f, 0.5f, 0.5f, 1}},  // grad, not rad
      {"hsl(3.14159rad 50% 50%)", {0.5f, 0.5f, 0.5f, 1}},
      {"HSLA(720, 10%, 20%, 50%)", {0, 0.1f, 0.2f, 0.5f}},
      // Whole turns of the largest numbers, whose degrees a float cannot hold.
      {"hsl(3e38turn 100% 50%)", kRed},
      {"hsl(-3e38turn 100% 50%)", kRed},
  };
  for (const auto& [text, want] : cases) expect_near(parse_color_preview(text), want, text);
}

TEST(ParseColorPreview, HugeHuesStayOnTheColourWheel) {
  for (const char* text : {"hsl(1e37rad 50% 50%)", "hsl(-3.4e38rad 50% 50%)", "hsl(2e38grad 1% 1%)",
                           "hsl(3.4e38 50% 50%)"}) {
    const auto color = parse_color_preview(text);
    ASSERT_TRUE(color.has_value()) << text;
    // The end of the range is allowed because a hue just short of a full turn can round up to 1 as
    // a float.
    EXPECT_TRUE(color->h >= 0 && color->h <= 1) << text << ": " << color->h;
  }
}

TEST(ParseColorPreview, RefusesEverythingElse) {
  // Among these are hex texts of five and seven digits, a saturation without its percent sign, a
  // missing bracket, and an alpha given both as a fourth argument and after a slash.
  for (const char* text :
       {"#f", "#ff00f", "#ff0000f", "#ggg", "#ff 000", "red", "rgb 255 0 0", "rgb(255, 0)",
        "rgb(255,,0,0)", "rgb(255, 0, 0", "rgba(255 0 0 0.5 / 0.5)", "rgb(a, 0, 0)",
        "hsl(120, 100, 50%)", "hsl(120 100% 50)", "cmyk(0, 0, 0)", "rgb(inf, 0, 0)",
        "rgb(1e999 0 0)", "", "#"}) {
    EXPECT_EQ(parse_color_preview(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace sv::app::clipboard
