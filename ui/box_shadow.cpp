#include "ui/box_shadow.h"

#include <algorithm>
#include <cmath>

namespace sv::ui {

void paint_box_shadow(QPainter& painter, const QRectF& box, qreal radius, const ShadowSet& shadow) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  for (const ShadowLayer& layer : shadow) {
    if (layer.color.alpha() == 0) continue;
    const QRectF base =
        box.translated(0, layer.offset_y).adjusted(-layer.spread, -layer.spread, layer.spread,
                                                   layer.spread);
    // Concentric rings, each carrying an even share of the layer's alpha,
    // approximate the gaussian blur.
    const int rings = std::max(1, static_cast<int>(std::ceil(layer.blur / 2)));
    QColor ring = layer.color;
    ring.setAlphaF(layer.color.alphaF() / rings);
    painter.setBrush(ring);
    for (int i = 0; i < rings; ++i) {
      const qreal grow = layer.blur / 2 * (static_cast<qreal>(i + 1) / rings);
      const QRectF r = base.adjusted(-grow, -grow, grow, grow);
      painter.drawRoundedRect(r, radius + grow, radius + grow);
    }
  }
  painter.restore();
}

}  // namespace sv::ui
