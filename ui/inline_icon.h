#pragma once

// Glyphs kept in the program as SVG text rather than in the asset source:
// the kind icons of toasts and the warning of confirmations. Each is a disc
// of radius 448 around (512, 512) in the view box "64 64 896 896" with its
// glyph cut out, painted in one colour.

#include <QByteArray>
#include <QColor>
#include <QPainter>
#include <QRectF>

namespace sv::ui {

// An exclamation mark: a bar from y 288 to 576 above a dot around (512, 688).
extern const QByteArray kWarningGlyphSvg;

// Paints `svg` scaled into `box`, every covered pixel in `color`.
void paint_inline_svg(QPainter& painter, const QRectF& box, const QByteArray& svg,
                      const QColor& color);

}  // namespace sv::ui
