#pragma once

// The theme's layered box shadows painted around a rounded box: each layer
// is drawn as rings that fade out over its blur radius.

#include <QPainter>
#include <QRectF>

#include "ui/palette.h"

namespace sv::ui {

void paint_box_shadow(QPainter& painter, const QRectF& box, qreal radius, const ShadowSet& shadow);

}  // namespace sv::ui
