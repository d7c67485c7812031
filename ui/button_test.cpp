/*
 * Checks the button from outside, by its size hints, the pixels it paints and the clicks it
 * reports. The widgets sit in no layout, so a test that paints or clicks first resizes the button
 * to its size hint. Expected sizes are whole pixels at a rem of 16 px, and expected colours come
 * from the current theme's palette, so a changed palette does not break them.
 */
#include "ui/button.h"

#include <QTest>
#include <cstdlib>
#include <optional>

#include "ui/controls_test_support.h"

namespace sv::ui {
namespace {

using ButtonTest = ControlTest;

// Covers the style records first, then the height of Chinese labels, the XSmall padding by
// variant, and last the painted fills and borders.
TEST_F(ButtonTest, SizesMeasureAndVariantsPaint) {
  struct SizeCase {
    ButtonSize size;
    int height;
    int padding_x;
    int radius;
    int font_px;
  };
  // Pixels from rem values: the padding of Small is 0.4375 * 16 = 7 and the radius of Medium
  // 0.3125 * 16 = 5. XSmall expects 8, not 4, because the Default variant is framed.
  const SizeCase sizes[] = {{ButtonSize::XSmall, 16, 8, 4, 12},
                            {ButtonSize::Small, 24, 7, 4, 14},
                            {ButtonSize::Medium, 32, 15, 5, 14}};
  for (const SizeCase& c : sizes) {
    SCOPED_TRACE(static_cast<int>(c.size));
    const ButtonStyle style = button_style(ButtonVariant::Default, c.size, true, false);
    EXPECT_EQ(style.height, c.height);
    EXPECT_EQ(style.padding_x, c.padding_x);
    EXPECT_EQ(style.radius, c.radius);
    EXPECT_EQ(style.font.pixelSize(), c.font_px);
    Button button(QStringLiteral("b"), QStringLiteral("OK"));
    button.set_size(c.size);
    EXPECT_EQ(button.sizeHint().height(), c.height);
    // Only a lower bound, since the label's own width depends on the font.
    EXPECT_GE(button.sizeHint().width(), 2 * c.padding_x);
  }

  // A framed pill of Chinese characters, which fill their whole em square,
  // grows so that they keep the room a Latin label has around its
  // capitals; the Latin pill and a ghost button keep one rem.
  const auto rows_of_ink = [](Button& button) {
    // The rows inside the frame that hold the label's ink (the text's
    // colour, away from the rounded sides), as the first and last.
    const QImage image = button.grab().toImage();
    // An active DangerOutline button draws border and text in this same colour, so the scan below
    // must stay off the frame to count the label alone.
    const QColor text = theme_palette().error;
    std::optional<int> first;
    // For example, in a pill 16 rows high with ink from row 5 to row 11, rows 1 to 4 are clear
    // above, 5 - 1 = 4, and rows 12 to 14 under it, 16 - 2 - 11 = 3.
    int last = -1;
    for (int y = 1; y + 1 < image.height(); ++y) {
      for (int x = 6; x + 6 < image.width(); ++x) {
        const QColor seen = image.pixelColor(x, y);
        // The three channel differences are summed and compared with a loose limit, so that the
        // softened edge pixels of a glyph count as ink too.
        if (std::abs(seen.red() - text.red()) + std::abs(seen.green() - text.green()) +
                std::abs(seen.blue() - text.blue()) <
            200) {
          if (!first) first = y;
          last = y;
          break;
        }
      }
    }
    // Rows clear of ink between the frame's line and the label, above and
    // under it.
    return std::pair{first.value_or(0) - 1, image.height() - 2 - last};
  };
  Button latin(QStringLiteral("latin"), QStringLiteral("Delete"));
  Button chinese(QStringLiteral("chinese"), QStringLiteral("删除"));
  for (Button* pill : {&latin, &chinese}) {
    pill->set_size(ButtonSize::XSmall);
    pill->set_variant(ButtonVariant::DangerOutline);
    pill->resize(pill->sizeHint());
  }
  // Both pills share size and variant, so the script of the label alone makes the difference.
  EXPECT_EQ(latin.height(), 16);
  EXPECT_GT(chinese.height(), 16);
  const auto [latin_above, latin_under] = rows_of_ink(latin);
  const auto [chinese_above, chinese_under] = rows_of_ink(chinese);
  EXPECT_GE(latin_under, 2);
  EXPECT_GE(chinese_above, latin_under);
  EXPECT_GE(chinese_under, latin_under);
  // One pixel of difference is allowed, as an odd number of spare rows cannot be split evenly.
  EXPECT_LE(std::abs(chinese_above - chinese_under), 1);
  // Each of the two changes lifts one condition for growing: first the frame, then the XSmall
  // size.
  chinese.set_variant(ButtonVariant::Ghost);
  EXPECT_EQ(chinese.sizeHint().height(), 16);
  chinese.set_variant(ButtonVariant::DangerOutline);
  chinese.set_size(ButtonSize::Small);
  EXPECT_EQ(chinese.sizeHint().height(), 24);

  // At the smallest size only a framed label gets the wider room; ghost and
  // link buttons read as text.
  for (const auto& [variant, padding] :
       {std::pair{ButtonVariant::DangerOutline, 8}, std::pair{ButtonVariant::Primary, 8},
        std::pair{ButtonVariant::Ghost, 4}, std::pair{ButtonVariant::Link, 4}}) {
    EXPECT_EQ(button_style(variant, ButtonSize::XSmall, true, false).padding_x, padding)
        << static_cast<int>(variant);
  }

  const Palette& p = theme_palette();
  struct VariantCase {
    ButtonVariant variant;
    QColor fill;  // at the centre-left, inside the border, away from the text
  };
  const VariantCase variants[] = {{ButtonVariant::Default, p.bg_container},
                                  {ButtonVariant::Primary, p.primary},
                                  {ButtonVariant::Danger, p.error},
                                  {ButtonVariant::DangerOutline, p.bg_container}};
  for (const VariantCase& c : variants) {
    SCOPED_TRACE(static_cast<int>(c.variant));
    Button button(QStringLiteral("b"), QStringLiteral("Go"));
    button.set_variant(c.variant);
    button.resize(button.sizeHint());
    // A Medium button is 32 px high, so row 16 is its middle; column 4 lies past the 1 px border
    // and before the label, which starts after 15 px of padding.
    EXPECT_EQ(pixel(button, {4, 16}), c.fill);
  }
  Button outline(QStringLiteral("b"), QStringLiteral("Delete"));
  outline.set_variant(ButtonVariant::DangerOutline);
  outline.resize(outline.sizeHint());
  EXPECT_EQ(pixel(outline, {outline.width() / 2, 0}), p.error);  // the border
  // Disabling repaints with the inactive colours, so the same border pixel now shows the grey.
  outline.set_disabled(true);
  EXPECT_EQ(pixel(outline, {outline.width() / 2, 0}), p.border);
  EXPECT_EQ(outline.cursor().shape(), Qt::ArrowCursor);
  EXPECT_EQ(outline.style_record().normal.text, p.quaternary);
}

TEST_F(ButtonTest, InactiveButtonsNeverCallBack) {
  for (const bool loading : {false, true}) {
    SCOPED_TRACE(loading ? "loading" : "disabled");
    for (const ButtonVariant variant : {ButtonVariant::Primary, ButtonVariant::DangerOutline}) {
      Button button(QStringLiteral("b"), QStringLiteral("Save"));
      button.set_variant(variant);
      int calls = 0;
      button.set_on_click([&] { ++calls; });
      button.resize(button.sizeHint());
      QTest::mouseClick(&button, Qt::LeftButton);
      // The first click proves that the callback is connected; without it, the unchanged count
      // below would prove nothing.
      EXPECT_EQ(calls, 1);
      if (loading) {
        button.set_loading(true);
      } else {
        button.set_disabled(true);
      }
      QTest::mouseClick(&button, Qt::LeftButton);
      // The keyboard is a second way to click, as Space presses a push button, so it is tried as
      // well as the mouse.
      button.setFocus();
      QTest::keyClick(&button, Qt::Key_Space);
      EXPECT_EQ(calls, 1);
      EXPECT_FALSE(button.active());
    }
  }
}

TEST_F(ButtonTest, IconOnlyIsSquareAndNamedByItsLabel) {
  Button button(QStringLiteral("zoom"), QStringLiteral("Zoom in"));
  button.set_variant(ButtonVariant::Ghost);
  button.set_icon(IconName::ZoomIn);
  button.set_icon_only(true);
  // The square has the Medium height of 2 rem as its side, however long the label is.
  EXPECT_EQ(button.sizeHint(), QSize(32, 32));
  EXPECT_EQ(accessible_name(button), QStringLiteral("Zoom in"));
  EXPECT_EQ(accessible_role(button), QAccessible::Button);
  button.set_accessible_label(QStringLiteral("Zoom"));
  EXPECT_EQ(accessible_name(button), QStringLiteral("Zoom"));

  // With no label the name stays empty; the id does not stand in for it.
  Button unnamed(QStringLiteral("x"));
  unnamed.set_variant(ButtonVariant::DangerOutline);
  EXPECT_EQ(accessible_name(unnamed), QString());
}

TEST_F(ButtonTest, LoadingShowsTheIndicatorUnlessItHasAnIcon) {
  Button button(QStringLiteral("b"), QStringLiteral("Sync"));
  EXPECT_EQ(button.shown_icon(), std::nullopt);
  button.set_loading(true);
  EXPECT_EQ(button.shown_icon(), IconName::RotateCw);
  // The button is still loading here, so this shows that its own icon takes precedence over the
  // indicator.
  button.set_icon(IconName::Download);
  EXPECT_EQ(button.shown_icon(), IconName::Download);
}

}  // namespace
}  // namespace sv::ui
