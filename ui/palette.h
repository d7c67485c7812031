#pragma once

// The colours of the theme: two static token tables (light, dark), the
// resolved palette of named slots, and the colour sets of particular widgets.
//
// Each of the four combinations of dark and translucent is built once, on
// first use, and shared for the life of the process; widgets read colours
// through a reference and never copy a set.

#include <array>
#include <cstdint>
#include <string>

#include <QColor>

namespace sv::ui {

// The palette slots: name, light RGB, light alpha byte, dark RGB, dark alpha
// byte. A slot's design-token name is "color" and the slot in CamelCase
// ("bg_container" is "colorBgContainer").
// clang-format off
#define SV_UI_PALETTE_SLOTS(X)                                   \
  X(bg_layout,          0xf6f6f7, 0xff, 0x0f0f11, 0xff)          \
  X(bg_container,       0xffffff, 0xff, 0x161618, 0xff)          \
  X(bg_elevated,        0xffffff, 0xff, 0x1f1f23, 0xff)          \
  X(bg_spotlight,       0x1d1d21, 0xeb, 0x2a2a2f, 0xff)          \
  X(mask,               0x000000, 0x52, 0x000000, 0x80)          \
  X(text,               0x18181b, 0xff, 0xededef, 0xff)          \
  X(secondary,          0x55555e, 0xff, 0xa0a0ab, 0xff)          \
  X(tertiary,           0x8b8b95, 0xff, 0x6e6e78, 0xff)          \
  X(quaternary,         0xb4b4bb, 0xff, 0x4a4a52, 0xff)          \
  X(placeholder,        0xa1a1aa, 0xff, 0x5f5f69, 0xff)          \
  X(light_solid,        0xffffff, 0xff, 0xffffff, 0xff)          \
  X(link,               0x3268ed, 0xff, 0x74a0f9, 0xff)          \
  X(border,             0xe6e6e9, 0xff, 0x2a2a2f, 0xff)          \
  X(border_secondary,   0xefeff1, 0xff, 0x222226, 0xff)          \
  X(split,              0x000000, 0x0e, 0xffffff, 0x0e)          \
  X(fill,               0x000000, 0x14, 0xffffff, 0x1c)          \
  X(fill_secondary,     0x000000, 0x0d, 0xffffff, 0x12)          \
  X(fill_tertiary,      0x000000, 0x09, 0xffffff, 0x0b)          \
  X(fill_quaternary,    0x000000, 0x05, 0xffffff, 0x08)          \
  X(text_hover,         0x000000, 0x0a, 0xffffff, 0x0d)          \
  X(primary,            0x3268ed, 0xff, 0x5b8cf7, 0xff)          \
  X(primary_hover,      0x4c7ef0, 0xff, 0x74a0f9, 0xff)          \
  X(primary_active,     0x2552c9, 0xff, 0x4677e0, 0xff)          \
  X(primary_bg,         0xeef2fe, 0xff, 0x5b8cf7, 0x24)          \
  X(primary_border,     0xb3c6f9, 0xff, 0x5b8cf7, 0x66)          \
  X(primary_text,       0x3268ed, 0xff, 0x74a0f9, 0xff)          \
  X(primary_text_hover, 0x4c7ef0, 0xff, 0x8db2fa, 0xff)          \
  X(primary_text_active,0x2552c9, 0xff, 0x5b8cf7, 0xff)          \
  X(success,            0x16a34a, 0xff, 0x2fbf62, 0xff)          \
  X(success_hover,      0x22c55e, 0xff, 0x4ade80, 0xff)          \
  X(success_active,     0x15803d, 0xff, 0x16a34a, 0xff)          \
  X(success_bg,         0xf0fdf4, 0xff, 0x2fbf62, 0x24)          \
  X(success_border,     0xbbf7d0, 0xff, 0x2fbf62, 0x66)          \
  X(warning,            0xd97706, 0xff, 0xf0a020, 0xff)          \
  X(warning_hover,      0xf59e0b, 0xff, 0xfbbf24, 0xff)          \
  X(warning_active,     0xb45309, 0xff, 0xd97706, 0xff)          \
  X(warning_bg,         0xfffbeb, 0xff, 0xf0a020, 0x24)          \
  X(warning_border,     0xfde68a, 0xff, 0xf0a020, 0x66)          \
  X(error,              0xe5484d, 0xff, 0xf2555a, 0xff)          \
  X(error_hover,        0xeb6b6f, 0xff, 0xf5777b, 0xff)          \
  X(error_active,       0xc93a3f, 0xff, 0xd8434a, 0xff)          \
  X(error_bg,           0xfff1f1, 0xff, 0xf2555a, 0x24)          \
  X(error_border,       0xfbcaca, 0xff, 0xf2555a, 0x66)          \
  X(info,               0x3268ed, 0xff, 0x5b8cf7, 0xff)          \
  X(info_hover,         0x4c7ef0, 0xff, 0x74a0f9, 0xff)          \
  X(info_active,        0x2552c9, 0xff, 0x4677e0, 0xff)          \
  X(info_bg,            0xeef2fe, 0xff, 0x5b8cf7, 0x24)          \
  X(info_border,        0xb3c6f9, 0xff, 0x5b8cf7, 0x66)          \
  X(blue_1,             0xeef2fe, 0xff, 0x5b8cf7, 0x24)          \
  X(blue_6,             0x3268ed, 0xff, 0x5b8cf7, 0xff)          \
  X(blue_7,             0x0958d9, 0xff, 0x3c89e8, 0xff)          \
  X(cyan_1,             0xe6fffb, 0xff, 0x112123, 0xff)          \
  X(cyan_6,             0x13c2c2, 0xff, 0x13a8a8, 0xff)          \
  X(green_1,            0xf6ffed, 0xff, 0x162312, 0xff)          \
  X(green_6,            0x52c41a, 0xff, 0x49aa19, 0xff)          \
  X(green_7,            0x389e0d, 0xff, 0x6abe39, 0xff)          \
  X(red_1,              0xfff1f0, 0xff, 0x2a1215, 0xff)          \
  X(red_6,              0xf5222d, 0xff, 0xd32029, 0xff)          \
  X(yellow_1,           0xfeffe6, 0xff, 0x2b2611, 0xff)          \
  X(yellow_6,           0xfadb14, 0xff, 0xd8bd14, 0xff)          \
  X(magenta_1,          0xfff0f6, 0xff, 0x291321, 0xff)          \
  X(magenta_6,          0xeb2f96, 0xff, 0xcb2b83, 0xff)          \
  X(orange_6,           0xfa8c16, 0xff, 0xd87a16, 0xff)          \
  X(orange_7,           0xd46b08, 0xff, 0xe89a3c, 0xff)          \
  X(purple_6,           0x722ed1, 0xff, 0x642ab5, 0xff)          \
  X(purple_7,           0x531dab, 0xff, 0x9a6fe0, 0xff)          \
  X(gold_3,             0xffe58f, 0xff, 0x594214, 0xff)          \
  X(disabled,           0xd6d6dc, 0xff, 0x3a3a41, 0xff)          \
  X(white,              0xffffff, 0xff, 0xffffff, 0xff)
// clang-format on

// A token colour: RGB as 0xRRGGBB and alpha in 0..1.
struct ColorToken {
  std::uint32_t rgb = 0;
  float alpha = 1.0F;
};

struct ShadowLayer {
  QColor color;  // transparent for an absent layer
  float offset_y = 0;
  float blur = 0;
  float spread = 0;
};
using ShadowSet = std::array<ShadowLayer, 3>;

struct ColorTokens {
#define SV_UI_TOKEN_FIELD(name, lr, la, dr, da) ColorToken name;
  SV_UI_PALETTE_SLOTS(SV_UI_TOKEN_FIELD)
#undef SV_UI_TOKEN_FIELD
  // Colours of lists and tables that no slot exposes.
  ColorToken item_hover;
  ColorToken item_active;
  ColorToken item_selected;
  ShadowSet shadow;
  ShadowSet shadow_secondary;
};

[[nodiscard]] const ColorTokens& color_tokens(bool dark);

// A token as a colour.
[[nodiscard]] QColor token_color(ColorToken token);

struct Palette {
#define SV_UI_PALETTE_FIELD(name, lr, la, dr, da) QColor name;
  SV_UI_PALETTE_SLOTS(SV_UI_PALETTE_FIELD)
#undef SV_UI_PALETTE_FIELD
  ShadowSet shadow;
  ShadowSet shadow_secondary;
  // The edge of a control (field, select, checkbox, default button, switch
  // track, shortcut chip): 3:1 against every surface of its theme, where
  // `border` is the faint line of dividers and cards.
  QColor control_border;
  // Factors for bg_container under the window materials, and the same two
  // for the preferences window's own surface.
  float mica_alpha = 0.0F;
  float acrylic_alpha = 1.0F;
  float preferences_mica_alpha = 0.0F;
  float preferences_acrylic_alpha = 1.0F;
  // The alpha factor of the layout surfaces under translucency.
  float translucent_alpha = 0.3F;
};

#define SV_UI_PALETTE_COUNT(name, lr, la, dr, da) +1
inline constexpr std::size_t kPaletteSlotCount = 0 SV_UI_PALETTE_SLOTS(SV_UI_PALETTE_COUNT);
#undef SV_UI_PALETTE_COUNT

// The slots in declaration order with their names, for the gallery's
// swatches and for tests.
struct PaletteSlot {
  const char* name;  // "bg_container"
  QColor Palette::*color;
};
[[nodiscard]] const std::array<PaletteSlot, kPaletteSlotCount>& palette_slots();
// "colorBgContainer" for "bg_container".
[[nodiscard]] std::string design_token_name(const char* slot_name);

struct ForegroundBackground {
  QColor background;
  QColor foreground;
};

struct TagColors {
  QColor fill;
  QColor text;
  QColor border;
};

struct TitleBarColors {
  QColor active_text;
  QColor inactive_text;
  QColor button_hover;
  QColor button_pressed;
  QColor close_hover;
  QColor close_pressed;
  QColor close_icon_active;  // the close icon while hovered or pressed
};

struct TabColors {
  QColor foreground;
  QColor hover;
  QColor active;
};

struct TabSelectedColors {
  QColor foreground;
  QColor background;
  QColor hover;
};

struct SidebarColors {
  QColor hover;
  QColor active_fill;
  QColor accent_wash;   // bg_layout blended with blue_6 x 0.35
  QColor accent;        // orange_6
  QColor accent_blend;  // accent_wash blended with orange_6 x 0.20
  QColor surface;       // bg_container x 0.55
  QColor surface_dim;   // bg_container x 0.45
  float opacity = 0.5F;
};

struct ViewerSelectionColors {
  QColor fill;
  QColor border;
};

// The colour pair of a quick-snippet kind: `first` washes the snippet's text
// where it is highlighted, `second` underlines it and fills the kind's dot.
struct SnippetColors {
  QColor first;
  QColor second;
};

// One combination's colour set: the palette and what widgets draw with.
struct ThemeColors {
  Palette palette;
  const ColorTokens* tokens = nullptr;
  ForegroundBackground kbd;
  ForegroundBackground key_hint;
  QColor shortcut_separator;
  std::array<TagColors, 5> tag;  // by TagKind
  TitleBarColors title_bar;
  std::array<ForegroundBackground, 10> badges;
  QColor primary_tint;
  QColor primary_tint_strong;
  QColor success_tint;
  TabColors tab;
  TabSelectedColors tab_selected;
  std::array<float, 4> list_opacity = {0.4F, 0.5F, 0.42F, 0.96F};
  SidebarColors sidebar;
  ViewerSelectionColors viewer_selection;
  // By quick-snippet kind: link, email, phone, time, number, custom.
  std::array<SnippetColors, 6> snippet;
  // The opacity of rows shown but not usable (a missing file).
  float dimmed_opacity = 0.5F;
};

// The shared set of a combination, built on the first request.
[[nodiscard]] const ThemeColors& theme_palette_cached(bool dark, bool translucent);
[[nodiscard]] const ThemeColors& theme_colors_for_mode(bool dark);
[[nodiscard]] const Palette& theme_palette_for_mode(bool dark);

// `color` with its alpha multiplied by `factor`.
[[nodiscard]] QColor with_alpha_factor(QColor color, float factor);
// `overlay` over `base` by the overlay's alpha; the result keeps the base's
// alpha.
[[nodiscard]] QColor blend(QColor base, QColor overlay);

// The window background for a material: 0 none, 1 mica, 2 acrylic.
[[nodiscard]] QColor palette_material_background(const Palette& palette, int material_kind);

}  // namespace sv::ui
