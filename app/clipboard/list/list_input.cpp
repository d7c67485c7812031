// The list's pointer, reorder drag, keys and wheel.

#include "app/clipboard/list/list.h"

#include "app/clipboard/list/list_internal.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include "app/i18n/i18n.h"
#include "core/log/log.h"
#include "core/log/targets.h"

namespace sv::app::clipboard {

namespace {

using core::log::target::kClipboardList;

}  // namespace

// Ends a drag in either active phase and does nothing when none is active, so callers need not
// check first. Only the phase of the drag itself is reset; its ids and target stay as they were.
void ClipboardList::list_stop_drag() {
  const ListDrag::Phase was = std::exchange(drag_.phase, ListDrag::Phase::None);
  if (was == ListDrag::Phase::None) return;
  drag_ticker_.stop();
  press_.reset();
  pressed_id_.reset();
  hit_map_.ghost.reset();
  hit_map_.indicator.reset();
  viewport()->update();
}

// Applies the drop to the loaded rows at once, then asks the source to store it. If the dragged
// item or its target is not loaded, nothing moves here but the request is still sent.
void ClipboardList::list_drop_reorder() {
  const ListDrag drag = drag_;
  list_stop_drag();
  if (!drag.target_id || drag.partition > 1) return;
  const ListDropMove move = drag.move_rows(pager_.model());
  // A drop on the place the item already has makes no request, so reorder_finished is not emitted
  // either.
  if (move.from && move.in_order) {
    viewport()->update();
    return;
  }
  if (move.from && move.to) {
    // Each row between the two places now shows a different item, whose height may differ. The end
    // is exclusive: a move from row 0 to row 2 remeasures 0 up to 3.
    list_state().remeasure(std::min(*move.from, *move.to), std::max(*move.from, *move.to) + 1);
  }
  const ReorderSection section =
      drag.partition == 0 ? ReorderSection::Pinned : ReorderSection::Favorites;
  const ReorderTarget target{SharedText(*drag.target_id), drag.insert_after
                                                              ? ReorderPlacement::After
                                                              : ReorderPlacement::Before};
  reorder_focus_ = drag.dragged_id;
  list_detail::drop_finished(tasks_);
  tasks_.push_back(source_->reorder_item(section, SharedText(drag.dragged_id), target)
                       .start(this, [this, id = drag.dragged_id](Result<void> result) {
                         if (result) {
                           list_state_set_focus_id(focus_, id);
                         } else {
                           core::log::warn(kClipboardList, "{} failed: {}",
                                           i18n::i18n_log_text("commands:labels.reorder"),
                                           result.error().full());
                           // Another drop may have set a newer focus while this request ran, so it
                           // is cleared only if it is still this item's.
                           if (reorder_focus_ == id) reorder_focus_.reset();
                         }
                         // Either way the rows show what the source holds.
                         list_refresh_in_place();
                         Q_EMIT reorder_finished(
                             id,
                             result ? QString() : QString::fromStdString(result.error().full()));
                       }));
  viewport()->update();
}

// Follows the pointer, in the list widget's coordinates, during an active drag. Inside the widget
// it aims again; outside it ends the reorder and requests a drag-out of the same item.
void ClipboardList::list_drag_move(QPointF position) {
  if (!drag_.active()) return;
  // Stored before anything else because the edge scroll reads its depth from this position and
  // aims from it again.
  drag_.start = position;
  if (position.x() >= 0 && position.y() >= 0 && position.x() < width() && position.y() < height()) {
    drag_.aim(position.y(), hit_map_);
    viewport()->update();
    return;
  }
  // Out of the window: no reorder, the item is dragged out instead.
  const std::string id = drag_.dragged_id;
  list_stop_drag();
  list_request_drag_out(id);
  request_frame();
}

// One tick of scrolling near an edge; returns whether the drag is still going on. Without painted
// list bounds there is no edge to measure from, so the tick scrolls nothing.
bool ClipboardList::list_auto_scroll_tick() {
  if (!drag_.dragging() || !hit_map_.list_bounds) {
    return drag_.dragging();
  }
  if (const float step = drag_.edge_scroll(*hit_map_.list_bounds); step != 0) {
    list_state().scroll_by(step);
    // Scrolling shifts the rows under a pointer that may be at rest, so the target is chosen again
    // without a mouse move.
    list_drag_move(drag_.start);
    request_frame();
  }
  // Read again rather than assumed true, since the move above ends the drag when the position is
  // outside the widget.
  return drag_.dragging();
}

// The hit map and the drag use the list widget's coordinates while mouse events arrive in the
// viewport's. With the viewport at (0, 8), the point (10, 20) becomes (10, 28).
QPointF ClipboardList::to_list(QPointF viewport_point) const {
  return viewport_point + QPointF(viewport()->geometry().topLeft());
}

void ClipboardList::pointer_down(QMouseEvent* event, int clicks) {
  setFocus();
  const QPointF position = to_list(event->position());
  const auto row = row_at(event->position());
  const ListItemPtr item = row ? list_model_item_at(pager_.model(), *row) : nullptr;
  clicks_ = clicks;
  if (!item) {
    pressed_id_.reset();
    press_.reset();
    return;
  }
  const std::string id = item->id.str();
  // While selecting, no reorder drag is prepared; the recorded press can still become a drag-out
  // once it passes the threshold.
  if (selection_.active) {
    if (event->button() == Qt::LeftButton) {
      // A drag from a checked row takes the selection; a press on an
      // unchecked one checks it.
      if (selection_.checked.contains(id)) {
        pressed_id_ = id;
      } else {
        list_toggle_check(id);
        // With no pressed id, the release reports an empty one, which tells this press apart from
        // one on a row already checked.
        pressed_id_.reset();
      }
      press_ = Press{id, position};
    }
    return;
  }
  if (event->button() == Qt::MiddleButton) {
    list_focus_item(id);
    Q_EMIT row_middle_clicked(QString::fromStdString(id));
    return;
  }
  list_focus_item(id);
  if (event->button() != Qt::LeftButton) return;
  press_ = Press{id, position};
  pressed_id_ = id;
  // For an item that does not reorder this leaves the phase at None, and press_ alone then lets
  // the move handler start a drag-out.
  drag_ = ListDrag::press(item, position, list_reorder_partition(*item, query_), hit_map_);
}

void ClipboardList::mousePressEvent(QMouseEvent* event) {
  pointer_down(event, 1);
  event->accept();
}

// Qt sends this event in place of the second press, so it must do all that a press does; the count
// of 2 is kept for the click emitted on release.
void ClipboardList::mouseDoubleClickEvent(QMouseEvent* event) {
  pointer_down(event, 2);
  event->accept();
}

void ClipboardList::mouseMoveEvent(QMouseEvent* event) {
  const QPointF position = to_list(event->position());
  const bool held = (event->buttons() & Qt::LeftButton) != 0;
  // The left button is up although a drag is active, so its release did not end the drag here; it
  // is cancelled without a drop.
  if (!held && drag_.active()) list_stop_drag();
  const bool past_threshold = press_ && (position - press_->position).manhattanLength() >=
                                            QApplication::startDragDistance();
  if ((drag_.phase == ListDrag::Phase::Pressed && past_threshold) || drag_.dragging()) {
    if (!drag_.dragging()) {
      drag_.phase = ListDrag::Phase::Dragging;
      // The press has become a drag and no longer counts as a click on the row.
      pressed_id_.reset();
      if (hover_preview_) hover_preview_->close();
      if (!drag_ticker_.isActive()) drag_ticker_.start();
    }
    list_drag_move(position);
    event->accept();
    return;
  }
  last_pointer_ = viewport()->mapTo(window(), event->position());
  // Hover starts only once the pointer really moves: 0 means no position yet, 1 an origin is
  // noted, 2 the pointer has moved more than 2 px from it. An offset of (1, 1) is about 1.4 px and
  // stays at 1; (2, 1) is about 2.2 and goes to 2.
  if (hover_source_ == 0) {
    hover_source_ = 1;
    hover_origin_ = position;
  } else if (hover_source_ == 1) {
    const QPointF moved = position - hover_origin_;
    if (std::hypot(moved.x(), moved.y()) > 2.0) {
      hover_source_ = 2;
      // The row under a pointer that starts to move gets its preview now.
      if (hovered_id_ && hover_preview_) hover_preview_->row_hover(*hovered_id_, true);
    }
  }
  if (hover_source_ == 2 && !held) {
    if (const auto row = row_at(event->position())) {
      if (const ListItemPtr item = list_model_item_at(pager_.model(), *row)) {
        if (list_state_focus_id_if_changed(focus_, item->id.view())) viewport()->update();
      }
    }
  }
  // A row that does not reorder leaves the list as a drag-out.
  if (held && past_threshold && !drag_.active()) {
    // Passing the threshold implies a press, so the value is there. Taking it out keeps further
    // moves of the same hold from requesting a second drag-out.
    const std::string id = std::exchange(press_, std::nullopt)->id;
    pressed_id_.reset();
    list_request_drag_out(id);
    request_frame();
  }
  event->accept();
}

void ClipboardList::mouseReleaseEvent(QMouseEvent* event) {
  const QPointF position = to_list(event->position());
  if (drag_.dragging()) {
    list_release_drag(position);
    request_frame();
    event->accept();
    return;
  }
  // The press never became a drag, so the ticker was not started for it and resetting the phase is
  // enough.
  drag_.phase = ListDrag::Phase::None;
  press_.reset();
  const std::optional<std::string> pressed = std::exchange(pressed_id_, std::nullopt);
  if (event->button() == Qt::LeftButton) {
    if (const auto row = row_at(event->position())) {
      if (const ListItemPtr item = list_model_item_at(pager_.model(), *row)) {
        // Carries both the row pressed and the row released on, which differ when the pointer slid
        // to another row below the drag threshold.
        Q_EMIT row_clicked(QString::fromStdString(pressed.value_or("")),
                           QString::fromStdString(item->id.str()), clicks_);
      }
    }
  }
  event->accept();
}

void ClipboardList::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && drag_.active()) {
    list_stop_drag();
    event->accept();
    return;
  }
  if (event->key() != Qt::Key_Space) {
    ui::VariableList::keyPressEvent(event);
    return;
  }
  // The keypad flag is masked out so that it does not make a plain Space look like a modified one.
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  if (modifiers == Qt::NoModifier) {
    if (hover_preview_) hover_preview_->space(true);
    event->accept();
    return;
  }
  if (modifiers == Qt::ShiftModifier) {
    // Shift+Space belongs to Space Preview: switched off, it does nothing.
    const ListItemPtr item = list_current_item();
    if (display().clipboard.preview.space_enabled && item && item->kind == ClipboardKind::Image) {
      Q_EMIT image_viewer_requested(QString::fromStdString(item->id.str()));
    }
    event->accept();
    return;
  }
  ui::VariableList::keyPressEvent(event);
}

