/*
 * Checks the theme's colours by literal value and the sharing of its four sets by address. Several
 * tests fetch a set by darkness and translucency and read its slots; others call the naming,
 * material and blend helpers directly. The sets live as long as the process, but the tests only
 * read them, so their order does not matter.
 */
#include "ui/palette.h"

#include <gtest/gtest.h>

namespace sv::ui {
namespace {

// The alpha is a byte, not a fraction; 0x1d1d21 splits into 29, 29, 33. QColor's == has no visible
// tolerance, so a slot has to match in colour and alpha alike.
QColor rgba(std::uint32_t rgb, int alpha) {
  return QColor(int((rgb >> 16) & 0xff), int((rgb >> 8) & 0xff), int(rgb & 0xff), alpha);
}

TEST(Palette, SlotsTakeTheirTokenInEachMode) {
  struct Case {
    QColor Palette::*slot;
    QColor light;
    QColor dark;
  };
  const Case cases[] = {
      {&Palette::bg_layout, rgba(0xf6f6f7, 0xff), rgba(0x0f0f11, 0xff)},
      {&Palette::bg_spotlight, rgba(0x1d1d21, 0xeb), rgba(0x2a2a2f, 0xff)},
      {&Palette::mask, rgba(0x000000, 0x52), rgba(0x000000, 0x80)},
      {&Palette::fill, rgba(0x000000, 0x14), rgba(0xffffff, 0x1c)},
      {&Palette::primary_bg, rgba(0xeef2fe, 0xff), rgba(0x5b8cf7, 0x24)},
      {&Palette::gold_3, rgba(0xffe58f, 0xff), rgba(0x594214, 0xff)},
      {&Palette::white, rgba(0xffffff, 0xff), rgba(0xffffff, 0xff)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(theme_palette_for_mode(false).*c.slot, c.light);
    EXPECT_EQ(theme_palette_for_mode(true).*c.slot, c.dark);
  }
  EXPECT_EQ(kPaletteSlotCount, 69U);
  // The names are const char*, so the std::string makes this a comparison of text instead of
  // pointers.
  EXPECT_EQ(palette_slots().front().name, std::string("bg_layout"));
  EXPECT_EQ(palette_slots().back().name, std::string("white"));
}

TEST(Palette, DesignTokenNames) {
  EXPECT_EQ(design_token_name("text"), "colorText");
  EXPECT_EQ(design_token_name("bg_container"), "colorBgContainer");
  EXPECT_EQ(design_token_name("fill_secondary"), "colorFillSecondary");
  EXPECT_EQ(design_token_name("blue_6"), "colorBlue6");
}

TEST(Palette, TranslucentLightTurnsBordersIntoNeutralOverlays) {
  const Palette& p = theme_palette_cached(false, true).palette;
  // #e6e6e9 has lightness 0.9078 under white (1.0): black at 1 - 0.9078.
  EXPECT_NEAR(p.border.lightnessF(), 0.0, 1e-6);
  EXPECT_NEAR(p.border.alphaF(), 0.0922, 5e-4);
  EXPECT_NEAR(p.disabled.lightnessF(), 0.0, 1e-6);
  // rgb() leaves the alpha out, which the next line checks with a tolerance.
  EXPECT_EQ(p.bg_container.rgb(), QColor(Qt::white).rgb());
  EXPECT_NEAR(p.bg_container.alphaF(), 0.3, 1e-3);
  EXPECT_NEAR(p.success_bg.alphaF(), 0.3, 1e-3);
  // Translucency leaves these two slots alone: the first stays opaque, the second keeps its 0xeb
  // alpha.
  EXPECT_EQ(p.bg_elevated.alphaF(), 1.0);
  EXPECT_EQ(p.bg_spotlight, theme_palette_for_mode(false).bg_spotlight);

  // In dark, a lighter border over the darker container becomes white.
  const Palette& d = theme_palette_cached(true, true).palette;
  EXPECT_NEAR(d.border.lightnessF(), 1.0, 1e-6);
  EXPECT_GT(d.border.alphaF(), 0.0);
}

TEST(Palette, EachCombinationIsBuiltOnceAndShared) {
  const ThemeColors* sets[] = {
      &theme_palette_cached(false, false), &theme_palette_cached(false, true),
      &theme_palette_cached(true, false), &theme_palette_cached(true, true)};
  for (int i = 0; i < 4; ++i) {
    for (int j = i + 1; j < 4; ++j) EXPECT_NE(sets[i], sets[j]);
  }
  // A repeated request returns the same address. Index 2 is dark without translucency, the set the
  // mode-only accessor returns.
  EXPECT_EQ(&theme_palette_cached(false, true), sets[1]);
  EXPECT_EQ(&theme_colors_for_mode(true), sets[2]);
}

TEST(Palette, WidgetColourSetsFollowTheAdjustedSlots) {
  // Translucency changes success_bg and border, so widget colours taken from the unadjusted slots
  // would pass only the first round.
  for (const bool translucent : {false, true}) {
    const ThemeColors& c = theme_palette_cached(false, translucent);
    const Palette& p = c.palette;
    EXPECT_EQ(c.tag[2].fill, p.success_bg);
    EXPECT_EQ(c.tag[2].text, p.success);
    EXPECT_EQ(c.tag[2].border, p.success_border);
    EXPECT_EQ(c.tag[0].border, p.border);
    EXPECT_EQ(c.kbd.background, p.fill_secondary);
    EXPECT_EQ(c.key_hint.background, p.bg_spotlight);
    EXPECT_EQ(c.shortcut_separator, p.tertiary);
    EXPECT_NEAR(c.badges[4].background.alphaF(), 0.12, 1e-3);
    EXPECT_EQ(c.badges[4].foreground, p.primary);
  }
}

TEST(Palette, MaterialBackground) {
  const Palette& p = theme_palette_for_mode(false);
  EXPECT_EQ(palette_material_background(p, 0), p.bg_container);
  EXPECT_EQ(palette_material_background(p, 1).alphaF(), 0.0);
  EXPECT_EQ(palette_material_background(p, 2), p.bg_container);
  const Palette& t = theme_palette_cached(false, true).palette;
  // bg_container already carries 0.3 here; applying that factor twice would give 0.09.
  EXPECT_NEAR(palette_material_background(t, 2).alphaF(), 0.3, 1e-3);
}

TEST(Palette, BlendMixesByTheOverlaysAlphaAndKeepsTheBase) {
  const QColor base = QColor::fromRgbF(1, 1, 1, 0.5F);
  EXPECT_EQ(blend(base, QColor(Qt::black)), QColor(Qt::black));
  EXPECT_EQ(blend(base, QColor(Qt::transparent)), base);
  // Each channel becomes 1 x 0.5 + 0 x 0.5 = 0.5. The alpha stays at the base's 0.5, where
  // ordinary compositing would give 0.75.
  const QColor half = blend(base, QColor::fromRgbF(0, 0, 0, 0.5F));
  EXPECT_NEAR(half.redF(), 0.5, 1e-3);
  EXPECT_NEAR(half.alphaF(), 0.5, 1e-3);
}

}  // namespace
}  // namespace sv::ui
