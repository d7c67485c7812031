/*
 * Turns raw mouse events on the list's viewport into hover state, tooltips and click signals for
 * the buttons, chips and links inside a row. Each lookup goes through target_at, which asks the
 * list for the row and its card layout and pairs the hit with the item's id. Moves feed hover,
 * which remembers the last place and acts on a change; a left press is kept until its release, and
 * a click is signalled when both fall on the same place. Leaving the viewport drops both.
 */
#include "app/clipboard/list/row_card_input.h"

#include <QMouseEvent>

#include "app/clipboard/list/list.h"
#include "ui/overlay.h"
#include "ui/tooltip.h"

namespace sv::app::clipboard {

namespace {

// The rect is left out, so a place still counts as the same after its row has scrolled or been
// laid out anew.
bool same_place(const CardHit& a, const CardHit& b) {
  return a.kind == b.kind && a.element_id == b.element_id;
}

// Null when the widget's window has no overlays, so callers check before use.
ui::TooltipOverlay* tooltips(const QWidget* widget) {
  ui::Overlays* overlays = ui::window_overlays(widget);
  return overlays ? &overlays->tooltip_overlay() : nullptr;
}

}  // namespace

// Without mouse tracking Qt sends moves only while a button is held, and hovering would go
// unnoticed. The list is the QObject parent and so deletes this filter.
RowCardInput::RowCardInput(ClipboardList* list) : QObject(list), list_(list) {
  list_->viewport()->setMouseTracking(true);
  list_->viewport()->installEventFilter(this);
}

// Takes viewport coordinates. The layout is relative to its row, so the row's top is subtracted
// for the lookup and added back to the rect: with a row top of 120, a point at y 150 is tested at
// 30, and a hit at 20 is returned at 140.
std::optional<RowCardInput::Target> RowCardInput::target_at(QPointF point) {
  const auto row = list_->row_at(point);
  if (!row) return std::nullopt;
  const auto bounds = list_->list_state().bounds(*row);
  const auto layout = list_->row_card_layout(*row);
  const ListItemPtr item = list_model_item_at(list_->model(), *row);
  if (!bounds || !layout || !item) return std::nullopt;
  const CardHit* hit = card_hit_at(*layout, point - QPointF(0, bounds->top));
  if (!hit) return std::nullopt;
  Target target{item->id.str(), *hit};
  target.hit.rect.translate(0, bounds->top);
  return target;
}

void RowCardInput::hover(QPointF point) {
  std::optional<std::string> id;
  if (const auto row = list_->row_at(point)) {
    if (const ListItemPtr item = list_model_item_at(list_->model(), *row)) id = item->id.str();
  }
  list_->set_card_pointer(id, id ? std::optional(point) : std::nullopt);
  // The strip appears once the row is hovered: look again with it.
  std::optional<Target> now = id ? target_at(point) : std::nullopt;
  // Moves within one place stop here, so signals and tooltip are not repeated. With no target this
  // is false, and the code below runs again, clearing the fragment and hiding the tooltip.
  const bool same =
      now && hovered_ && now->item_id == hovered_->item_id && same_place(now->hit, hovered_->hit);
  if (same) return;
  // Must run before hovered_ is replaced: going from one chip to the next sends false for the old
  // one, then true for the new.
  if (hovered_ && hovered_->hit.kind == CardHit::Kind::Snippet) {
    Q_EMIT snippet_hovered(QString::fromStdString(hovered_->item_id), hovered_->hit.index, false);
  }
  hovered_ = now;
  // A right click over the row's link opens the link's own menu.
  std::optional<SelectedFragment> fragment;
  if (now && now->hit.kind == CardHit::Kind::Link) {
    const ListItemPtr item = list_->list_item_by_id(now->item_id);
    const auto kind = item ? list_item_link_kind(*item) : std::nullopt;
    if (kind && item->summary) {
      fragment =
          SelectedFragment{now->item_id, static_cast<std::uint8_t>(kind == LinkKind::Email ? 1 : 0),
                           item->summary->str()};
    }
  }
  list_->set_selected_fragment(std::move(fragment));
  ui::TooltipOverlay* overlay = tooltips(list_);
  if (now && now->hit.kind == CardHit::Kind::Snippet) {
    Q_EMIT snippet_hovered(QString::fromStdString(now->item_id), now->hit.index, true);
  }
  // Comes after the chip signal, which is therefore sent even without an overlay.
  if (!overlay) return;
  if (now && now->hit.tooltip) {
    const QRectF rect = now->hit.rect;
    const QPoint top_left = list_->viewport()->mapTo(list_->window(), rect.topLeft().toPoint());
    overlay->show(QString::fromStdString(*now->hit.tooltip), QRect(top_left, rect.size().toSize()));
  } else {
    overlay->hide();
  }
}

// Sends the closing false for a hovered chip and forgets a pending press, so a later release is no
// click.
void RowCardInput::leave() {
  list_->set_selected_fragment(std::nullopt);
  if (hovered_ && hovered_->hit.kind == CardHit::Kind::Snippet) {
    Q_EMIT snippet_hovered(QString::fromStdString(hovered_->item_id), hovered_->hit.index, false);
  }
  hovered_.reset();
  pressed_.reset();
  list_->set_card_pointer(std::nullopt, std::nullopt);
  if (ui::TooltipOverlay* overlay = tooltips(list_)) overlay->hide();
}

bool RowCardInput::eventFilter(QObject* watched, QEvent* event) {
  if (watched != list_->viewport()) return false;
  switch (event->type()) {
    case QEvent::MouseMove:
      // Moves are observed but not consumed, so the list still receives them.
      hover(static_cast<QMouseEvent*>(event)->position());
      return false;
    case QEvent::Leave:
      leave();
      return false;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      const auto target = target_at(mouse->position());
      if (!target) return false;
      const bool snippet = target->hit.kind == CardHit::Kind::Snippet;
      if (mouse->button() == Qt::LeftButton) {
        if (ui::TooltipOverlay* overlay = tooltips(list_)) overlay->hide_now();
        // The second press of a double click is consumed but not stored, so a double click gives
        // one click signal, from its first press and release.
        if (event->type() == QEvent::MouseButtonPress) pressed_ = target;
        return true;
      }
      // A middle press on a button is swallowed without effect; on a link, or a chip that is not
      // actionable, it goes on to the list.
      if (mouse->button() == Qt::MiddleButton) {
        if (target->hit.kind == CardHit::Kind::Action) return true;
        if (snippet && target->hit.actionable) {
          if (event->type() == QEvent::MouseButtonPress) {
            Q_EMIT snippet_middle_pressed(QString::fromStdString(target->item_id),
                                          target->hit.index);
          }
          return true;
        }
      }
      return false;
    }
    case QEvent::MouseButtonRelease: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton || !pressed_) return false;
      const Target pressed = *pressed_;
      // Cleared before the comparison, so a release elsewhere cancels the click. That release is
      // still consumed, since the list never saw its press.
      pressed_.reset();
      const auto target = target_at(mouse->position());
      if (target && target->item_id == pressed.item_id && same_place(target->hit, pressed.hit)) {
        const QString id = QString::fromStdString(pressed.item_id);
        switch (pressed.hit.kind) {
          case CardHit::Kind::Action:
            Q_EMIT action_clicked(id, pressed.hit.action);
            break;
          case CardHit::Kind::Snippet:
            Q_EMIT snippet_clicked(id, pressed.hit.index, pressed.hit.actionable);
            break;
          case CardHit::Kind::Link:
            Q_EMIT link_clicked(id);
            break;
        }
      }
      return true;
    }
    default:
      return false;
  }
}

}  // namespace sv::app::clipboard
