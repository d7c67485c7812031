#pragma once

// The theme's layered box shadows painted around a rounded box: each layer
// is drawn as rings that fade out over its blur radius. A layer reaching
// further than `max_extent` from the box is shrunk to fit, so that the
// shadow fades out inside the margin that holds it instead of being cut.

#include <QPainter>
#include <QRectF>

#include "ui/palette.h"

namespace sv::ui {

void paint_box_shadow(QPainter& painter, const QRectF& box, qreal radius, const ShadowSet& shadow,
                      qreal max_extent);

}  // namespace sv::ui
