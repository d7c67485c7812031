/*
 * Turns the palette's colour table into the ready-made colours of the light and dark themes, each
 * opaque or translucent. build_tokens picks one theme's values, build_palette turns them into
 * QColors and adapts them to translucency, and build_colors derives the colours of single controls
 * from that palette. The four results are function-local statics, so the references handed out
 * stay valid and the same for the program's run. Each is built from tokens that are static too,
 * which lets ThemeColors keep a pointer to them.
 */
#include "ui/palette.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace sv::ui {

namespace {

// The alpha byte maps to 0 to 1: 0x0d is 13, and 13 / 255 is about 0.05.
constexpr ColorToken token(std::uint32_t rgb, std::uint32_t alpha_byte) {
  return {rgb, static_cast<float>(alpha_byte) / 255.0F};
}

ShadowLayer shadow_layer(float alpha, float offset_y, float blur, float spread) {
  QColor color = alpha > 0 ? QColor::fromRgbF(0, 0, 0, alpha) : QColor(Qt::transparent);
  return {color, offset_y, blur, spread};
}

ColorTokens build_tokens(bool dark) {
  ColorTokens t;
// The arguments are light colour and alpha, then dark colour and alpha; the slot list expands this
// into one assignment per slot, so a new slot needs no line here.
#define SV_UI_TOKEN_INIT(name, lr, la, dr, da) t.name = dark ? token(dr, da) : token(lr, la);
  SV_UI_PALETTE_SLOTS(SV_UI_TOKEN_INIT)
#undef SV_UI_TOKEN_INIT
  if (dark) {
    t.item_hover = token(0xffffff, 0x0d);
    t.item_active = token(0xffffff, 0x14);
    t.item_selected = token(0xffffff, 0x1a);
    t.shadow = {shadow_layer(0.30F, 1, 2, 0), shadow_layer(0.35F, 4, 12, 0),
                shadow_layer(0.45F, 12, 32, -4)};
    t.shadow_secondary = {shadow_layer(0.20F, 1, 2, 0), shadow_layer(0, 0, 0, 0),
                          shadow_layer(0, 0, 0, 0)};
  } else {
    t.item_hover = token(0x000000, 0x0a);
    t.item_active = token(0x000000, 0x0f);
    t.item_selected = token(0x000000, 0x14);
    t.shadow = {shadow_layer(0.06F, 1, 2, 0), shadow_layer(0.08F, 4, 12, 0),
                shadow_layer(0.10F, 12, 32, -4)};
    t.shadow_secondary = {shadow_layer(0.04F, 1, 2, 0), shadow_layer(0.02F, 1, 1, 0),
                          shadow_layer(0, 0, 0, 0)};
  }
  return t;
}

// A slot as a neutral overlay (white or black) that looks the same over a
// surface of lightness `surface`.
QColor neutral_overlay(QColor slot, float surface) {
  constexpr float kEpsilon = std::numeric_limits<float>::epsilon();
  const auto lightness = static_cast<float>(slot.lightnessF());
  if (lightness >= surface) {
    // Solves surface + alpha * (1 - surface) = lightness for white. Slot 0.26 over surface 0.08
    // gives 0.18 / 0.92, about 0.196. The epsilon avoids dividing by zero on a white surface.
    const float alpha = (lightness - surface) / std::max(1.0F - surface, kEpsilon);
    return QColor::fromHslF(0, 0, 1, std::clamp(alpha, 0.0F, 1.0F));
  }
  // Solves surface * (1 - alpha) = lightness for black: slot 0.85 over surface 1 gives alpha 0.15.
  const float alpha = (surface - lightness) / std::max(surface, kEpsilon);
  return QColor::fromHslF(0, 0, 0, std::clamp(alpha, 0.0F, 1.0F));
}

Palette build_palette(const ColorTokens& tokens, bool translucent) {
  Palette p;
#define SV_UI_PALETTE_INIT(name, lr, la, dr, da) p.name = token_color(tokens.name);
  SV_UI_PALETTE_SLOTS(SV_UI_PALETTE_INIT)
#undef SV_UI_PALETTE_INIT
  p.shadow = tokens.shadow;
  p.shadow_secondary = tokens.shadow_secondary;
  p.control_border = p.tertiary;
  // Borders and the disabled colour become black or white overlays matched to the container's
  // lightness; the backgrounds only have their alpha scaled. A translucent_alpha of 1 skips both,
  // so the result equals the opaque palette.
  if (translucent && p.translucent_alpha < 1.0F) {
    const auto surface = static_cast<float>(p.bg_container.lightnessF());
    for (QColor* slot : {&p.border, &p.border_secondary, &p.disabled}) {
      *slot = neutral_overlay(*slot, surface);
    }
    for (QColor* slot : {&p.bg_layout, &p.bg_container, &p.primary_bg, &p.success_bg, &p.warning_bg,
                         &p.error_bg, &p.info_bg}) {
      *slot = with_alpha_factor(*slot, p.translucent_alpha);
    }
  }
  return p;
}

ThemeColors build_colors(bool dark, bool translucent) {
  const ColorTokens& tokens = color_tokens(dark);
  ThemeColors c;
  c.palette = build_palette(tokens, translucent);
  c.tokens = &tokens;
  const Palette& p = c.palette;
  c.kbd = {p.fill_secondary, p.secondary};
  c.key_hint = {p.bg_spotlight, p.light_solid};
  c.shortcut_separator = p.tertiary;
  c.tag = {TagColors{p.fill_quaternary, p.text, p.border},
           TagColors{p.primary_bg, p.primary, p.primary_border},
           TagColors{p.success_bg, p.success, p.success_border},
           TagColors{p.warning_bg, p.warning, p.warning_border},
           TagColors{p.error_bg, p.error, p.error_border}};
  c.title_bar = {p.text, p.tertiary, p.fill_secondary, p.fill, p.error, p.error_active, p.white};
  // The loop below runs to c.badges.size(), so this list must be at least that long; the same
  // holds for snippet_colors.
  const QColor badge_colors[10] = {p.blue_7,    p.purple_7, p.orange_7, p.green_7,  p.primary,
                                   p.magenta_6, p.green_7,  p.purple_7, p.orange_7, p.blue_7};
  for (std::size_t i = 0; i < c.badges.size(); ++i) {
    c.badges[i] = {with_alpha_factor(badge_colors[i], 0.12F), badge_colors[i]};
  }
  c.primary_tint = with_alpha_factor(p.primary, 0.13F);
  c.primary_tint_strong = with_alpha_factor(p.primary, 0.20F);
  c.success_tint = with_alpha_factor(p.success, 0.12F);
  c.tab = {p.secondary, p.fill_secondary, p.fill};
  c.tab_selected = {p.text, p.fill_secondary, p.fill};
  // blend keeps the base's alpha, so in the translucent theme the wash is as translucent as
  // bg_layout.
  const QColor wash = blend(p.bg_layout, with_alpha_factor(p.blue_6, 0.35F));
  c.sidebar = {p.fill_secondary,
               p.fill_tertiary,
               wash,
               p.orange_6,
               blend(wash, with_alpha_factor(p.orange_6, 0.20F)),
               with_alpha_factor(p.bg_container, 0.55F),
               with_alpha_factor(p.bg_container, 0.45F),
               0.5F};
  c.viewer_selection = {with_alpha_factor(p.primary, 0.16F), with_alpha_factor(p.primary, 0.38F)};
  const QColor snippet_colors[6] = {p.blue_6,   p.cyan_6,   p.green_6,
                                    p.orange_6, p.purple_6, p.magenta_6};
  for (std::size_t i = 0; i < c.snippet.size(); ++i) {
    c.snippet[i] = {with_alpha_factor(snippet_colors[i], dark ? 0.22F : 0.14F), snippet_colors[i]};
  }
  return c;
}

}  // namespace

