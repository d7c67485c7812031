#include "ui/select.h"

#include <QApplication>
#include <QCursor>
#include <QHBoxLayout>
#include <QSignalSpy>

#include "testing/widget_test.h"
#include "ui/controls_test_support.h"

namespace sv::ui {
namespace {

std::vector<SelectOption> options(std::initializer_list<const char*> values) {
  std::vector<SelectOption> list;
  for (const char* value : values) {
    list.push_back({QString::fromLatin1(value), QStringLiteral("label ") + value});
  }
  return list;
}

TEST(SelectOptionPosition, FirstMatchByValueOnly) {
  const auto list = options({"a", "b", "b"});
  EXPECT_EQ(select_option_position(list, QStringLiteral("b")), 1);
  EXPECT_EQ(select_option_position(list, QStringLiteral("c")), std::nullopt);
  EXPECT_EQ(select_option_position(list, QStringLiteral("label a")), std::nullopt);
  EXPECT_EQ(select_option_position(list, std::nullopt), std::nullopt);
}

using SelectTest = ControlTest;

// Two selects used one after the other: once a popup has closed with the
// pointer elsewhere, only the focused one carries the accent outline.
TEST_F(SelectTest, AClosedPopupLeavesNoHoverOutlineBehind) {
  QWidget window;
  auto* row = new QHBoxLayout(&window);
  auto* first = new Select(QStringLiteral("first"), options({"a", "b"}), QStringLiteral("a"));
  auto* second = new Select(QStringLiteral("second"), options({"a", "b"}), QStringLiteral("a"));
  row->addWidget(first);
  row->addWidget(second);
  window.show();
  QApplication::setActiveWindow(&window);
  const QColor outline = theme_palette().primary;
  const QColor hover = theme_palette().primary_hover;
  for (Select* used : {first, second}) {
    // The pointer pressed the field, so it is under the mouse; then its
    // popup takes the pointer, which moves on to the other field.
    used->setAttribute(Qt::WA_UnderMouse, true);
    used->setFocus();
    used->showPopup();
    Select* other = used == first ? second : first;
    QCursor::setPos(other->mapToGlobal(other->rect().center()) + QPoint(0, 200));
    used->hidePopup();
    EXPECT_FALSE(used->underMouse()) << used->objectName().toStdString();
  }
  // The first one, used before, is drawn neither focused nor hovered.
  EXPECT_FALSE(first->hasFocus());
  EXPECT_NE(first->style_record().border, outline);
  EXPECT_NE(first->style_record().border, hover);
}

TEST_F(SelectTest, KeepsItsValueAcrossNewOptions) {
  Select select(QStringLiteral("unit"), options({"hours", "days"}), QStringLiteral("days"));
  QSignalSpy activated(&select, &Select::value_activated);
  select.set_options(options({"minutes", "weeks", "days"}));
  EXPECT_EQ(select.selected_value(), QStringLiteral("days"));
  EXPECT_EQ(select.currentIndex(), 2);
  select.set_options(options({"minutes"}));
  EXPECT_EQ(select.selected_value(), std::nullopt);
  select.set_value(QStringLiteral("minutes"));
  EXPECT_EQ(select.selected_value(), QStringLiteral("minutes"));
  select.set_value(QStringLiteral("label minutes"));
  EXPECT_EQ(select.selected_value(), std::nullopt);
  EXPECT_EQ(activated.count(), 0) << "values set by the program are not the user's";

  Q_EMIT select.activated(0);
  ASSERT_EQ(activated.count(), 1);
  EXPECT_EQ(activated.at(0).at(0).toString(), QStringLiteral("minutes"));
}

TEST_F(SelectTest, NothingSelectedShowsThePlaceholderAndWidthFitsTheParent) {
  Select select(QStringLiteral("sort"), options({"a"}), QStringLiteral("zzz"));
  EXPECT_EQ(select.currentIndex(), -1);
  select.set_placeholder(QStringLiteral("Pick one"));
  EXPECT_EQ(select.placeholderText(), QStringLiteral("Pick one"));
  select.set_accessible_label(QStringLiteral("Sort"));
  EXPECT_EQ(accessible_name(select), QStringLiteral("Sort"));

  QWidget parent;
  auto* row = new QHBoxLayout(&parent);
  row->setContentsMargins(0, 0, 0, 0);
  auto* narrow = new Select(QStringLiteral("n"), options({"a"}), QStringLiteral("a"));
  narrow->set_width_rems(12);
  row->addWidget(narrow);
  parent.resize(400, 40);
  parent.show();
  EXPECT_EQ(narrow->width(), 192);
  // A platform with real windows (Windows) reports a window's geometry
  // later, the shown one's too, which undoes the resize until the last
  // report has come.
  parent.resize(120, 40);
  EXPECT_TRUE(sv::testing::process_events_until([&] { return narrow->width() == 120; }))
      << narrow->width();
}

}  // namespace
}  // namespace sv::ui
