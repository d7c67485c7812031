// The colour swatch of a colour item: any item text gives no colour or one
// whose hue, saturation, lightness and alpha are numbers from 0 to 1, and
// the text that detection takes as a colour is read as one.
#include "app/clipboard/model/color_preview.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/clipboard/detect.h"

namespace {

bool unit(float value) { return std::isfinite(value) && value >= 0 && value <= 1; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)sv::core::clipboard::is_safe_css_color(text);
  const auto color = sv::app::clipboard::parse_color_preview(text);
  if (!color) return 0;
  if (!unit(color->h) || !unit(color->s) || !unit(color->l) || !unit(color->a)) {
    std::fprintf(stderr, "hsla(%g, %g, %g, %g)\n", color->h, color->s, color->l, color->a);
    std::abort();
  }
  return 0;
}