const ColorTokens& color_tokens(bool dark) {
  static const ColorTokens light = build_tokens(false);
  static const ColorTokens dark_tokens = build_tokens(true);
  return dark ? dark_tokens : light;
}

// Each channel is one byte of 0xRRGGBB: shifted down, masked and divided by 255, so 0xff0000 gives
// red 1 and the rest 0.
QColor token_color(ColorToken token) {
  return QColor::fromRgbF(static_cast<float>((token.rgb >> 16) & 0xff) / 255.0F,
                          static_cast<float>((token.rgb >> 8) & 0xff) / 255.0F,
                          static_cast<float>(token.rgb & 0xff) / 255.0F, token.alpha);
}

const std::array<PaletteSlot, kPaletteSlotCount>& palette_slots() {
  static const std::array<PaletteSlot, kPaletteSlotCount> slots = {{
#define SV_UI_SLOT_ENTRY(name, lr, la, dr, da) {#name, &Palette::name},
      SV_UI_PALETTE_SLOTS(SV_UI_SLOT_ENTRY)
#undef SV_UI_SLOT_ENTRY
  }};
  return slots;
}

// Capitalises the first letter and each one after an underscore and drops the underscores:
// bg_container becomes colorBgContainer, blue_7 becomes colorBlue7.
std::string design_token_name(const char* slot_name) {
  std::string out = "color";
  bool upper = true;
  for (const char* c = slot_name; *c != '\0'; ++c) {
    if (*c == '_') {
      upper = true;
      continue;
    }
    out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*c))) : *c;
    upper = false;
  }
  return out;
}

