/*
 * Drives tooltips with synthetic enter and leave events and a clock that each test advances by
 * hand, so delays and fades can be checked at exact moments. A fixture puts two buttons with
 * tooltips into one window, and the tests read back the bubble's text and the opacity of its
 * layer. Later tests cover what takes a tooltip away early: a left press, an opening dialog or
 * menu, and an element that is deleted or hidden. The last test measures bubbles alone, without
 * pointer or clock.
 */
#include "ui/tooltip.h"

#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <functional>

#include "ui/confirm.h"
#include "ui/modal_layer.h"
#include "ui/overlay_test_support.h"

namespace sv::ui {
namespace {

using std::chrono::milliseconds;

// The event goes straight to the widget, so the position of the real pointer plays no part and a
// test can enter one widget without leaving another.
void enter(QWidget* widget) {
  QEnterEvent event(QPointF(2, 2), QPointF(2, 2), widget->mapToGlobal(QPointF(2, 2)));
  QCoreApplication::sendEvent(widget, &event);
}

void leave(QWidget* widget) {
  QEvent event(QEvent::Leave);
  QCoreApplication::sendEvent(widget, &event);
}

struct TooltipFixture : OverlayFixture {
  TooltipFixture()
      : first(new QPushButton(QStringLiteral("Copy"), window.get())),
        second(new QPushButton(QStringLiteral("Delete"), window.get())),
        overlay(host->tooltip_overlay()) {
    // The bottom edge lies at 100 + 32 = 132, the layer top that the first test expects.
    first->setGeometry(100, 100, 80, 32);
    second->setGeometry(200, 100, 80, 32);
    with_tooltip(first, QStringLiteral("Copy the item"));
    with_tooltip(second, QStringLiteral("Delete the item"));
  }
  // An empty string means no tooltip. Both the overlay's flag and the layer's real visibility must
  // hold, so text left in a hidden bubble does not count.
  [[nodiscard]] QString shown() const {
    return overlay.visible() && overlay.layer()->isVisible() ? overlay.bubble()->text() : QString();
  }
  // A disabled effect leaves the layer's painting unchanged, so it counts as fully opaque whatever
  // value it holds. The cast relies on the layer carrying an opacity effect.
  [[nodiscard]] qreal layer_opacity() const {
    auto* effect = static_cast<QGraphicsOpacityEffect*>(overlay.layer()->graphicsEffect());
    return effect->isEnabled() ? effect->opacity() : 1.0;
  }

