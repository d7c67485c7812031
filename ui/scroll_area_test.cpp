/*
 * Checks scrolling through real geometry: areas are filled, shown and scrolled, then the places of
 * content and thumb are read back. Layout work is done from posted events, so the event loop runs
 * before a range is read or an offset set; a scroll bar clamps its value to the range it has at
 * that moment.
 */
#include "ui/scroll_area.h"

#include <QScrollBar>

#include "testing/widget_test.h"
#include "ui/controls_test_support.h"
#include "ui/scrollbar.h"

namespace sv::ui {
namespace {

using ScrollAreaTest = ControlTest;

// The minimum size is what makes the content grow, as a layout does not go below it. The layout
// the block is added to gives it a parent, which then deletes it.
QWidget* block(int width, int height) {
  auto* widget = new QWidget;
  widget->setMinimumSize(width, height);
  return widget;
}

TEST_F(ScrollAreaTest, ScrollsVerticallyOnlyAndNamesItsScrollbar) {
  ScrollArea area(QStringLiteral("preferences-scroll"));
  EXPECT_EQ(area.scrollbar()->objectName(), QStringLiteral("preferences-scroll-scrollbar"));
  area.resize(300, 200);
  area.content_layout()->addWidget(block(100, 50));
  area.show();
  QCoreApplication::processEvents();
  EXPECT_EQ(area.verticalScrollBar()->maximum(), 0) << "short content does not scroll";
  EXPECT_GE(area.content()->height(), 200) << "the content still fills the area";

  area.content_layout()->addWidget(block(900, 1000));
  ASSERT_TRUE(
      sv::testing::process_events_until([&] { return area.verticalScrollBar()->maximum() > 0; }));
  EXPECT_EQ(area.horizontalScrollBar()->maximum(), 0);
  EXPECT_EQ(area.content()->width(), area.viewport()->width()) << "wider content is clipped";
  const QRect thumb_before = area.scrollbar()->thumb_rect();
  area.set_offset(300);
  EXPECT_EQ(area.offset(), 300);
  EXPECT_EQ(area.content()->y(), -300);
  EXPECT_GT(area.scrollbar()->thumb_rect().top(), thumb_before.top());
}

TEST_F(ScrollAreaTest, AHorizontalListScrollbarMovesItsThumbAlongItsWidth) {
  for (const Qt::Orientation orientation : {Qt::Vertical, Qt::Horizontal}) {
    ListScrollbar bar(QStringLiteral("bar"), nullptr, orientation);
    const bool vertical = orientation == Qt::Vertical;
    bar.resize(vertical ? QSize(bar.sizeHint().width(), 300) : QSize(300, bar.sizeHint().height()));
    EXPECT_LT(vertical ? bar.sizeHint().width() : bar.sizeHint().height(), 20);
    // The whole length is 900 + 300 = 1200, so the thumb takes 300 * 300 / 1200 = 75 pixels and
    // can travel 225. At value 900 it covers pixels 225 to 299; QRect's bottom() and right() name
    // the last pixel inside.
    bar.setRange(0, 900);
    bar.setPageStep(300);
    const QRect start = bar.thumb_rect();
    bar.setValue(900);
    const QRect end = bar.thumb_rect();
    // A quarter of the track long, from one end of it to the other.
    EXPECT_EQ(vertical ? start.height() : start.width(), 75) << vertical;
    EXPECT_EQ(vertical ? start.top() : start.left(), 0) << vertical;
    EXPECT_EQ(vertical ? end.bottom() : end.right(), 299) << vertical;
    EXPECT_EQ(vertical ? end.width() : end.height(), vertical ? bar.width() : bar.height())
        << vertical;
  }
}

TEST_F(ScrollAreaTest, TwoAreasKeepTheirOwnOffsets) {
  ScrollArea first(QStringLiteral("a"));
  ScrollArea second(QStringLiteral("b"));
  for (ScrollArea* area : {&first, &second}) {
    area->resize(200, 100);
    // 800 pixels of content in a height of 100 leave a range wide enough for the offset of 120.
    area->content_layout()->addWidget(block(50, 800));
    area->show();
  }
  QCoreApplication::processEvents();
  first.set_offset(120);
  EXPECT_EQ(second.offset(), 0);
}

}  // namespace
}  // namespace sv::ui