const ThemeColors& theme_palette_cached(bool dark, bool translucent) {
  // Function-local statics: built once, safely under concurrent first use.
  static const ThemeColors light_opaque = build_colors(false, false);
  static const ThemeColors dark_opaque = build_colors(true, false);
  // The translucent sets are built only when first asked for; the opaque pair is built on the
  // first call of any kind.
  if (!translucent) return dark ? dark_opaque : light_opaque;
  if (dark) {
    static const ThemeColors dark_translucent = build_colors(true, true);
    return dark_translucent;
  }
  static const ThemeColors light_translucent = build_colors(false, true);
  return light_translucent;
}

const ThemeColors& theme_colors_for_mode(bool dark) { return theme_palette_cached(dark, false); }

const Palette& theme_palette_for_mode(bool dark) { return theme_colors_for_mode(dark).palette; }

// Scales the existing alpha instead of setting it: 0.5 with factor 0.2 gives 0.1.
QColor with_alpha_factor(QColor color, float factor) {
  color.setAlphaF(std::clamp(static_cast<float>(color.alphaF()) * factor, 0.0F, 1.0F));
  return color;
}

// Mixes each channel by the overlay's alpha: 1 over 0 at 0.35 gives 0.35. An opaque overlay
// replaces the base, its alpha included; a fully transparent one leaves it as is.
QColor blend(QColor base, QColor overlay) {
  const float a = static_cast<float>(overlay.alphaF());
  if (a >= 1.0F) return overlay;
  if (a <= 0.0F) return base;
  auto mix = [a](float over, float under) { return over * a + under * (1.0F - a); };
  return QColor::fromRgbF(mix(overlay.redF(), base.redF()), mix(overlay.greenF(), base.greenF()),
                          mix(overlay.blueF(), base.blueF()), base.alphaF());
}

// Kinds 1 and 2 scale the container's alpha by their own factor, on top of any translucency the
// palette already has; every other kind gets it unchanged.
QColor palette_material_background(const Palette& palette, int material_kind) {
  switch (material_kind) {
    case 1:
      return with_alpha_factor(palette.bg_container, std::clamp(palette.mica_alpha, 0.0F, 1.0F));
    case 2:
      return with_alpha_factor(palette.bg_container, std::clamp(palette.acrylic_alpha, 0.0F, 1.0F));
    default:
      return palette.bg_container;
  }
}

}  // namespace sv::ui
