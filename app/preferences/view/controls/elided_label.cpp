/*
 * Keeps the whole string in full_ and cuts the shown text from it afresh at construction, on each
 * resize and on each font change, so a shortened label grows back when it widens.
 */
#include "app/preferences/view/controls/elided_label.h"

#include <QEvent>
#include <QResizeEvent>
#include <algorithm>
#include <utility>

namespace sv::app::preferences::view {

ElidedLabel::ElidedLabel(QString text, QWidget* parent) : QLabel(parent), full_(std::move(text)) {
  setTextFormat(Qt::PlainText);
  setMinimumWidth(0);
  // Ignored lets a layout shrink the label below the width of its text.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  setToolTip(full_);
  setAccessibleName(full_);
  elide();
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  elide();
}

void ElidedLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange) elide();
}

// Within the margins: a path line is indented by its left margin.
void ElidedLabel::elide() {
  setText(fontMetrics().elidedText(full_, Qt::ElideRight, std::max(contentsRect().width(), 1)));
}

}  // namespace sv::app::preferences::view
