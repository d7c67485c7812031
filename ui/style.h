#pragma once

// The application style: Fusion with the theme's palette, pixel-sized fonts
// and no focus rectangles around focused controls (our widgets draw their own
// focus states).

#include <QPalette>
#include <QProxyStyle>

#include "ui/palette.h"

namespace sv::ui {

class SvStyle final : public QProxyStyle {
 public:
  SvStyle();

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
  QPalette standardPalette() const override;
};

// The theme's colours in Qt's palette roles.
[[nodiscard]] QPalette qt_palette(const ThemeColors& colors);

// Makes SvStyle the application's style, once.
void install_style();

}  // namespace sv::ui
