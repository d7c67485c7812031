/*
 * Checks toast stacking, replacement, animation, actions and wrapping, and the host's hold on the
 * top layers, by driving real widgets with the fixture's hand-moved clock. One advance moves the
 * time, runs the delays now due and ticks the animations once, so a step that schedules another
 * needs a further advance to complete. Tests read the results from the host's entries and views,
 * which share an index. Each fixture starts a new host, whose toast ids count from 1.
 */
#include "ui/overlay.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include "ui/dialog.h"
#include "ui/overlay_test_support.h"
#include "ui/toast.h"
#include "ui/tooltip.h"

namespace sv::ui {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The view's parent is the window, so the result is in window coordinates and includes the slide
// offset.
QRect capsule_in_window(const ToastView* view) {
  const ToastCapsule* capsule = view->capsule();
  return {capsule->mapTo(view->parentWidget(), QPoint(0, 0)), capsule->size()};
}

Toast keyed(ToastKind kind, const char* message, const char* key) {
  Toast toast(kind, QString::fromUtf8(message));
  toast.key = QString::fromUtf8(key);
  return toast;
}

TEST(ToastStack, TwoToastsStackCentredSixteenPixelsApart) {
  OverlayFixture f;
  overlays(Toast(ToastKind::Success, QStringLiteral("Copied")), f.window.get());
  overlays(Toast(ToastKind::Error, QStringLiteral("Could not save the image")), f.window.get());
  f.advance(kToastAnimation);
  ASSERT_EQ(f.host->toast_views().size(), 2U);
  const QRect first = capsule_in_window(f.host->toast_views()[0]);
  const QRect second = capsule_in_window(f.host->toast_views()[1]);
  EXPECT_EQ(first.top(), 16);
  // QRect::bottom() is the last row inside, so one is added: a first capsule at 16 with height 40
  // has bottom 55, and the second starts at 72, 72 - 56 = 16.
  EXPECT_EQ(second.top() - (first.bottom() + 1), 16);
  EXPECT_NEAR(first.center().x(), 400, 1);
  EXPECT_NEAR(second.center().x(), 400, 1);
  EXPECT_EQ(first.height(), 40);  // one 22 px line in 9 px paddings
  EXPECT_EQ(f.host->toasts()[0].id, 1U);
  EXPECT_EQ(f.host->toasts()[1].id, 2U);
}

// Times from the start: Sending (id 1) and Other (id 2) are due at 3 s; at 2 s Sent takes over the
// first entry as id 3, due at 5 s. At 3 s the timer of id 1 matches nothing while Other begins to
// leave, and at 3.5 s Other is gone.
TEST(ToastStack, AKeyedToastReplacesInPlaceWithANewIdAndAFullDuration) {
  OverlayFixture f;
  f.host->show_toast(keyed(ToastKind::Info, "Sending", "feedback-send"));
  f.host->show_toast(Toast(ToastKind::Info, QStringLiteral("Other")));
  f.advance(seconds(2));
  Toast result = keyed(ToastKind::Success, "Sent", "feedback-send");
  result.duration = seconds(3);
  f.host->show_toast(std::move(result));
  ASSERT_EQ(f.host->toasts().size(), 2U);
  const ToastEntry& entry = f.host->toasts()[0];
  EXPECT_EQ(entry.id, 3U);
  EXPECT_EQ(entry.message, QStringLiteral("Sent"));
  EXPECT_EQ(entry.kind, ToastKind::Success);
  EXPECT_EQ(f.host->toast_views()[0]->id(), 3U);
  // The first show's time (3 s) passes: the replacement stays.
  f.advance(milliseconds(1000));
  f.advance(milliseconds(500));
  ASSERT_EQ(f.host->toasts().size(), 1U);  // "Other" left and went
  EXPECT_EQ(f.host->toasts()[0].message, QStringLiteral("Sent"));
  EXPECT_FALSE(f.host->toasts()[0].leaving);
  f.advance(milliseconds(1500));  // 3 s after the replacement
  ASSERT_EQ(f.host->toasts().size(), 1U);
  EXPECT_TRUE(f.host->toasts()[0].leaving);
  f.advance(kToastAnimation);
  EXPECT_TRUE(f.host->toasts().empty());
}

TEST(ToastStack, ReplacingALeavingToastShowsItAgainAndUnkeyedToastsNeverReplace) {
  OverlayFixture f;
  Toast first = keyed(ToastKind::Error, "Blocked", "paste-blocked");
  // A zero duration makes the toast due without moving the clock; the advance by 0 then runs the
  // scheduler.
  first.duration = milliseconds(0);
  f.host->show_toast(std::move(first));
  f.advance(milliseconds(0));
  ASSERT_TRUE(f.host->toasts()[0].leaving);
  f.host->show_toast(keyed(ToastKind::Error, "Blocked", "paste-blocked"));
  EXPECT_FALSE(f.host->toasts()[0].leaving);
  f.advance(kToastAnimation);  // the first exit's removal finds no entry with its id
  EXPECT_EQ(f.host->toasts().size(), 1U);
  // Without keys equal texts do not match, so both are appended: 1 + 2 = 3 entries.
  f.host->show_toast(Toast(ToastKind::Info, QStringLiteral("Same")));
  f.host->show_toast(Toast(ToastKind::Info, QStringLiteral("Same")));
  EXPECT_EQ(f.host->toasts().size(), 3U);
  OverlayFixture other;
  other.host->show_toast(Toast(ToastKind::Info, QStringLiteral("Elsewhere")));
  EXPECT_EQ(other.host->toasts()[0].id, 1U);
}

TEST(ToastAnimation, SlidesInFadesOutAndIsRemovedAfterTheExit) {
  OverlayFixture f;
  f.host->show_toast(Toast(ToastKind::Warning, QStringLiteral("Careful")));
  // Valid until the last advance: remove hands the view to deleteLater, so the final check reads
  // only the entry list.
  const ToastView* view = f.host->toast_views()[0];
  EXPECT_DOUBLE_EQ(view->opacity(), 0.0);
  EXPECT_DOUBLE_EQ(view->offset(), -8.0);
  EXPECT_EQ(capsule_in_window(view).top(), 8);
  f.advance(milliseconds(50));
  EXPECT_GT(view->opacity(), 0.5);  // the curve starts steeply
  EXPECT_LT(view->opacity(), 1.0);
  f.advance(milliseconds(150));
  EXPECT_DOUBLE_EQ(view->opacity(), 1.0);
  EXPECT_EQ(capsule_in_window(view).top(), 16);
  // 50 + 150 + 2800 ms make the 3 s display time. Dismiss runs at this advance, so the exit has
  // just begun and opacity is still 1.
  f.advance(milliseconds(2800));
  ASSERT_TRUE(f.host->toasts()[0].leaving);
  EXPECT_DOUBLE_EQ(view->opacity(), 1.0);
  f.advance(milliseconds(100));
  EXPECT_LT(view->opacity(), 0.5);
  EXPECT_EQ(capsule_in_window(view).top(), 16);  // fades in place
  ASSERT_EQ(f.host->toasts().size(), 1U);
  f.advance(milliseconds(100));
  EXPECT_TRUE(f.host->toasts().empty());
}

TEST(ToastAnimation, ReduceMotionShowsAtOnceAndRemovesWithoutTheExitWait) {
  OverlayFixture f;
  set_reduce_motion(true);
  f.host->show_toast(Toast(ToastKind::Info, QStringLiteral("Still")));
  EXPECT_DOUBLE_EQ(f.host->toast_views()[0]->opacity(), 1.0);
  EXPECT_EQ(capsule_in_window(f.host->toast_views()[0]).top(), 16);
  set_reduce_motion(false);  // the toast keeps the flag it was shown with
  // With the flag captured as true, dismiss calls remove directly, so this single advance empties
  // the list; otherwise the entry would still be there, marked leaving.
  f.advance(seconds(3));
  EXPECT_TRUE(f.host->toasts().empty());
}

TEST(ToastAction, TheLinkRunsItsHandlerOnceAndTheToastStays) {
  OverlayFixture f;
  int runs = 0;
  QWidget* seen_window = nullptr;
  Toast toast(ToastKind::Error, QStringLiteral("Paste was blocked"));
  toast.action = ToastAction{QStringLiteral("Restart"), [&](QWidget* window) {
                               ++runs;
                               seen_window = window;
                             }};
  f.host->show_toast(std::move(toast));
  f.advance(kToastAnimation);
  auto* link = f.window->findChild<QWidget*>(QStringLiteral("sv-toast-action"));
  ASSERT_NE(link, nullptr);
  EXPECT_TRUE(link->isVisible());
  QTest::mouseClick(link, Qt::LeftButton);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(seen_window, f.window.get());
  EXPECT_EQ(f.host->toasts().size(), 1U);
}

TEST(ToastCapsuleLayout, ALongMessageWrapsInsideTheWindow) {
  OverlayFixture f(QSize(300, 400));
  f.host->show_toast(Toast(ToastKind::Info, QString(40, QChar(0x5B57))));  // 40 ideographs
  f.advance(kToastAnimation);
  const ToastView* view = f.host->toast_views()[0];
  EXPECT_LE(view->width(), 300);
  EXPECT_GT(view->capsule()->message_lines().size(), 1);
  // Two 9 px paddings make 18, plus 22 px a line: two lines give 62, three give 84.
  EXPECT_EQ(view->capsule()->height(), 18 + 22 * view->capsule()->message_lines().size());
}

TEST(OverlayHost, AWindowWithoutAHostDropsToastsAndOneWithLayersKeepsThemOnTop) {
  OverlayFixture f;
  QWidget bare;
  overlays(Toast(ToastKind::Info, QStringLiteral("Nowhere")), &bare);
  EXPECT_EQ(window_overlays(&bare), nullptr);
  EXPECT_EQ(Overlays::install(f.window.get()), f.host);
  f.host->show_toast(Toast(ToastKind::Info, QStringLiteral("Above")));
  const ToastView* view = f.host->toast_views()[0];
  // The capsule on top, its wrapper with the shadow right below it.
  auto on_top = [&] {
    // A parent's child list runs in stacking order, the last child topmost, because raise() moves
    // a widget to the end.
    const QObjectList& children = f.window->children();
    return children.size() >= 2 && children.back() == view->capsule() &&
           children[children.size() - 2] == view;
  };
  // Its ChildAdded event reaches the host's filter, which raises the layers again; no event loop
  // pass is needed.
  auto* later = new QPushButton(QStringLiteral("Later child"), f.window.get());
  later->show();
  EXPECT_TRUE(on_top());
  DialogRequest request;
  request.title = QStringLiteral("Export");
  request.body = QStringLiteral("A refused export raises an error toast above its dialog.");
  const OneShot<bool>::Receiver answer = open_dialog(f.window.get(), std::move(request));
  EXPECT_TRUE(on_top());
}

TEST(OverlayHost, ClicksOnTheWrapperPaddingReachWhatLiesUnderIt) {
  OverlayFixture f;
  auto* under = new QPushButton(QStringLiteral("Under the toast"), f.window.get());
  // Taller than the capsule's span of 16 to 56, so the button lies under both points probed around
  // it.
  under->setGeometry(0, 0, f.window->width(), 120);
  under->show();
  f.host->show_toast(Toast(ToastKind::Info, QStringLiteral("Saved")));
  f.advance(kToastAnimation);
  const ToastView* view = f.host->toast_views()[0];
  const QRect capsule = capsule_in_window(view);
  EXPECT_EQ(f.window->childAt(view->geometry().topLeft() + QPoint(2, 2)), under);
  EXPECT_EQ(f.window->childAt(QPoint(capsule.center().x(), capsule.bottom() + 4)), under);
  const QWidget* hit = f.window->childAt(capsule.center());
  EXPECT_TRUE(hit == view->capsule() || view->capsule()->isAncestorOf(hit));
}

TEST(OverlayHost, ClosingAWindowWithPendingTimersLogsNothing) {
  // Static so that the handler, which must be a plain function pointer, needs no capture; the
  // reset covers repeated runs in one process.
  static int messages = 0;
  messages = 0;
  QtMessageHandler previous = nullptr;
  {
    // Messages count from the shown window on: the windows platform under
    // Wine reports at each window's creation that Wine lacks a DPI call.
    OverlayFixture f;
    previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString&) { ++messages; });
    f.host->show_toast(Toast(ToastKind::Info, QStringLiteral("Pending")));
    auto* anchor = new QPushButton(QStringLiteral("Anchor"), f.window.get());
    with_tooltip(anchor, QStringLiteral("Tip"));
    f.host->tooltip_overlay().show(QStringLiteral("Tip"), anchor->geometry());
    // Deletes the host with its delays pending; the 10 s that follow go past the toast's 3 s, so a
    // delay left behind would fire into the dead host.
    f.window.reset();
    f.advance(seconds(10));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // Restored only after the fixture is gone, so messages from its destruction count too.
  qInstallMessageHandler(previous);
  EXPECT_EQ(messages, 0);
  EXPECT_EQ(DelayScheduler::instance().pending_count(), 0U);
}

}  // namespace
}  // namespace sv::ui
