/*
 * Checks popup menus from the outside, through a QMenu's actions, the MenuRow widgets in it and,
 * in one case, its pixels. The build tests make a list of MenuEntry values, move it into
 * popup_menu_build_items with an empty QMenu, and read back what was made. Where widths matter, a
 * 320 pixel wide window is passed in, and the menu is popped up if the row's real width is needed.
 * The last test goes through attach_context_menu instead and sends the mouse event itself.
 */
#include "ui/popup_menu.h"

#include <QAbstractScrollArea>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QScreen>

#include "ui/controls_test_support.h"

namespace sv::ui {
namespace {

using PopupMenuTest = ControlTest;

// The menu as text: labels, "-" for separators, ">" before submenus.
QStringList shape(const QMenu& menu) {
  QStringList out;
  for (const QAction* action : menu.actions()) {
    if (action->isSeparator()) {
      out << QStringLiteral("-");
    } else if (action->menu()) {
      out << QStringLiteral(">") + action->text();
    } else {
      out << action->text();
    }
  }
  return out;
}

TEST_F(PopupMenuTest, SeparatorsAreNeverFirstOrDoubledAndATrailingOneStays) {
  struct Case {
    std::vector<const char*> entries;  // "-" is a separator
    QStringList expected;
  };
  // In the first case the leading separator goes, the first one after A stays, the second is
  // dropped as a double, and the one after B stays although nothing follows it. A list of
  // separators alone therefore gives an empty menu.
  const Case cases[] = {
      {{"-", "A", "-", "-", "B", "-"}, {"A", "-", "B", "-"}},
      {{"-", "-"}, {}},
      {{}, {}},
      {{"A", "B"}, {"A", "B"}},
  };
  for (const Case& c : cases) {
    std::vector<MenuEntry> entries;
    for (const char* text : c.entries) {
      // The view compares the characters; a plain == between two char pointers would compare
      // addresses.
      entries.push_back(QByteArrayView(text) == "-"
                            ? MenuEntry::separator()
                            : MenuEntry::item(QString::fromLatin1(text), {}));
    }
    QMenu menu;
    popup_menu_build_items(menu, std::move(entries), std::nullopt, nullptr);
    EXPECT_EQ(shape(menu), c.expected);
    // A collapsible QMenu hides separators at its ends by itself, so the trailing one would be
    // among the actions but not on the screen.
    EXPECT_FALSE(menu.separatorsCollapsible());
  }
}

TEST_F(PopupMenuTest, CheckedDisabledEntryIsInertAndDangerIsRed) {
  // The two handlers add different amounts, 1 and 10, so the sum tells which of them ran.
  int runs = 0;
  std::vector<MenuEntry> entries;
  entries.push_back(MenuEntry::item(QStringLiteral("Kind"), [&] { ++runs; })
                        .checked()
                        .disabled()
                        .id(QStringLiteral("kind-entry")));
  entries.push_back(MenuEntry::item(QStringLiteral("Delete"), [&] { runs += 10; })
                        .icon(IconName::Trash2)
                        .danger()
                        .detail(QStringLiteral("Del")));
  QMenu menu;
  popup_menu_build_items(menu, std::move(entries), std::nullopt, nullptr);
  const QList<QAction*> actions = menu.actions();
  ASSERT_EQ(actions.size(), 2);
  EXPECT_TRUE(actions[0]->isChecked());
  EXPECT_FALSE(actions[0]->isEnabled());
  // QAction ignores a trigger while it is disabled, so the count must still be 0, and the 10 below
  // comes from the second entry alone.
  actions[0]->trigger();
  EXPECT_EQ(runs, 0);
  actions[1]->trigger();
  EXPECT_EQ(runs, 10);

  const auto rows = menu.findChildren<MenuRow*>();
  ASSERT_EQ(rows.size(), 2);
  // A row is found by its id, else by its label.
  EXPECT_EQ(rows[0]->objectName(), QStringLiteral("kind-entry"));
  EXPECT_EQ(rows[1]->objectName(), QStringLiteral("Delete"));
  EXPECT_EQ(rows[1]->style_record().label, theme_palette().error);
  // The danger colour covers the label and the icon; the detail keeps its usual colour.
  EXPECT_EQ(rows[1]->style_record().detail, theme_palette().tertiary);
  // The menu is not shown in this test, so the row is given its size by hand before grab() draws
  // it.
  rows[1]->resize(rows[1]->sizeHint());
  // The danger icon in the leading column is drawn in the error colour.
  const QImage picture = rows[1]->grab().toImage();
  bool red_icon = false;
  // Searches the 16 by 16 square from (12, 8) to (27, 23). The match is exact, so blended pixels
  // at the icon's edges do not count, and a single pixel in the pure colour is enough.
  for (int x = 12; x < 28 && !red_icon; ++x) {
    for (int y = 8; y < 24 && !red_icon; ++y)
      red_icon = picture.pixelColor(x, y) == theme_palette().error;
  }
  EXPECT_TRUE(red_icon);
}

TEST_F(PopupMenuTest, SubmenuLabelsAreCappedTopLevelOnesAreNot) {
  // The cap grows with the given width but not in proportion: 320 gives 96, and five times as much
  // gives 176. The window below is 320 wide, so 96 is also the limit its nested label is measured
  // against.
  EXPECT_EQ(submenu_label_width(320), 96);
  EXPECT_EQ(submenu_label_width(1600), 176);
  const QString long_label(60, QLatin1Char('w'));
  QWidget window;
  window.resize(320, 200);
  std::vector<MenuEntry> children;
  children.push_back(MenuEntry::item(long_label, {}));
  std::vector<MenuEntry> entries;
  entries.push_back(MenuEntry::item(long_label, {}));
  entries.push_back(MenuEntry::submenu(long_label, std::move(children)).icon(IconName::Folder));
  entries.push_back(MenuEntry::submenu(QStringLiteral("Empty"), {}));
  QMenu menu;
  popup_menu_build_items(menu, std::move(entries), std::nullopt, &window);
  const QList<QAction*> actions = menu.actions();
  ASSERT_EQ(actions.size(), 3);
  // The nested row carries the same long label, so a search through all descendants could return
  // that one instead.
  const auto* top = menu.findChild<MenuRow*>(long_label, Qt::FindDirectChildrenOnly);
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->shown_label(), long_label);
  QMenu* submenu = actions[1]->menu();
  ASSERT_NE(submenu, nullptr);
  EXPECT_TRUE(submenu->title().endsWith(QChar(0x2026)));
  const auto* nested = submenu->findChild<MenuRow*>();
  ASSERT_NE(nested, nullptr);
  EXPECT_TRUE(nested->shown_label().endsWith(QChar(0x2026)));
  // Measured in the row's own label font, since a width taken in another font would say nothing
  // about the cap.
  EXPECT_LE(
      QFontMetrics(nested->style_record().label_font).horizontalAdvance(nested->shown_label()), 96);
  // A submenu without children still gets its QMenu, which has no actions.
  ASSERT_NE(actions[2]->menu(), nullptr);
  EXPECT_TRUE(actions[2]->menu()->actions().isEmpty());
}

// A menu is as wide as its longest label: every label is drawn whole, with
// or without a detail beside it (the panel self-test checks the same under
// the desktop's fonts, whose widths end in fractions of a pixel); a label
// wider than the screen is cut, and the menu stays within the screen.
TEST_F(PopupMenuTest, AMenuIsAsWideAsItsLongestLabelWithinTheScreen) {
  const QString labels[] = {QStringLiteral("Paste as plain text"),
                            QStringLiteral("Hide from the group bar"),
                            QStringLiteral("\u7c98\u8d34\u4e3a\u7eaf\u6587\u672c")};
  QWidget window;
  window.resize(320, 200);
  for (const QString& label : labels) {
    for (const bool with_detail : {false, true}) {
      SCOPED_TRACE(label.toStdString() + (with_detail ? " with detail" : ""));
      QMenu menu;
      std::vector<MenuEntry> entries;
      MenuEntry entry = MenuEntry::item(label, {});
      if (with_detail) entry = std::move(entry).detail(QStringLiteral("Ctrl + Enter"));
      entries.push_back(std::move(entry));
      // A shorter second row, so that the label under test is the one that sets the menu's width.
      entries.push_back(MenuEntry::item(QStringLiteral("Pin"), {}));
      popup_menu_build_items(menu, std::move(entries), std::nullopt, &window);
      // popup() returns at once, unlike exec(), so the test can run the event loop itself and then
      // read the label as the laid-out row draws it.
      menu.popup(QPoint(10, 10));
      QCoreApplication::processEvents();
      const auto* row = menu.findChild<MenuRow*>(label);
      ASSERT_NE(row, nullptr);
      EXPECT_EQ(row->drawn_label(), label);
      menu.hide();
    }
  }

  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // One letter for every four pixels of the screen: 480 of them on a screen 1920 wide. The label
  // is too wide as soon as a "w" takes more than four pixels.
  const QString endless(screen.width() / 4, QLatin1Char('w'));
  QMenu menu;
  std::vector<MenuEntry> entries;
  entries.push_back(MenuEntry::item(endless, {}));
  popup_menu_build_items(menu, std::move(entries), std::nullopt, &window);
  menu.popup(QPoint(10, 10));
  QCoreApplication::processEvents();
  const auto* row = menu.findChild<MenuRow*>();
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(row->drawn_label().endsWith(QChar(0x2026)));
  EXPECT_LE(menu.width(), screen.width());
}

// A right click on a plain widget and on a scroll area's viewport (which
// hands its context-menu events to the area) opens the menu where it was.
TEST_F(PopupMenuTest, AContextMenuOpensOnAWidgetAndOnAScrollAreasViewport) {
  QWidget plain;
  QAbstractScrollArea area;
  for (QWidget* window : {&plain, static_cast<QWidget*>(&area)}) {
    window->resize(200, 120);
    window->show();
  }
  for (QWidget* element : {&plain, area.viewport()}) {
    SCOPED_TRACE(element == &plain ? "plain" : "viewport");
    int built = 0;
    attach_context_menu(*element, [&built] {
      ++built;
      return std::vector{MenuEntry::item(QStringLiteral("Copy"), [] {})};
    });
    const QPoint at(30, 20);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, element->mapToGlobal(at));
    // sendEvent delivers the event before it returns, so the builder's count and the open menu can
    // be checked right away.
    QApplication::sendEvent(element, &event);
    EXPECT_EQ(built, 1);
    // The menu is looked for under the element that was clicked, which for the scroll area is the
    // viewport and not the area.
    auto* menu = element->findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->pos(), element->mapToGlobal(at));
    // Closed here so that no popup is still open when the next element gets its event.
    menu->close();
  }
}

}  // namespace
}  // namespace sv::ui
