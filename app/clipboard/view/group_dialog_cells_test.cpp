// The group dialogs' cells: the icon choice's colours by selection and
// hover, the manager row's ids, visibility box, elided name, menu and drop.

#include "app/clipboard/view/group_dialog_cells.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QEnterEvent>
#include <QMimeData>
#include <QTest>

#include "app/clipboard/model/qt_text.h"
#include "testing/widget_test.h"
#include "ui/theme.h"

namespace sv::app::clipboard {
namespace {

// The cells take their colours from the installed theme, so each test installs one before it makes
// a widget and takes it down again afterwards.
class GroupCellsTest : public ::testing::Test {
 protected:
  void SetUp() override { ui::install_theme(false); }
  void TearDown() override { ui::uninstall_theme_for_tests(); }
};

// The last field is is_hidden, so these groups all count as visible; only the id and the name
// differ between the rows tested.
Group named_group(const char* id, std::string name) {
  return {SharedText(id), SharedText(std::move(name)), SharedText("i-lets-icons:folder"), false};
}

TEST_F(GroupCellsTest, TheCurrentIconStaysOnPrimaryWhileOthersLightUpOnHover) {
  QWidget box;
  QString chosen;
  const auto choose = [&](const QString& name) { chosen = name; };
  GroupIconCell* current = group_icon_cell("i-lets-icons:star", "i-lets-icons:star", choose, &box);
  GroupIconCell* other = group_icon_cell("i-lets-icons:folder", "i-lets-icons:star", choose, &box);
  // The box has no layout, so both cells start at its top left corner; the second is moved aside
  // so that it does not cover the first.
  other->move(40, 0);
  box.resize(100, 40);
  box.show();
  const ui::Palette& p = ui::theme_palette();
  EXPECT_EQ(current->objectName(), "group-icon-i-lets-icons:star");
  EXPECT_EQ(current->accessibleName(), tr_key("clipboard:groups.iconNames.star"));
  EXPECT_EQ(current->fill(), p.primary);
  EXPECT_EQ(current->ink(), p.light_solid);
  EXPECT_EQ(other->fill(), p.fill_tertiary);
  EXPECT_EQ(other->ink(), p.secondary);
  // Hover is sent as an event, so the result does not depend on where the real pointer is. Both
  // cells get it, because the selected one has to keep its fill while the other changes.
  for (GroupIconCell* cell : {current, other}) {
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(cell, &enter);
  }
  EXPECT_EQ(current->fill(), p.primary);
  EXPECT_EQ(other->fill(), p.fill_secondary);
  // The picture shows the fill.
  EXPECT_EQ(current->grab().toImage().pixelColor(current->width() / 2, 3), p.primary);
  QTest::mouseClick(other, Qt::LeftButton);
  EXPECT_EQ(chosen, "i-lets-icons:folder");
}

// Each cell draws its own icon from the stored name, not the folder that
// stands in for an unknown one.
TEST_F(GroupCellsTest, EveryIconCellDrawsItsOwnIcon) {
  QWidget box;
  const auto picture = [&](const char* name) {
    // No icon is current and the handler is empty, as only the drawing counts. Without a layout
    // the cell needs its size set by hand, and images are equal only at the same size.
    GroupIconCell* cell = group_icon_cell(name, "", {}, &box);
    cell->resize(cell->sizeHint());
    return cell->grab().toImage();
  };
  const QImage folder = picture("i-lets-icons:folder");
  // This makes the folder the yardstick for the loop below: a name that found no icon of its own
  // would give the same picture and fail there.
  EXPECT_EQ(picture("i-lets-icons:unknown"), folder);
  for (const char* name : {"i-lets-icons:star", "i-lets-icons:bell", "i-lets-icons:setting-line"}) {
    EXPECT_NE(picture(name), folder) << name;
  }
}

TEST_F(GroupCellsTest, AManagerRowShowsItsVisibilityAndPassesItsInputOn) {
  std::vector<std::pair<std::string, bool>> toggles;
  std::vector<std::pair<int, int>> drops;
  GroupRowHandlers handlers{
      .visibility = [&](const std::string& id, bool visible) { toggles.emplace_back(id, visible); },
      .edit = {},
      .remove = {},
      .drop = [&](int from, int to) { drops.emplace_back(from, to); },
  };
  QWidget box;
  GroupManagerRow* shown = group_manager_row(named_group("g1", "Work"), 0, {"g1"}, handlers, &box);
  // Neither group is hidden by its own flag, yet only g1 is in the id set. The second box must
  // start unchecked because the set decides, not the flag.
  GroupManagerRow* hidden = group_manager_row(
      named_group("g2", "A very long group name that cannot fit into the row at all"), 1, {"g1"},
      handlers, &box);
  shown->setGeometry(0, 0, 240, 36);
  hidden->setGeometry(0, 40, 240, 36);
  box.resize(240, 80);
  box.show();
  EXPECT_EQ(shown->objectName(), "manage-group-g1");
  EXPECT_EQ(hidden->objectName(), "manage-group-g2");
  EXPECT_TRUE(shown->visibility().isChecked());
  EXPECT_FALSE(hidden->visibility().isChecked());
  EXPECT_EQ(hidden->visibility().objectName(), "manage-group-visible-g2");
  EXPECT_NE(hidden->findChild<QWidget*>("manage-group-more-button-g2"), nullptr);

  // The long name is cut, and the box and the button stay inside the row.
  EXPECT_TRUE(hidden->shown_name().endsWith(QChar(0x2026))) << hidden->shown_name().toStdString();
  for (const char* id : {"manage-group-visible-g2", "manage-group-more-g2"}) {
    const auto* child = hidden->findChild<QWidget*>(QString::fromLatin1(id));
    ASSERT_NE(child, nullptr);
    // QRect::right() is the left edge plus the width minus one, so the last column inside a row
    // 240 pixels wide is 239.
    EXPECT_LE(child->geometry().right(), hidden->width() - 1) << id;
  }

  QTest::mouseClick(&hidden->visibility(), Qt::LeftButton);
  EXPECT_EQ(toggles, (std::vector<std::pair<std::string, bool>>{{"g2", true}}));

  // A group row dropped on another hands both indexes over.
  QMimeData data;
  // The payload is the dragged row's index as decimal text. Row 1 is dropped on the row with index
  // 0, which gives the pair {1, 0} below.
  data.setData(QString::fromLatin1(kGroupRowMimeType), "1");
  // The drag events are sent directly, since a real QDrag would block in its own event loop. The
  // drop alone must clear the mark, as no leave event follows it.
  QDragEnterEvent enter(QPoint(10, 10), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(shown, &enter);
  EXPECT_TRUE(shown->drop_target());
  QDropEvent drop(QPointF(10, 10), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(shown, &drop);
  EXPECT_FALSE(shown->drop_target());
  EXPECT_EQ(drops, (std::vector<std::pair<int, int>>{{1, 0}}));
}

}  // namespace
}  // namespace sv::app::clipboard
