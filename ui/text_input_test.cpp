/*
 * Puts text inputs and a text area into small windows and checks what a user would see: icon
 * colour, the place of a key hint, widths and masked text. Widgets added to a layout become
 * children of the window on the stack and go with it, while the search input made without a parent
 * is deleted by hand. Where a width is checked, the layout has zero margins, so the parent's full
 * width is there to share.
 */
#include "ui/text_input.h"

#include <QHBoxLayout>
#include <QTest>

#include "ui/controls_test_support.h"
#include "ui/icon.h"
#include "ui/key_hint.h"
#include "ui/tag.h"
#include "ui/text_area.h"

namespace sv::ui {
namespace {

using TextInputTest = ControlTest;

TEST_F(TextInputTest, SearchIconFollowsTheFocus) {
  QWidget window;
  auto* row = new QHBoxLayout(&window);
  TextInput* search = TextInput::search(QStringLiteral("clipboard-search"));
  auto* other = new TextInput(QStringLiteral("other"));
  row->addWidget(search);
  row->addWidget(other);
  window.show();
  window.activateWindow();
  // Focus takes effect only in an active window; without this wait the colours could be read
  // before any focus change.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  ASSERT_NE(search->search_icon(), nullptr);
  EXPECT_TRUE(search->isClearButtonEnabled());
  search->setFocus();
  EXPECT_EQ(search->style_record().search_icon_color, theme_palette().primary);
  EXPECT_EQ(search->search_icon()->style_record().color, theme_palette().primary);
  other->setFocus();
  EXPECT_EQ(search->search_icon()->style_record().color, theme_palette().quaternary);
}

TEST_F(TextInputTest, KeyHintTakesTheIconsPlace) {
  TextInput* search = TextInput::search(QStringLiteral("s"));
  search->set_small(true);
  search->resize(300, search->sizeHint().height());
  const QRect icon = search->search_icon()->geometry();
  search->set_key_hint(QStringLiteral("f"));
  ASSERT_NE(search->key_hint(), nullptr);
  // Only the centres are compared, so the hint may differ from the icon in size.
  EXPECT_EQ(search->key_hint()->geometry().center(), icon.center());
  EXPECT_TRUE(search->search_icon()->isHidden());
  EXPECT_EQ(search->search_icon()->geometry(), icon) << "the icon keeps its room";
  delete search;

  TextInput plain(QStringLiteral("p"));
  plain.set_key_hint(QStringLiteral("f"));
  plain.set_leading({new Tag(QStringLiteral("Text"))});
  EXPECT_EQ(plain.key_hint(), nullptr);
  EXPECT_TRUE(plain.findChildren<Tag*>().isEmpty());
}

TEST_F(TextInputTest, WidthInRemsNeverExceedsTheParent) {
  QWidget parent;
  auto* row = new QHBoxLayout(&parent);
  row->setContentsMargins(0, 0, 0, 0);
  auto* input = new TextInput(QStringLiteral("i"));
  // The 192 pixels expected for 12 rems make 16 pixels a rem; a parent of 500 leaves 308 to the
  // stretch, one of 150 squeezes the input.
  input->set_width_rems(12);
  row->addWidget(input);
  row->addStretch();
  parent.resize(500, 40);
  parent.show();
  EXPECT_EQ(input->width(), 192);
  parent.resize(150, 40);
  QCoreApplication::processEvents();
  EXPECT_EQ(input->width(), 150);
}

TEST_F(TextInputTest, MaskedTextShowsNoCharactersAndKeepsTheText) {
  TextInput input(QStringLiteral("backup-password"));
  input.set_masked(true);
  input.setText(QStringLiteral("secret"));
  EXPECT_TRUE(input.masked());
  EXPECT_EQ(input.text(), QStringLiteral("secret"));
  // Only inequality is checked, so the test does not depend on the mask character.
  EXPECT_NE(input.displayText(), QStringLiteral("secret"));
  input.set_masked(false);
  EXPECT_EQ(input.displayText(), QStringLiteral("secret"));
}

TEST_F(TextInputTest, TextAreaIsAsWideAsItsParent) {
  QWidget parent;
  auto* row = new QHBoxLayout(&parent);
  row->setContentsMargins(0, 0, 0, 0);
  auto* area = new TextArea(QStringLiteral("feedback"));
  row->addWidget(area);
  parent.resize(600, 200);
  parent.show();
  EXPECT_EQ(area->width(), 600);
}

}  // namespace
}  // namespace sv::ui
