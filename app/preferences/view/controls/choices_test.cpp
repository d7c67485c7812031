// The choice controls: the segmented choice and its pills, the choice card,
// the picture cards with their pictures drawn from the palette, the flag
// checkbox, and the detail body of confirmations.

#include "app/preferences/view/controls/choices.h"

#include <QLabel>
#include <QTest>
#include <cmath>

#include "app/preferences/view/controls/dialog_bodies.h"
#include "testing/widget_test.h"
#include "ui/theme.h"

namespace sv::app::preferences::view {
namespace {

std::vector<ChoiceOption> options() {
  return {{QStringLiteral("a"), QStringLiteral("Alpha")},
          {QStringLiteral("b"), QStringLiteral("Beta")}};
}

// The callback only records values and never moves the selection, so the list shows exactly which
// clicks got through and in what order.
TEST(ChoiceGroup, SelectsByValueAndIgnoresClicksWhileDisabled) {
  QStringList chosen;
  // The starting value matches neither option, so both pills must begin unselected.
  ChoiceGroup* group = choice_group("test.choice", options(), QStringLiteral("none of them"), false,
                                    [&](const QString& value) { chosen << value; });
  std::unique_ptr<ChoiceGroup> owner(group);
  owner->show();
  EXPECT_EQ(group->objectName(), QStringLiteral("test.choice-choices"));
  ASSERT_EQ(group->pills().size(), 2U);
  for (const ChoicePill* pill : group->pills()) EXPECT_FALSE(pill->selected());
  EXPECT_EQ(group->pills()[1]->objectName(), QStringLiteral("test.choice-b"));

  group->set_selected(QStringLiteral("b"));
  EXPECT_TRUE(group->pills()[1]->selected());
  QTest::mouseClick(group->pills()[1], Qt::LeftButton);  // the selected one too
  QTest::mouseClick(group->pills()[0], Qt::LeftButton);
  EXPECT_EQ(chosen, (QStringList{QStringLiteral("b"), QStringLiteral("a")}));

  group->set_disabled(true);
  // The list already holds "b" and "a", so a size still at 2 shows that this click added nothing.
  QTest::mouseClick(group->pills()[0], Qt::LeftButton);
  EXPECT_EQ(chosen.size(), 2);
  // The dimming is a graphics effect that exists only while the group is disabled; enabling it
  // again has to remove the effect, not just raise the opacity.
  EXPECT_NE(group->graphicsEffect(), nullptr);
  group->set_disabled(false);
  EXPECT_EQ(group->graphicsEffect(), nullptr);
}

TEST(ChoiceCard, HighlightsWhenSelected) {
  std::unique_ptr<ChoiceCard> card(
      choice_card(QStringLiteral("export-mode-plain"), QStringLiteral("Plain"), true));
  card->resize(card->sizeHint());
  EXPECT_TRUE(card->selected());
  const QImage selected = card->grab().toImage();
  // Three pixels below the top edge at mid-width the test expects the plain fill, clear of border
  // and label.
  EXPECT_EQ(selected.pixelColor(card->width() / 2, 3), ui::theme_palette().primary_bg);
  card->set_selected(false);
  EXPECT_EQ(card->grab().toImage().pixelColor(card->width() / 2, 3),
            ui::theme_palette().bg_container);
}

// The colour at fractions of a card's preview box.
QColor preview_at(VisualOptionCard& card, qreal x, qreal y) {
  // The fractions scale the box's size and are counted from the image's origin, so the helper
  // relies on the preview box starting at the card's top-left corner. Fractions must stay below 1.
  const QRectF box = card.preview_rect();
  return card.grab().toImage().pixelColor(static_cast<int>(box.width() * x),
                                          static_cast<int>(box.height() * y));
}

class PictureCards : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::install_theme(false);
    // Dark is the current theme in these tests, so a light picture can only come from the
    // picture's own palette. The mode is global, which is why TearDown sets it back to Light.
    ui::theme_set_mode(ui::ThemeMode::Dark);
  }
  void TearDown() override { ui::theme_set_mode(ui::ThemeMode::Light); }
  std::unique_ptr<VisualOptionCard> card(VisualChoiceKind kind, const char* value,
                                         const char* current) {
    // The setting id is the same for every kind, the value doubles as the label, and the callback
    // is empty because these tests never click a card.
    std::unique_ptr<VisualOptionCard> made(visual_option_card(
        "appearance.theme", kind, {QString::fromLatin1(value), QString::fromLatin1(value)},
        QString::fromLatin1(current), {}));
    // No layout sizes the card here, so it gets a fixed width and its own preferred height before
    // it is grabbed.
    made->resize(224, made->sizeHint().height());
    return made;
  }
};

TEST_F(PictureCards, ThemePicturesKeepTheirOwnPaletteAndTheAutoCardSplits) {
  const ui::Palette& light = ui::theme_palette_for_mode(false);
  const ui::Palette& dark = ui::theme_palette_for_mode(true);
  // In the dark theme, the light card is light.
  auto light_card = card(VisualChoiceKind::Theme, "light", "dark");
  // The panel card spans 10 % to 90 % across and 22 % to 78 % down, so x 0.05 hits the backdrop
  // and (0.5, 0.7) the panel.
  EXPECT_EQ(preview_at(*light_card, 0.05, 0.5), light.bg_layout);
  EXPECT_EQ(preview_at(*light_card, 0.5, 0.7), light.bg_container);
  auto automatic = card(VisualChoiceKind::Theme, "auto", "dark");
  EXPECT_EQ(preview_at(*automatic, 0.05, 0.5), light.bg_layout);
  // Each half draws a picture as wide as the whole box, so 0.3 falls on the light panel and 0.7 on
  // the dark one. At 0.95 the dark picture is past the panel's 90 % edge; a wrongly drawn left
  // half would show its position 0.45 there, which is panel.
  EXPECT_EQ(preview_at(*automatic, 0.3, 0.7), light.bg_container);
  EXPECT_EQ(preview_at(*automatic, 0.7, 0.7), dark.bg_container);
  // The right half is the dark picture's right half: its backdrop at 95 %,
  // where its left half would show the panel card.
  EXPECT_EQ(preview_at(*automatic, 0.95, 0.5), dark.bg_layout);
}

