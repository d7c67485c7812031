#pragma once

// The colour a colour item's card paints in its swatch, read from the
// item's colour text: "#rgb", "#rgba", "#rrggbb", "#rrggbbaa", and rgb(),
// rgba(), hsl(), hsla() with commas or blanks and an optional "/ alpha".

#include <optional>
#include <string_view>

namespace sv::app::clipboard {

// Hue, saturation, lightness and alpha, each 0 to 1.
struct Hsla {
  float h = 0;
  float s = 0;
  float l = 0;
  float a = 1;
  friend bool operator==(const Hsla&, const Hsla&) = default;
};

// None for anything that is not one of the forms above (named colours too).
[[nodiscard]] std::optional<Hsla> parse_color_preview(std::string_view text);

// The standard conversion of red, green and blue (0 to 1) to hue,
// saturation and lightness.
[[nodiscard]] Hsla hsla_from_rgba(float r, float g, float b, float a);

}  // namespace sv::app::clipboard
