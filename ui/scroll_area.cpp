#include "ui/scroll_area.h"

#include <QScrollBar>

#include "ui/scrollbar.h"

namespace sv::ui {

ScrollArea::ScrollArea(const QString& id, QWidget* parent)
    : QScrollArea(parent), content_(new QWidget), layout_(new QVBoxLayout(content_)) {
  setObjectName(id);
  setFrameShape(QFrame::NoFrame);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  setMinimumHeight(0);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBar(new ListScrollbar(id + QStringLiteral("-scrollbar")));
  viewport()->setAutoFillBackground(false);
  content_->setObjectName(id + QStringLiteral("-content"));
  layout_->setContentsMargins(0, 0, 0, 0);
  // The content takes the area's width (wider content is clipped) and grows
  // in height with its children.
  setWidgetResizable(true);
  content_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  setWidget(content_);
  // After setWidget, which fills the content it is given: the content lies
  // on the background of the area's parent.
  content_->setAutoFillBackground(false);
}

ListScrollbar* ScrollArea::scrollbar() const {
  return static_cast<ListScrollbar*>(verticalScrollBar());
}

int ScrollArea::offset() const { return verticalScrollBar()->value(); }

void ScrollArea::set_offset(int offset) { verticalScrollBar()->setValue(offset); }

}  // namespace sv::ui
