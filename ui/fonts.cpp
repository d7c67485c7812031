#include "ui/fonts.h"

#include <algorithm>
#include <cmath>

namespace sv::ui {

namespace {

QFont font_of(const QStringList& families, qreal pixel_size) {
  QFont font;
  font.setFamilies(families);
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixel_size))));
  font.setWeight(QFont::Normal);
  font.setStyle(QFont::StyleNormal);
  return font;
}

}  // namespace

QStringList ui_font_fallbacks() {
  static constexpr const char* kFallbacks[] = {"Microsoft YaHei UI", "Segoe UI Emoji",
                                               "Segoe UI Symbol"};
  QStringList list;
  for (const char* family : kFallbacks) list << QString::fromLatin1(family);
  return list;
}

QStringList ui_font_families() {
  // Noto Sans stands in for "Segoe UI": Latin text takes a Latin font first,
  // so that quotation marks and dashes keep their Latin widths (a CJK font
  // draws them full-width). Noto Sans CJK stands in for the CJK fallback and
  // serves the ideographs. Unlike DejaVu Sans neither draws emoji, which the
  // colour emoji font does; DejaVu Sans serves the remaining symbols.
  const QStringList fallbacks = ui_font_fallbacks();
  return {QString::fromLatin1(kUiFontFamily),
          QStringLiteral("Noto Sans"),
          fallbacks[0],
          QStringLiteral("Noto Sans CJK SC"),
          fallbacks[1],
          QStringLiteral("Noto Color Emoji"),
          fallbacks[2],
          QStringLiteral("DejaVu Sans")};
}

QStringList monospace_font_families() {
  return {QString::fromLatin1(kMonospaceFontFamily), QStringLiteral("DejaVu Sans Mono"),
          QStringLiteral("Microsoft YaHei UI"), QStringLiteral("Noto Sans Mono CJK SC"),
          QStringLiteral("Noto Color Emoji")};
}

QFont ui_font(qreal pixel_size) { return font_of(ui_font_families(), pixel_size); }

QFont monospace_font(qreal pixel_size) {
  QFont font = font_of(monospace_font_families(), pixel_size);
  font.setStyleHint(QFont::Monospace);
  return font;
}

}  // namespace sv::ui
