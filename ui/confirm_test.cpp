/*
 * Opens confirmations on a test window, works them by mouse and key, and reads the outcome from a
 * probe around the receiver. An outcome is true, false or, when the window goes away with the
 * question still open, a result without a value. The tests cover the answers, the keyboard focus,
 * the backdrop, sizes and colours, and last the line breaks put into Chinese messages, both from
 * the function alone and as the open dialog shows them.
 */
#include "ui/confirm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "ui/component_strings.h"
#include "ui/modal_layer.h"
#include "ui/overlay_test_support.h"
#include "ui/text_measure.h"

namespace sv::ui {
namespace {

// Sets no cancel_text, so the Cancel button falls back to the component strings.
ConfirmRequest delete_question() {
  ConfirmRequest request;
  request.title = QStringLiteral("Delete this item?");
  request.message = QStringLiteral("The item is removed from the history.");
  request.ok_text = QStringLiteral("Delete");
  request.danger = true;
  return request;
}

// The last layer is the newest one, and at least one has to be open.
ModalLayer* top(const QWidget* window) { return open_modal_layers(window).back(); }

TEST(Confirm, AnswersByButtonAndKey) {
  enum class Act { Ok, Cancel, Enter, Escape };
  struct Case {
    Act act;
    bool answer;
  };
  const Case cases[] = {
      {Act::Ok, true}, {Act::Cancel, false}, {Act::Enter, true}, {Act::Escape, false}};
  for (const Case c : cases) {
    SCOPED_TRACE(static_cast<int>(c.act));
    // A window of its own for each case, so no dialog is carried over into the next.
    OverlayFixture f;
    AnswerProbe probe(open_confirm(f.window.get(), delete_question()));
    ModalLayer* layer = top(f.window.get());
    if (c.act == Act::Ok) {
      QTest::mouseClick(layer->findChild<QPushButton*>("sv-confirm-ok"), Qt::LeftButton);
    }
    if (c.act == Act::Cancel) {
      QTest::mouseClick(layer->findChild<QPushButton*>("sv-confirm-cancel"), Qt::LeftButton);
    }
    // The keys go to the layer and not to a button, so they test the layer's callbacks and not
    // ConfirmBody::answer.
    if (c.act == Act::Enter) QTest::keyClick(layer, Qt::Key_Return);
    if (c.act == Act::Escape) QTest::keyClick(layer, Qt::Key_Escape);
    ASSERT_TRUE(probe.arrived());
    // The result is itself an optional; it would be empty had the slot been dropped without an
    // answer.
    EXPECT_EQ(*probe.result, std::optional<bool>(c.answer));
    EXPECT_FALSE(dialog_is_open(f.window.get()));
  }
}

// The panel's window never becomes active: keys go to its focus widget. A
// confirmation takes that focus and, however it closes, gives it back.
TEST(Confirm, HandsTheKeyboardBackWhenItCloses) {
  enum class Act { Ok, Cancel, Escape };
  for (const Act act : {Act::Ok, Act::Cancel, Act::Escape}) {
    SCOPED_TRACE(static_cast<int>(act));
    OverlayFixture f;
    QWidget window;
    window.setWindowFlag(Qt::WindowDoesNotAcceptFocus);
    window.resize(400, 600);
    // This window is not the fixture's, so it needs its own overlays before a confirmation can
    // open on it.
    Overlays::install(&window);
    // Another control first in the focus chain: the one Qt would move to.
    auto* other = new QLabel(&window);
    other->setFocusPolicy(Qt::StrongFocus);
    auto* field = new QLabel(&window);
    field->setFocusPolicy(Qt::StrongFocus);
    window.show();
    field->setFocus();
    ASSERT_EQ(window.focusWidget(), field);
    AnswerProbe probe(open_confirm(&window, delete_question()));
    ModalLayer* layer = top(&window);
    // Either the layer or a widget inside it may hold the focus; the test does not care which.
    ASSERT_TRUE(window.focusWidget() == layer || layer->isAncestorOf(window.focusWidget()));
    if (act == Act::Escape) {
      QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      // Starts at the focus widget, from where an unhandled key travels up through the parents to
      // the layer.
      QApplication::sendEvent(window.focusWidget(), &escape);
    } else {
      layer->findChild<QPushButton*>(act == Act::Ok ? "sv-confirm-ok" : "sv-confirm-cancel")
          ->click();
    }
    // No event loop runs here, so pending deleteLater calls are carried out by hand. The focus has
    // to be right after them too.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(probe.arrived());
    EXPECT_EQ(window.focusWidget(), field);
  }
}

TEST(Confirm, TheBackdropIsInertAndThereIsNoCloseButton) {
  OverlayFixture f;
  AnswerProbe probe(open_confirm(f.window.get(), delete_question()));
  // A point close to the window's left edge, meant for the backdrop; the panel is at least 32 px
  // narrower than the window.
  QTest::mouseClick(top(f.window.get()), Qt::LeftButton, {}, QPoint(5, 590));
  EXPECT_TRUE(probe.still_pending());
  // Cancel and OK; a close button would make a third.
  EXPECT_EQ(top(f.window.get())->findChildren<QPushButton*>().size(), 2);
  // Destroying the window drops the reply slot unanswered, which completes the receiver with no
  // value.
  f.window.reset();
  ASSERT_TRUE(probe.arrived());
  EXPECT_EQ(*probe.result, std::nullopt);
}

TEST(Confirm, WidthAndButtons) {
  OverlayFixture f(QSize(1200, 600));
  // At 16 px to the rem, 26 rem are 416 px. 300 - 32 is 268, and 10 - 32 is negative and becomes
  // 0.
  EXPECT_EQ(confirm_width(1200), 416);
  EXPECT_EQ(confirm_width(300), 268);
  EXPECT_EQ(confirm_width(10), 0);
  f.clock.texts = {{"common:ui.ok", QString::fromUtf8("确定")},
                   {"common:actions.cancel", QString::fromUtf8("取消")}};
  // Has to come before open_confirm, which copies the labels when it opens.
  component_strings_install();
  ConfirmRequest plain;
  plain.title = QStringLiteral("Continue?");
  AnswerProbe probe(open_confirm(f.window.get(), plain));
  const ModalLayer* layer = top(f.window.get());
  EXPECT_EQ(layer->box()->width(), 416);
  auto* ok = layer->findChild<QPushButton*>("sv-confirm-ok");
  auto* cancel = layer->findChild<QPushButton*>("sv-confirm-cancel");
  EXPECT_EQ(ok->text(), QString::fromUtf8("确定"));
  EXPECT_EQ(cancel->text(), QString::fromUtf8("取消"));
  EXPECT_EQ(fill_of(ok), theme_palette().primary.rgb());
  EXPECT_EQ(fill_of(cancel), theme_palette().bg_container.rgb());
  EXPECT_LT(cancel->geometry().right(), ok->geometry().left());
  // Without a message no label is made, not even an empty one.
  EXPECT_EQ(layer->findChild<QLabel*>("sv-confirm-message"), nullptr);
  // Opens over the first confirmation, which is still there, so top() has to find the newer of the
  // two.
  AnswerProbe danger(open_confirm(f.window.get(), delete_question()));
  EXPECT_EQ(fill_of(top(f.window.get())->findChild<QPushButton*>("sv-confirm-ok")),
            theme_palette().error.rgb());
}

TEST(Confirm, ABodyWithoutAReplyDrawsAndItsButtonsDoNothing) {
  OverlayFixture f;
  // With a null slot the weak pointer never locks, and a click returns before it would answer or
  // close.
  auto* body = new ConfirmBody(nullptr, QStringLiteral("OK"), QStringLiteral("Cancel"),
                               delete_question(), f.window.get());
  body->show();
  QTest::mouseClick(body->findChild<QPushButton*>("sv-confirm-ok"), Qt::LeftButton);
  EXPECT_TRUE(body->isVisible());
}

TEST(ConfirmPrewrap, AChineseMessageIsPreBrokenSoNoLineStartsWithAMark) {
  OverlayFixture f(QSize(1200, 600));
  // 334 px of text width at 14 px: 23 ideographs fit on a line, so the
  // framework alone would begin the second line with the comma.
  const QString head = QString::fromUtf8("删除后无法恢复请确认这些内容已经不再需要了并且没有备份");
  ASSERT_GE(head.size(), 23);
  // 23 x 14 is 322 px and fits into 334, 24 x 14 is 336 and does not: the comma is the first
  // character past the edge.
  const QString message = head.left(23) + QString::fromUtf8("，请谨慎操作。");
  const QString shown = confirm_message_prewrap(message, 1200);
  const QStringList lines = shown.split(QLatin1Char('\n'));
  ASSERT_EQ(lines.size(), 2);
  // The 23rd ideograph goes down with the comma, which leaves 22.
  EXPECT_EQ(lines[0], head.left(22));
  EXPECT_EQ(lines[1], head.mid(22, 1) + QString::fromUtf8("，请谨慎操作。"));
  for (const QString& line : lines) EXPECT_FALSE(is_line_start_forbidden(line.at(0).unicode()));
  // Line breaks are all that was added.
  EXPECT_EQ(QString(shown).remove(QLatin1Char('\n')), message);

  ConfirmRequest request;
  request.title = QString::fromUtf8("删除这个条目？");
  request.message = message;
  AnswerProbe probe(open_confirm(f.window.get(), request));
  // The body was filled once before it had its place in the window, so this also shows that its
  // breaks were redone for 1200 px.
  EXPECT_EQ(top(f.window.get())->findChild<ConfirmBody*>()->shown_message(), shown);
}

TEST(ConfirmPrewrap, OtherMessagesAndNarrowWindowsAreLeftAlone) {
  OverlayFixture f;
  const QString english = QStringLiteral(
      "The item is removed from the history and cannot be brought back, even from a backup.");
  // Too long for one line, yet unchanged: its ASCII comma and full stop do not count as marks that
  // must not begin a line.
  EXPECT_EQ(confirm_message_prewrap(english, 1200), english);
  const QString chinese = QString::fromUtf8("删除后无法恢复，请谨慎操作。");
  EXPECT_EQ(confirm_message_prewrap(chinese, 100), chinese);  // 68 - 82 px: no width left
  EXPECT_EQ(confirm_message_prewrap(QString(), 1200), QString());
}

}  // namespace
}  // namespace sv::ui