  QPushButton* first;
  QPushButton* second;
  TooltipOverlay& overlay;
};

TEST(Tooltip, ShowsAfter500MsAndHides300MsAfterTheLeave) {
  TooltipFixture f;
  enter(f.first);
  f.advance(milliseconds(499));
  EXPECT_EQ(f.shown(), QString());
  f.advance(milliseconds(1));
  EXPECT_EQ(f.shown(), QStringLiteral("Copy the item"));
  EXPECT_EQ(f.overlay.layer()->objectName(), QStringLiteral("sv-tooltip"));
  // Below the anchor, centred on it; the 8 px margin is the gap.
  EXPECT_EQ(f.overlay.layer()->geometry().top(), 132);
  // QRect::center() rounds to whole pixels, so the two centres may differ by one.
  EXPECT_NEAR(f.overlay.layer()->geometry().center().x(), f.first->geometry().center().x(), 1);
  leave(f.first);
  f.advance(milliseconds(299));
  EXPECT_EQ(f.shown(), QStringLiteral("Copy the item"));
  f.advance(milliseconds(1));
  EXPECT_EQ(f.shown(), QString());
}

TEST(Tooltip, LeavingBeforeTheDelayShowsNothing) {
  TooltipFixture f;
  enter(f.first);
  f.advance(milliseconds(300));
  leave(f.first);
  // The leave came 200 ms before the show was due; 1000 ms more runs past both delays.
  f.advance(milliseconds(1000));
  EXPECT_EQ(f.shown(), QString());
}

TEST(Tooltip, AnotherElementReplacesAVisibleTooltipAtOnceWithoutFading) {
  TooltipFixture f;
  enter(f.first);
  f.advance(milliseconds(500));
  EXPECT_DOUBLE_EQ(f.layer_opacity(), 0.0);  // the fade-in starts
  f.advance(milliseconds(50));
  EXPECT_NEAR(f.layer_opacity(), 0.5, 0.01);  // linear over 100 ms
  f.advance(milliseconds(50));
  EXPECT_DOUBLE_EQ(f.layer_opacity(), 1.0);
  leave(f.first);
  enter(f.second);  // while the hide is pending
  EXPECT_EQ(f.shown(), QStringLiteral("Delete the item"));
  EXPECT_DOUBLE_EQ(f.layer_opacity(), 1.0);
  // The hide was due 300 ms after the leave, so 400 ms would have reached it.
  f.advance(milliseconds(400));  // the cancelled hide does not strike
  EXPECT_EQ(f.shown(), QStringLiteral("Delete the item"));
}

TEST(Tooltip, ALeftPressHidesAtOnceOtherButtonsDoNot) {
  TooltipFixture f;
  enter(f.first);
  f.advance(milliseconds(600));
  QTest::mousePress(f.first, Qt::RightButton);
  QTest::mouseRelease(f.first, Qt::RightButton);
  EXPECT_EQ(f.shown(), QStringLiteral("Copy the item"));
  int clicks = 0;
  QObject::connect(f.first, &QPushButton::clicked, [&] { ++clicks; });
  QTest::mouseClick(f.first, Qt::LeftButton);
  EXPECT_EQ(f.shown(), QString());
  EXPECT_EQ(clicks, 1);  // the press still reaches the button
  f.advance(milliseconds(1000));
  EXPECT_EQ(f.shown(), QString());  // not back while the pointer stays
}

TEST(Tooltip, ASecondAttachmentReplacesTheText) {
  TooltipFixture f;
  with_tooltip(f.first, QStringLiteral("Copy as plain text"));
  enter(f.first);
  f.advance(milliseconds(500));
  EXPECT_EQ(f.shown(), QStringLiteral("Copy as plain text"));
}

TEST(Tooltip, ReduceMotionShowsWithoutAFade) {
  TooltipFixture f;
  set_reduce_motion(true);
  enter(f.first);
  f.advance(milliseconds(500));
  // With a fade the opacity would still be 0.0 at this moment, as in the replacement test.
  EXPECT_DOUBLE_EQ(f.layer_opacity(), 1.0);
}

// A tooltip never stays above a dialog or a menu: one shown and one still
// waiting for its delay both go when either opens.
TEST(Tooltip, ADialogOrAMenuThatOpensHidesEveryTooltip) {
  TooltipFixture f;
  // A second window shows that the hiding reaches tooltips outside the window that opens the
  // dialog.
  QWidget other_window;
  Overlays* other = Overlays::install(&other_window);
  auto* elsewhere = new QPushButton(QStringLiteral("Pin"), &other_window);
  with_tooltip(elsewhere, QStringLiteral("Pin the panel"));
  other_window.show();
  const auto open_dialog = [&] {
    AnswerProbe probe(open_confirm(f.window.get(), {.title = QStringLiteral("Delete?")}));
    close_top_dialog(f.window.get());
  };
  const auto open_menu = [&] {
    QMenu menu;
    menu.addAction(QStringLiteral("Edit"));
    menu.popup(QPoint(10, 10));
    menu.close();
  };
  for (const auto& open : {std::function<void()>(open_dialog), std::function<void()>(open_menu)}) {
    enter(f.first);
    enter(elsewhere);
    f.advance(milliseconds(500));
    ASSERT_EQ(f.shown(), QStringLiteral("Copy the item"));
    ASSERT_TRUE(other->tooltip_overlay().visible());
    open();
    EXPECT_EQ(f.shown(), QString());
    EXPECT_FALSE(other->tooltip_overlay().visible());
    leave(f.first);
    // Now the tooltip is only pending: 300 of its 500 ms pass before the opening, and the 500 ms
    // after it would let a surviving delay strike.
    enter(f.second);
    f.advance(milliseconds(300));
    open();
    f.advance(milliseconds(500));
    EXPECT_EQ(f.shown(), QString());
    leave(f.second);
    leave(elsewhere);
  }
}

// A tooltip goes with its element: one deleted (rebuilt with a new name) or
// hidden leaves no bubble with the old text.
TEST(Tooltip, GoesWhenItsElementIsDeletedOrHidden) {
  TooltipFixture f;
  enter(f.first);
  f.advance(milliseconds(500));
  ASSERT_EQ(f.shown(), QStringLiteral("Copy the item"));
  // The window drops a deleted child from its list, so teardown does not delete it again; `first`
  // dangles from here on.
  delete f.first;
  EXPECT_EQ(f.shown(), QString());
  f.second->show();
  enter(f.second);
  f.advance(milliseconds(500));
  ASSERT_EQ(f.shown(), QStringLiteral("Delete the item"));
  f.second->hide();
  // No time passes between the two calls, so the usual 300 ms hide delay would fail this check.
  EXPECT_EQ(f.shown(), QString());
}

TEST(TooltipBubbleLayout, MinimumHeightAndWrapInsideTheMaximumWidth) {
  OverlayFixture f;
  // One 22 px line in 6 px paddings is above the 32 px minimum.
  const TooltipBubble empty{QString()};
  EXPECT_EQ(empty.sizeHint().height(), 34);
  // Without text only the two side paddings of 8 px remain.
  EXPECT_EQ(empty.sizeHint().width(), 16);
  const TooltipBubble word(QStringLiteral("Pin"));
  EXPECT_EQ(word.sizeHint().height(), 34);
  const TooltipBubble long_text(
      QStringLiteral("Paste the item as plain text into the application you were using"));
  EXPECT_LE(long_text.sizeHint().width(), 250);
  EXPECT_GT(long_text.lines().size(), 1);
  // The 12 is both vertical paddings, so two lines give 12 + 44 = 56.
  EXPECT_EQ(long_text.sizeHint().height(), 12 + 22 * long_text.lines().size());
}

}  // namespace
}  // namespace sv::ui
