/*
 * Checks the window in both forms, with its own title bar and with the system's frame, through a
 * small subclass that hands over an empty view. The title is followed through the notifier's
 * signal, closing through a hook that first refuses and then allows, and the look through geometry
 * and grabbed pixels. Windows that are never closed live on the stack; the closing test needs the
 * heap, because a close deletes the window.
 */
#include "ui/top_level_frame.h"

#include <QPointer>

#include "ui/component_strings.h"
#include "ui/controls_test_support.h"
#include "ui/overlay.h"
#include "ui/title_bar.h"

namespace sv::ui {
namespace {

using TopLevelFrameTest = ControlTest;

// A frame around an empty view.
class Framed final : public TopLevelFrame {
 public:
  explicit Framed(TopLevelFrameOptions options) : TopLevelFrame(std::move(options)) {
    // Made in the body, once the base constructor has built the column that set_view adds to.
    view = new QWidget(this);
    set_view(view);
  }
  QWidget* view;
};

TEST_F(TopLevelFrameTest, TheTitleFollowsTheLanguageWhereItHasASource) {
  for (const bool own_frame : {false, true}) {
    SCOPED_TRACE(own_frame ? "own frame" : "system frame");
    QString language = QStringLiteral("Preferences");
    // The title source reads `language` by reference, so assigning the variable and emitting the
    // signal plays a change of language. The variable is declared first and so outlives the frame.
    Framed frame({.object_name = QStringLiteral("framed"),
                  .title = [&] { return language; },
                  .title_bar = own_frame});
    EXPECT_EQ(frame.objectName(), QStringLiteral("framed"));
    EXPECT_TRUE(frame.testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(frame.windowTitle(), language);
    language = QStringLiteral("偏好设置");
    Q_EMIT ComponentStringsNotifier::instance().changed();
    EXPECT_EQ(frame.windowTitle(), language);
    if (own_frame) {
      EXPECT_EQ(frame.title_bar()->caption()->title(), language);
    }

    // Without a source the title is the owner's and stays through a change.
    Framed owned({.title_bar = own_frame});
    owned.set_title(QStringLiteral("Update"));
    Q_EMIT ComponentStringsNotifier::instance().changed();
    EXPECT_EQ(owned.windowTitle(), QStringLiteral("Update"));
    if (own_frame) {
      EXPECT_EQ(owned.title_bar()->caption()->title(), QStringLiteral("Update"));
    }
  }
}

TEST_F(TopLevelFrameTest, TheCloseHookKeepsTheWindowUntilItAllows) {
  bool allowed = false;
  int asked = 0;
  // QPointer turns null when the window is destroyed, which makes the deletion observable.
  QPointer<Framed> frame = new Framed({.may_close = [&] {
    ++asked;
    return allowed;
  }});
  frame->show();
  EXPECT_FALSE(frame->close());
  // Deletion on close is deferred to an event. Delivering such events now proves that the refused
  // close posted none.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(frame);
  EXPECT_TRUE(frame->isVisible());
  allowed = true;
  EXPECT_TRUE(frame->close());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(frame);
  EXPECT_EQ(asked, 2);
}

// Its own frame: a one-pixel border around the title bar and the view, in
// the palette's colours; the system's frame: the view alone, edge to edge.
TEST_F(TopLevelFrameTest, ItsOwnFrameIsABorderAroundTheTitleBarAndTheView) {
  Framed own({.title_bar = true, .maximize = false});
  own.resize(300, 200);
  own.show();
  QCoreApplication::processEvents();
  EXPECT_TRUE(own.testAttribute(Qt::WA_DeleteOnClose));
  EXPECT_TRUE(own.windowFlags().testFlag(Qt::FramelessWindowHint));
  // The border takes one pixel on each side: 300 - 2 = 298 wide. The view starts at 1 + 32 = 33
  // and keeps 200 - 33 - 1 = 166 in height.
  EXPECT_EQ(own.title_bar()->geometry(), QRect(1, 1, 298, 32));
  EXPECT_EQ(own.view->geometry(), QRect(1, 33, 298, 166));
  EXPECT_TRUE(own.title_bar()->button(TitleBarButtonKind::Maximize)->isHidden());
  EXPECT_FALSE(own.title_bar()->button(TitleBarButtonKind::Minimize)->isHidden());
  const Palette& palette = theme_palette();
  const QImage picture = own.grab().toImage();
  // A corner and one point on the top, right and bottom edges; 299 and 199 are the last column and
  // row.
  for (const QPoint edge : {QPoint(0, 0), QPoint(150, 0), QPoint(299, 100), QPoint(150, 199)}) {
    EXPECT_EQ(picture.pixelColor(edge), palette.border) << edge.x() << "," << edge.y();
  }
  // The first column inside the border shows the frame's own background through the empty view.
  EXPECT_EQ(picture.pixelColor(1, 100), palette.bg_layout);
  EXPECT_NE(window_overlays(&own), nullptr);

  Framed system({.overlays = false});
  system.resize(300, 200);
  system.show();
  QCoreApplication::processEvents();
  EXPECT_EQ(system.title_bar(), nullptr);
  EXPECT_FALSE(system.windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_EQ(system.view->geometry(), QRect(0, 0, 300, 200));
  EXPECT_EQ(window_overlays(&system), nullptr);
}

}  // namespace
}  // namespace sv::ui