// The release of a Space that opened a preview: it closes, or stays while
// the pointer is inside it.
void ClipboardList::keyReleaseEvent(QKeyEvent* event) {
  // A held key can produce auto-repeat releases; taking one for the real release would end the
  // preview while Space is still down.
  if (event->key() != Qt::Key_Space || event->isAutoRepeat()) {
    ui::VariableList::keyReleaseEvent(event);
    return;
  }
  if (hover_preview_) hover_preview_->space(false);
  event->accept();
}

// Takes the card under the pointer and the pointer's position, none when there is none. A move
// within the same card only repaints; a change of card also remeasures and informs the hover
// preview.
void ClipboardList::set_card_pointer(std::optional<std::string> hovered_id,
                                     std::optional<QPointF> pointer) {
  if (hovered_id == hovered_id_ && pointer == pointer_) return;
  pointer_ = pointer;
  if (hovered_id == hovered_id_) {
    viewport()->update();
    return;
  }
  // A hovered card with a note may show its content instead: the rows
  // that gain or lose the hover are measured again.
  for (const auto* id : {&hovered_id_, &hovered_id}) {
    if (!*id) continue;
    if (auto found = list_model_find_by_id(pager_.model(), **id)) {
      list_state().remeasure(found->first, found->first + 1);
    }
  }
  const std::optional<std::string> left = std::exchange(hovered_id_, std::move(hovered_id));
  // The hover preview follows the rows the pointer enters and leaves,
  // outside a drag.
  const bool dragging = drag_.dragging() || pending_drag_out_;
  if (hover_preview_ && !dragging) {
    if (left) hover_preview_->row_hover(*left, false);
    if (hovered_id_) hover_preview_->row_hover(*hovered_id_, true);
  }
  viewport()->update();
}

void ClipboardList::wheelEvent(QWheelEvent* event) {
  if (hover_preview_) hover_preview_->close();
  // 25/12 rem a line; a positive delta scrolls toward the top.
  const float lines = static_cast<float>(event->angleDelta().y()) / 120.0f *
                      static_cast<float>(QApplication::wheelScrollLines());
  // A notch is 120 units. One notch down at 3 lines and a rem of 16 px gives lines = -3 and a
  // distance of 3 * 16 * 25 / 12 = 100 px downward.
  const float distance = -lines * rem_size_ * 25.0f / 12.0f;
  if (reduced_motion()) {
    list_state().scroll_by(distance);
    viewport()->update();
  } else {
    // Spread over the next frames.
    pending_scroll_ += distance;
    request_frame();
  }
  event->accept();
}

}  // namespace sv::app::clipboard