TEST_F(PictureCards, OnlyTheCurrentValueCarriesTheAccent) {
  const QColor accent = ui::theme_palette().primary;
  // "sepia" matches none of the three values, so that round must count no accent border, while
  // "dark" must count exactly one.
  for (const char* current : {"dark", "sepia"}) {
    int accented = 0;
    for (const char* value : {"auto", "light", "dark"}) {
      auto made = card(VisualChoiceKind::Theme, value, current);
      // The border's top edge, in the middle of the card.
      const bool accent_border = preview_at(*made, 0.5, 0.0) == accent;
      EXPECT_EQ(accent_border, made->selected()) << value;
      accented += accent_border ? 1 : 0;
    }
    // The view compares the characters; comparing two char pointers directly would compare
    // addresses.
    EXPECT_EQ(accented, QByteArrayView(current) == "dark" ? 1 : 0) << current;
  }
}

// Whether a pixel is the accent laid over the background at more than half
// its strength: a small icon is drawn with smoothed edges, so at some sizes
// no pixel holds the accent itself.
bool mostly_accent(const QColor& pixel, const QColor& background, const QColor& accent) {
  // Treats colours as points: `toward` leads from the background to the accent, `moved` from the
  // background to the pixel. The two colours must differ, or `length` is zero and the division
  // below fails.
  const double toward[3] = {accent.redF() - background.redF(),
                            accent.greenF() - background.greenF(),
                            accent.blueF() - background.blueF()};
  const double moved[3] = {pixel.redF() - background.redF(), pixel.greenF() - background.greenF(),
                           pixel.blueF() - background.blueF()};
  const double length = toward[0] * toward[0] + toward[1] * toward[1] + toward[2] * toward[2];
  // Projects the pixel onto that line: 0 is the background, 1 the full accent. With a black
  // background and a pure blue accent, a pixel of blue 0.6 gives a share of 0.6 and no deviation,
  // so it counts. A grey of 0.6 in each channel also gives 0.6, but lies about 0.85 off the line
  // and is rejected.
  const double share =
      (moved[0] * toward[0] + moved[1] * toward[1] + moved[2] * toward[2]) / length;
  double off = 0;
  for (int i = 0; i < 3; ++i) off += std::pow(moved[i] - share * toward[i], 2);
  return share > 0.5 && std::sqrt(off) < 0.1;
}

TEST_F(PictureCards, OnlyTheRememberedPositionShowsAPin) {
  const QColor accent = ui::theme_palette().primary;
  const auto accent_pixels = [&](const char* value) {
    // The current value "none" matches no card, so neither the accent border nor the check badge
    // can add accent pixels to the count.
    auto made = card(VisualChoiceKind::Position, value, "none");
    const QImage image = made->grab().toImage();
    // The inset of 3 px skips the 2 px border. The background is then sampled at the left edge,
    // halfway down, which must be a spot the picture leaves bare.
    const QRectF box = made->preview_rect().adjusted(3, 3, -3, -3);
    const QColor background =
        image.pixelColor(static_cast<int>(box.left()), static_cast<int>(box.center().y()));
    int count = 0;
    for (int y = static_cast<int>(box.top()); y < box.bottom(); ++y) {
      for (int x = static_cast<int>(box.left()); x < box.right(); ++x) {
        count += mostly_accent(image.pixelColor(x, y), background, accent) ? 1 : 0;
      }
    }
    return count;
  };
  EXPECT_GT(accent_pixels("remember"), 0);
  EXPECT_EQ(accent_pixels("center"), 0);
  EXPECT_EQ(accent_pixels("followCursor"), 0);
}

TEST(FlagCheckbox, StoresItsStateInTheSharedFlag) {
  auto flag = std::make_shared<bool>(false);
  std::unique_ptr<ui::Checkbox> box(flag_checkbox(QStringLiteral("clear-history-favorites"),
                                                  "commands:clearConfirm.deleteFavorites", flag));
  // A simulated click lands on the widget's centre by default, so the box needs a real size first.
  box->resize(box->sizeHint());
  EXPECT_FALSE(box->isChecked());
  QTest::mouseClick(box.get(), Qt::LeftButton);
  EXPECT_TRUE(*flag);
  EXPECT_TRUE(box->isChecked());
  // The second click shows that the flag follows the state both ways and is not merely set once.
  QTest::mouseClick(box.get(), Qt::LeftButton);
  EXPECT_FALSE(*flag);
}

TEST(MessageDetailBody, ShowsOutsideTextAsPlainText) {
  const QString detail = QStringLiteral("<b>failed</b> <img src=x>");
  const auto body = message_detail_body(detail);
  const auto* label = qobject_cast<const QLabel*>(body.get());
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->objectName(), QStringLiteral("message-detail"));
  // QLabel returns its text unchanged even when it renders it as rich text, so the format is what
  // proves the markup stays literal.
  EXPECT_EQ(label->textFormat(), Qt::PlainText);
  EXPECT_EQ(label->text(), detail);
}

}  // namespace
}  // namespace sv::app::preferences::view
