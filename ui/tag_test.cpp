/*
 * Checks the sizes, texts and colours of the small label widgets: shortcuts with their key caps
 * and separators, key hints, and tags. Expected sizes are whole pixels. The tag test alone
 * installs a theme, and it removes it again at its end.
 */
#include "ui/tag.h"

#include <gtest/gtest.h>

#include <QApplication>

#include "ui/kbd.h"
#include "ui/key_hint.h"
#include "ui/theme.h"

namespace sv::ui {
namespace {

// Direct children in the order they were added, caps and separators mixed, so an index is a place
// in the shortcut.
QList<QWidget*> entries(const Shortcut& shortcut) {
  return shortcut.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
}

TEST(ShortcutChips, KeyCapsFourPixelsApart) {
  Shortcut shortcut({QStringLiteral("Ctrl"), QStringLiteral("Shift"), QStringLiteral("V")});
  shortcut.adjustSize();
  const auto caps = shortcut.findChildren<Kbd*>();
  ASSERT_EQ(caps.size(), 3);
  for (int i = 1; i < caps.size(); ++i) {
    // QRect::right() is the last pixel inside, hence the extra 1: a cap at 0 that is 24 wide has
    // its right at 23, and with the next one at 28 the gap is 28 - 23 - 1 = 4.
    EXPECT_EQ(caps[i]->geometry().left() - caps[i - 1]->geometry().right() - 1, 4);
  }
  EXPECT_TRUE(shortcut.findChildren<ShortcutSeparator*>().isEmpty());
}

TEST(ShortcutChips, OnlyALoneSlashSeparates) {
  struct Case {
    QStringList keys;
    int caps;
    int separators;
  };
  // The whole string must equal "/": a doubled slash or one with a leading space stays a key cap,
  // and no keys at all give no children of either type.
  const Case cases[] = {
      {{"Ctrl", "C", "/", "Ctrl", "Insert"}, 4, 1},
      {{"//"}, 1, 0},
      {{" /"}, 1, 0},
      {{"Ctrl", "1-0"}, 2, 0},
      {{}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys.join(QLatin1Char(',')).toStdString());
    Shortcut shortcut(c.keys);
    EXPECT_EQ(shortcut.findChildren<Kbd*>().size(), c.caps);
    EXPECT_EQ(shortcut.findChildren<ShortcutSeparator*>().size(), c.separators);
  }
  Shortcut alternatives({"Ctrl", "C", "/", "Ctrl", "Insert"});
  ASSERT_EQ(entries(alternatives).size(), 5);
  EXPECT_NE(qobject_cast<ShortcutSeparator*>(entries(alternatives)[2]), nullptr);
  EXPECT_EQ(shortcut_style().separator_color, theme_palette().tertiary);
}

TEST(KeyCaps, MinimumWidthAndHeight) {
  const Kbd digit(QStringLiteral("1"));
  EXPECT_EQ(digit.sizeHint(), QSize(24, 24));
  const Kbd empty(QString{});
  EXPECT_EQ(empty.sizeHint(), QSize(24, 24));
  const Kbd word(QStringLiteral("Backspace"));
  EXPECT_GT(word.sizeHint().width(), 24);
  EXPECT_EQ(word.sizeHint().height(), 24);
}

TEST(KeyHints, UpperCaseInAFixedSquare) {
  struct Case {
    QString key;
    QString shown;
  };
  // "ß" grows to two letters in upper case, and neither a long text nor an empty one changes the
  // square.
  const Case cases[] = {{QStringLiteral("q"), QStringLiteral("Q")},
                        {QString::fromUtf8("ß"), QStringLiteral("SS")},
                        {QStringLiteral("Escape"), QStringLiteral("ESCAPE")},
                        {QString{}, QString{}}};
  for (const Case& c : cases) {
    const KeyHint hint(c.key);
    EXPECT_EQ(hint.shown_text(), c.shown);
    EXPECT_EQ(hint.sizeHint(), QSize(16, 16));
  }
}

TEST(TagWidget, KindColoursFollowTheThemeMode) {
  install_theme(false);
  Tag tag(QStringLiteral("OK"), TagKind::Success);
  tag.resize(tag.sizeHint());
  // 1.25 rem of line height is 20 px at 16 px to the rem, and the two 1 px borders make it 22.
  EXPECT_EQ(tag.sizeHint().height(), 22);
  const QPoint inside(tag.width() / 2, 2);
  // Row 1 lies just under the border in row 0 and above the centred text, so it shows the fill
  // alone; the middle column stays clear of the round corners.
  const auto fill_at = [&] { return tag.grab().toImage().pixelColor(inside.x(), 1); };
  EXPECT_EQ(fill_at(), theme_palette_for_mode(false).success_bg);
  EXPECT_EQ(tag.grab().toImage().pixelColor(tag.width() / 2, 0).rgb(),
            theme_palette_for_mode(false).success_border.rgb());
  // The same tag is grabbed again, which shows that painting reads the current theme.
  theme_set_mode(ThemeMode::Dark);
  // Dark fills are translucent: the grab shows them over the widget's
  // transparent background.
  EXPECT_NE(fill_at(), theme_palette_for_mode(false).success_bg);
  uninstall_theme_for_tests();
}

}  // namespace
}  // namespace sv::ui
