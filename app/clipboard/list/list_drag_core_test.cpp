// Reordering pinned cards with the pointer, against a running core: the
// mouse presses, moves and releases on the list's viewport, and the order
// the core stores comes back into the list.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>

#include "app/clipboard/source/core_source.h"
#include "app/clipboard/list/list.h"
#include "core/ops/item_state.h"
#include "core/root/root_test_support.h"
#include "testing/widget_test.h"

namespace sv::app::clipboard {
namespace {

class ListDragOnCore : public core::root::test_support::RunningCore {
 protected:
  void SetUp() override {
    start();
    // A new pin goes to the top: pinning 2, 3, then 1 shows 1, 3, 2.
    const auto one = insert_text("1");
    const auto two = insert_text("2");
    const auto three = insert_text("3");
    for (const auto* item : {&two, &three, &one}) {
      ASSERT_TRUE(run(core::ops::ops_toggle_pinned_task(root(), item->id)));
    }
    list_ = std::make_unique<ClipboardList>(std::make_shared<CoreSource>(root()));
    list_->resize(400, 600);
    QObject::connect(list_.get(), &ClipboardList::reorder_finished,
                     [this](const std::string&, const QString& error) {
                       reorders_.push_back(error.toStdString());
                     });
    ASSERT_TRUE(sv::testing::process_events_until([&] { return shows({"1", "3", "2"}); }));
  }
  void TearDown() override { list_.reset(); }

  // The first rows' texts, after a frame.
  bool shows(const std::vector<std::string>& texts) {
    list_->run_frame();
    for (std::size_t row = 0; row < texts.size(); ++row) {
      const ListItemPtr item = list_model_item_at(list_->model(), row);
      if (!item || !item->summary || item->summary->str() != texts[row]) return false;
    }
    return true;
  }
  // The painted bounds of the row showing `text`, in viewport coordinates.
  QRectF row_of(const std::string& text) {
    for (std::size_t row = 0; row < 3; ++row) {
      const ListItemPtr item = list_model_item_at(list_->model(), row);
      if (!item || item->summary->str() != text) continue;
      const auto bounds = list_row_bounds_of(list_->hit_map(), item->id.view());
      if (bounds) return bounds->translated(-QPointF(list_->viewport()->geometry().topLeft()));
    }
    ADD_FAILURE() << "no painted row shows " << text;
    return {};
  }
  void mouse(QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, list_->viewport()->mapToGlobal(at), Qt::LeftButton, buttons,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(list_->viewport(), &event);
  }
  // Presses on `from`, moves in steps to `to` and releases there.
  void drag(QPointF from, QPointF to) {
    mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
    for (int step = 1; step <= 8; ++step) {
      mouse(QEvent::MouseMove, from + (to - from) * step / 8.0, Qt::LeftButton);
    }
    mouse(QEvent::MouseButtonRelease, to, Qt::NoButton);
    list_->run_frame();  // the drop is taken in the next frame
  }

  std::unique_ptr<ClipboardList> list_;
  std::vector<std::string> reorders_;
};

TEST_F(ListDragOnCore, APinnedCardDraggedAfterTheLastIsStoredLast) {
  const QRectF first = row_of("1");
  const QRectF last = row_of("2");
  drag(first.center(), {last.center().x(), last.center().y() + last.height() / 4});
  ASSERT_TRUE(sv::testing::process_events_until([&] { return !reorders_.empty(); }));
  EXPECT_EQ(reorders_, std::vector<std::string>{""});
  // The list shows what the core stored after its refresh.
  EXPECT_TRUE(sv::testing::process_events_until([&] { return shows({"3", "2", "1"}); }));
  EXPECT_EQ(list_->drag().phase, ListDrag::Phase::None);
}

TEST_F(ListDragOnCore, ADropThatChangesNothingMakesNoCall) {
  // Onto the upper half of the next card: the place it already has.
  const QRectF first = row_of("1");
  const QRectF next = row_of("3");
  drag(first.center(), {next.center().x(), next.top() + next.height() / 4});
  EXPECT_EQ(list_->drag().phase, ListDrag::Phase::None);
  sv::testing::process_events_until([] { return false; }, 300);
  EXPECT_TRUE(reorders_.empty());
  EXPECT_TRUE(shows({"1", "3", "2"}));
}

TEST_F(ListDragOnCore, ReleasingOutsideTheListCancelsTheReorder) {
  const QRectF first = row_of("1");
  mouse(QEvent::MouseButtonPress, first.center(), Qt::LeftButton);
  mouse(QEvent::MouseMove, first.center() + QPointF(0, 30), Qt::LeftButton);
  ASSERT_EQ(list_->drag().phase, ListDrag::Phase::Dragging);
  mouse(QEvent::MouseButtonRelease, {200, 900}, Qt::NoButton);
  list_->run_frame();
  EXPECT_EQ(list_->drag().phase, ListDrag::Phase::None);
  sv::testing::process_events_until([] { return false; }, 200);
  EXPECT_TRUE(reorders_.empty());
}

}  // namespace
}  // namespace sv::app::clipboard
