/*
 * Paints each visible shadow layer as a stack of translucent rounded rectangles around the box,
 * scaled to fit max_extent, and then restores the painter's state.
 */
#include "ui/box_shadow.h"

#include <algorithm>
#include <cmath>

namespace sv::ui {

void paint_box_shadow(QPainter& painter, const QRectF& box, qreal radius, const ShadowSet& shadow,
                      qreal max_extent) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  for (const ShadowLayer& layer : shadow) {
    if (layer.color.alpha() == 0) continue;
    const qreal extent = std::abs(layer.offset_y) + layer.spread + layer.blur / 2;
    // Offset, spread and blur shrink by one factor, so the layer keeps its proportions: offset 4
    // and blur 24 extend 16, and a maximum of 8 halves both.
    const qreal fit = extent > max_extent && extent > 0 ? max_extent / extent : 1.0;
    const qreal offset_y = layer.offset_y * fit;
    const qreal spread = layer.spread * fit;
    const qreal blur = layer.blur * fit;
    const QRectF base = box.translated(0, offset_y).adjusted(-spread, -spread, spread, spread);
    // Concentric rings, each carrying an even share of the layer's alpha,
    // approximate the gaussian blur.
    const int rings = std::max(1, static_cast<int>(std::ceil(blur / 2)));
    QColor ring = layer.color;
    ring.setAlphaF(layer.color.alphaF() / rings);
    painter.setBrush(ring);
    for (int i = 0; i < rings; ++i) {
      // The outermost ring reaches exactly blur / 2: a blur of 12 gives 6 rings growing by 1 to 6.
      // Without blur, one ring is drawn at the base size.
      const qreal grow = blur / 2 * (static_cast<qreal>(i + 1) / rings);
      const QRectF r = base.adjusted(-grow, -grow, grow, grow);
      painter.drawRoundedRect(r, radius + grow, radius + grow);
    }
  }
  painter.restore();
}

}  // namespace sv::ui
