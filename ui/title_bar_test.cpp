/*
 * Drives a real strip in a small shown window with simulated mouse events and checks geometry,
 * icons, accessible names, closing and colours. The tests look at the outcome on the window or its
 * buttons, so they cover the path from a click through the window's state and back to the strip by
 * way of its event filter.
 */
#include "ui/title_bar.h"

#include <QTest>
#include <QVBoxLayout>

#include "ui/component_strings.h"
#include "ui/controls_test_support.h"
#include "ui/test_integration.h"

namespace sv::ui {
namespace {

using TitleBarTest = ControlTest;

// Puts a strip created without a parent into a 400 x 200 window. The layout reparents it, so
// `window` owns the strip and deletes it.
struct Window {
  QWidget window;
  TitleBar* bar;
  explicit Window(std::optional<QString> title) : bar(new TitleBar(std::move(title))) {
    auto* column = new QVBoxLayout(&window);
    // Without this the layout's default margins would shift the strip and break the exact geometry
    // expected below.
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(bar);
    column->addStretch();
    window.resize(400, 200);
    window.show();
  }
};

TEST_F(TitleBarTest, GeometryAndElidedTitle) {
  Window w(
      QStringLiteral("A very long window title that cannot fit in the strip at all, "
                     "no matter how it is cut"));
  EXPECT_EQ(w.bar->geometry(), QRect(0, 0, 400, 32));
  const char* names[] = {"title-bar-minimize", "title-bar-maximize", "title-bar-close"};
  for (int i = 0; i < 3; ++i) {
    auto* button = w.bar->findChild<TitleBarButton*>(QString::fromLatin1(names[i]));
    ASSERT_NE(button, nullptr);
    // The buttons are packed against the right edge, at x = 262, 308 and 354.
    EXPECT_EQ(button->geometry(), QRect(400 - (3 - i) * 46, 0, 46, 32));
  }
  EXPECT_EQ(w.bar->caption()->objectName(), QStringLiteral("title-bar-drag"));
  EXPECT_EQ(w.bar->caption()->width(), 400 - 3 * 46);
  EXPECT_TRUE(w.bar->caption()->shown_title().endsWith(QChar(0x2026)));

  w.window.resize(100, 200);  // narrower than the buttons: the caption goes first
  QCoreApplication::processEvents();
  // The three buttons alone need 138 px, so nothing is left for the caption.
  EXPECT_EQ(w.bar->caption()->width(), 0);
  EXPECT_EQ(w.bar->button(TitleBarButtonKind::Close)->width(), 46);

  Window untitled(std::nullopt);
  // A caption without a title still takes its full width, which keeps the area for dragging.
  EXPECT_EQ(untitled.bar->caption()->width(), 400 - 3 * 46);
}

// The icon and the accessible name of the maximize button follow the window.
TEST_F(TitleBarTest, MaximizeIconFollowsTheWindow) {
  TestIntegration app;
  app.texts = {{"common:ui.maximize", QStringLiteral("Maximize")},
               {"common:ui.restore", QStringLiteral("Restore")},
               {"common:ui.close", QStringLiteral("Close")}};
  component_strings_install();
  Window w(QStringLiteral("Viewer"));
  TitleBarButton* maximize = w.bar->button(TitleBarButtonKind::Maximize);
  EXPECT_EQ(maximize->icon(), IconName::WindowMaximize);
  EXPECT_EQ(accessible_name(*maximize), QStringLiteral("Maximize"));
  EXPECT_EQ(accessible_name(*w.bar->button(TitleBarButtonKind::Close)), QStringLiteral("Close"));
  // The test does not call `refresh_name` itself: the new name has to arrive through the strip's
  // event filter.
  QTest::mouseClick(maximize, Qt::LeftButton);
  EXPECT_TRUE(w.window.isMaximized());
  EXPECT_EQ(maximize->icon(), IconName::WindowRestore);
  EXPECT_EQ(accessible_name(*maximize), QStringLiteral("Restore"));
  QTest::mouseDClick(w.bar->caption(), Qt::LeftButton);
  EXPECT_FALSE(w.window.isMaximized());
  EXPECT_EQ(maximize->icon(), IconName::WindowMaximize);
  EXPECT_EQ(accessible_name(*maximize), QStringLiteral("Maximize"));
}

TEST_F(TitleBarTest, ClosesOnlyOnPressAndReleaseOnTheButton) {
  Window w(QStringLiteral("Viewer"));
  TitleBarButton* close = w.bar->button(TitleBarButtonKind::Close);
  QTest::mousePress(close, Qt::LeftButton, {}, QPoint(20, 16));
  // The point is relative to the close button, so x = -80 lies outside it, over the minimize
  // button. The window must neither close nor be minimized by such a release.
  QTest::mouseRelease(close, Qt::LeftButton, {}, QPoint(-80, 16));
  EXPECT_TRUE(w.window.isVisible());
  QTest::mousePress(close, Qt::LeftButton, {}, QPoint(20, 16));
  QTest::mouseRelease(close, Qt::LeftButton, {}, QPoint(20, 16));
  EXPECT_FALSE(w.window.isVisible());
}

TEST_F(TitleBarTest, ColoursFollowActivationAndTheCloseHover) {
  const TitleBarColors& colors = theme_colors().title_bar;
  EXPECT_EQ(title_bar_style(true).title, theme_palette().text);
  EXPECT_EQ(title_bar_style(false).title, theme_palette().tertiary);
  Window w(QStringLiteral("Viewer"));
  TitleBarButton* close = w.bar->button(TitleBarButtonKind::Close);
  // Held down without a release, so that both colours are read in the pressed state.
  QTest::mousePress(close, Qt::LeftButton, {}, QPoint(20, 16));
  EXPECT_EQ(close->background(), colors.close_pressed);
  EXPECT_EQ(close->icon_color(), colors.close_icon_active);
  // Released outside the button, which ends the press without closing the window.
  QTest::mouseRelease(close, Qt::LeftButton, {}, QPoint(-80, 16));
}

}  // namespace
}  // namespace sv::ui
