/*
 * Opens dialogs on a fixture window, drives them with simulated clicks and keys, and reads the
 * outcome through an AnswerProbe. A result has two levels: whether anything arrived, and then an
 * optional bool that is empty when the channel closed without an answer. The helpers act on the
 * topmost layer, so in tests with several dialogs the same button name reaches a different dialog
 * once the upper one closes.
 */
#include "ui/dialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "ui/component_strings.h"
#include "ui/modal_layer.h"
#include "ui/overlay_test_support.h"

namespace sv::ui {
namespace {

DialogRequest message_dialog(const char* title = "Remove the device?") {
  DialogRequest request;
  request.title = QString::fromUtf8(title);
  request.body = QStringLiteral("It will have to pair again.");
  return request;
}

// Searches the topmost layer and returns null when no dialog is open or when that dialog lacks the
// button.
QPushButton* button(const QWidget* window, const char* name) {
  const QList<ModalLayer*> layers = open_modal_layers(window);
  if (layers.isEmpty()) return nullptr;
  return layers.back()->findChild<QPushButton*>(QString::fromLatin1(name));
}

// Needs an open dialog, since back() on an empty list is undefined.
void press_key(const QWidget* window, Qt::Key key) {
  QTest::keyClick(open_modal_layers(window).back(), key);
}

TEST(DialogFrame, AnswersByButtonAndKey) {
  enum class Act { Ok, Cancel, Escape };
  struct Case {
    Act act;
    bool answer;
  };
  for (const Case c : {Case{Act::Ok, true}, Case{Act::Cancel, false}, Case{Act::Escape, false}}) {
    SCOPED_TRACE(static_cast<int>(c.act));
    // A fresh window for each case, so no layer or answer carries over.
    OverlayFixture f;
    AnswerProbe probe(open_dialog(f.window.get(), message_dialog()));
    ASSERT_TRUE(dialog_is_open(f.window.get()));
    if (c.act == Act::Ok) QTest::mouseClick(button(f.window.get(), "sv-dialog-ok"), Qt::LeftButton);
    if (c.act == Act::Cancel) {
      QTest::mouseClick(button(f.window.get(), "sv-dialog-cancel"), Qt::LeftButton);
    }
    if (c.act == Act::Escape) press_key(f.window.get(), Qt::Key_Escape);
    ASSERT_TRUE(probe.arrived());
    EXPECT_EQ(*probe.result, std::optional<bool>(c.answer));
    EXPECT_FALSE(dialog_is_open(f.window.get()));
  }
}

TEST(DialogFrame, EnterAndTheBackdropDoNothing) {
  OverlayFixture f;
  AnswerProbe probe(open_dialog(f.window.get(), message_dialog()));
  press_key(f.window.get(), Qt::Key_Return);
  press_key(f.window.get(), Qt::Key_Enter);
  // Aimed at the layer itself, outside the box, so this is a backdrop click.
  QTest::mouseClick(open_modal_layers(f.window.get()).back(), Qt::LeftButton, {}, QPoint(5, 590));
  EXPECT_TRUE(probe.still_pending());
  EXPECT_TRUE(dialog_is_open(f.window.get()));
  // Cancel and OK are the whole set: the frame adds no separate close button.
  EXPECT_EQ(open_modal_layers(f.window.get()).back()->findChildren<QPushButton*>().size(), 2);
}

TEST(DialogFrame, ARefusingOkGateKeepsTheDialogOpen) {
  OverlayFixture f;
  int checks = 0;
  DialogRequest request = message_dialog();
  request.on_ok = [&] {
    ++checks;
    return false;
  };
  AnswerProbe probe(open_dialog(f.window.get(), std::move(request)));
  QTest::mouseClick(button(f.window.get(), "sv-dialog-ok"), Qt::LeftButton);
  QTest::mouseClick(button(f.window.get(), "sv-dialog-ok"), Qt::LeftButton);
  // The gate runs again on each click, and a refusal leaves the sender in its slot.
  EXPECT_EQ(checks, 2);
  EXPECT_TRUE(probe.still_pending());
  EXPECT_TRUE(dialog_is_open(f.window.get()));
  // Cancel does not consult the gate and can still answer false after two refusals.
  QTest::mouseClick(button(f.window.get(), "sv-dialog-cancel"), Qt::LeftButton);
  ASSERT_TRUE(probe.arrived());
  EXPECT_EQ(*probe.result, std::optional<bool>(false));
}

TEST(DialogFrame, ADialogThatGoesAwayUnansweredAnswersClosed) {
  OverlayFixture f;
  AnswerProbe closed_by_view(open_dialog(f.window.get(), message_dialog()));
  close_top_dialog(f.window.get());
  ASSERT_TRUE(closed_by_view.arrived());
  // Arrived but empty: the channel closed, which differs from the false that Cancel sends.
  EXPECT_EQ(*closed_by_view.result, std::nullopt);
  AnswerProbe window_gone(open_dialog(f.window.get(), message_dialog()));
  // Destroying the window takes the layer and its slot along, which closes the channel.
  f.window.reset();
  ASSERT_TRUE(window_gone.arrived());
  EXPECT_EQ(*window_gone.result, std::nullopt);
}

TEST(DialogFrame, StackedDialogsAnswerOneAtATime) {
  OverlayFixture f;
  AnswerProbe lower(open_dialog(f.window.get(), message_dialog("Lower")));
  AnswerProbe upper(open_dialog(f.window.get(), message_dialog("Upper")));
  // Resolves to the upper dialog's button, as that dialog was opened last.
  QTest::mouseClick(button(f.window.get(), "sv-dialog-ok"), Qt::LeftButton);
  ASSERT_TRUE(upper.arrived());
  EXPECT_TRUE(lower.still_pending());
  EXPECT_TRUE(dialog_is_open(f.window.get()));
  EXPECT_EQ(open_modal_layers(f.window.get()).back()->findChild<QLabel*>("sv-dialog-title")->text(),
            QStringLiteral("Lower"));
  // Escape now reaches the lower dialog, the topmost one left.
  press_key(f.window.get(), Qt::Key_Escape);
  ASSERT_TRUE(lower.arrived());
  EXPECT_FALSE(dialog_is_open(f.window.get()));
}

TEST(DialogFrame, WidthsFollowTheWindowAndTheRem) {
  OverlayFixture f;
  // 300 - 32 = 268, below the cap of 32.5 x 16 = 520 that the 1200 px window reaches.
  EXPECT_EQ(dialog_width(300), 268);
  EXPECT_EQ(dialog_width(1200), 520);
  EXPECT_EQ(dialog_width(20), 0);  // a tiny window clamps at zero
  theme_set_text_scale(1.25F);     // 20 px per rem
  // The cap grows to 32.5 x 20 = 650, while a 600 px window still limits the width to 600 - 32 =
  // 568.
  EXPECT_EQ(dialog_width(1200), 650);
  EXPECT_EQ(dialog_width(600), 568);
  // Back to 16 px per rem before the layout checks below, which expect the 520 px cap.
  theme_set_text_scale(1.0F);
  f.window->resize(300, 500);
  AnswerProbe probe(open_dialog(f.window.get(), message_dialog()));
  const QWidget* box = open_modal_layers(f.window.get()).back()->box();
  EXPECT_EQ(box->width(), 268);
  // Centred: (300 - 268) / 2 = 16.
  EXPECT_EQ(box->x(), 16);
  EXPECT_EQ(box->y(), 50);
  // Resizing the window recomputes the width of a dialog that is already open.
  f.window->resize(1200, 500);
  EXPECT_EQ(box->width(), 520);
}

TEST(DialogFrame, ButtonTextsFollowComponentStringsAndTheFlags) {
  OverlayFixture f;
  f.clock.texts = {{"common:ui.ok", QStringLiteral("OK")},
                   {"common:actions.cancel", QStringLiteral("Cancel")}};
  component_strings_install();
  DialogRequest request = message_dialog();
  request.danger = true;
  AnswerProbe probe(open_dialog(f.window.get(), std::move(request)));
  QPushButton* ok = button(f.window.get(), "sv-dialog-ok");
  EXPECT_EQ(ok->text(), QStringLiteral("OK"));
  EXPECT_EQ(fill_of(ok), theme_palette().error.rgb());
  f.clock.texts = {{"common:ui.ok", QString::fromUtf8("确定")},
                   {"common:actions.cancel", QString::fromUtf8("取消")}};
  // Installing again makes the open dialog reload its texts, so the button pointer taken earlier
  // shows the new ones.
  component_strings_install();
  EXPECT_EQ(ok->text(), QString::fromUtf8("确定"));
  EXPECT_EQ(button(f.window.get(), "sv-dialog-cancel")->text(), QString::fromUtf8("取消"));

  DialogRequest labelled = message_dialog();
  labelled.ok_label = QStringLiteral("Save");
  labelled.show_cancel = false;
  AnswerProbe second(open_dialog(f.window.get(), std::move(labelled)));
  EXPECT_EQ(button(f.window.get(), "sv-dialog-ok")->text(), QStringLiteral("Save"));
  EXPECT_EQ(button(f.window.get(), "sv-dialog-cancel"), nullptr);
  // With no Cancel button, Escape still answers false through the layer's handler.
  press_key(f.window.get(), Qt::Key_Escape);
  ASSERT_TRUE(second.arrived());
  EXPECT_EQ(*second.result, std::optional<bool>(false));
}

TEST(DialogFrame, AWidgetBodyAndFooterExtraAreShown) {
  OverlayFixture f;
  DialogRequest request = message_dialog();
  auto body = std::make_unique<QLabel>(QStringLiteral("Custom body"));
  body->setObjectName(QStringLiteral("custom-body"));
  // Replaces the text set by message_dialog(), so no message label is built.
  request.body = std::move(body);
  auto extra = std::make_unique<QPushButton>(QStringLiteral("Add"));
  extra->setObjectName(QStringLiteral("manage-group-add"));
  request.footer_extra = std::move(extra);
  AnswerProbe probe(open_dialog(f.window.get(), std::move(request)));
  const ModalLayer* layer = open_modal_layers(f.window.get()).back();
  const auto* add = layer->findChild<QPushButton*>(QStringLiteral("manage-group-add"));
  ASSERT_NE(layer->findChild<QLabel*>(QStringLiteral("custom-body")), nullptr);
  ASSERT_NE(add, nullptr);
  // Both buttons are children of the content widget, so their positions share one coordinate
  // system.
  EXPECT_LT(add->geometry().right(), button(f.window.get(), "sv-dialog-cancel")->geometry().left());
  EXPECT_EQ(layer->findChild<QLabel*>(QStringLiteral("sv-dialog-message")), nullptr);
}

}  // namespace
}  // namespace sv::ui
