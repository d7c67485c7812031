/*
 * Runs a window's toast stack and keeps its overlay layers on top. A toast goes from show_toast
 * through a timed dismiss to remove, and the timers find it by its id, so a timer whose entry was
 * replaced or removed finds nothing and does nothing. toasts_ and views_ are parallel vectors: an
 * entry and its view share an index, and both must change together. The event filter on the window
 * restores places and stacking when it resizes or gains a child.
 */
#include "ui/overlay.h"

#include <algorithm>

#include <QEvent>
#include <QWidget>

#include "ui/delay.h"
#include "ui/reduce_motion.h"
#include "ui/tooltip.h"

namespace sv::ui {

// Looks up from the top-level window, so a call with a nested widget returns the same host. A new
// host is a child of that window and is destroyed with it.
Overlays* Overlays::install(QWidget* window) {
  if (Overlays* existing = window_overlays(window)) return existing;
  return new Overlays(window->window());
}

Overlays::Overlays(QWidget* window)
    : QObject(window), window_(window), tooltip_overlay_(new TooltipOverlay(window, this)) {
  setObjectName(QStringLiteral("sv-overlays"));
  window_->installEventFilter(this);
  connect(tooltip_overlay_, &TooltipOverlay::changed, this, &Overlays::changed);
  hide_tooltips_when_dialogs_open();
}

void Overlays::show_toast(Toast toast) {
  const bool reduce = reduce_motion();
  const std::uint64_t id = ++next_toast_id_;
  const auto same_key = [&](const ToastEntry& entry) {
    return toast.key && entry.key && *entry.key == *toast.key;
  };
  const auto found = std::find_if(toasts_.begin(), toasts_.end(), same_key);
  std::size_t index = 0;
  if (found != toasts_.end()) {
    // The fresh id cuts off the timers of the earlier show: one set for id 1 no longer matches
    // once the entry is id 3.
    found->id = id;
    found->message = std::move(toast.message);
    found->action = std::move(toast.action);
    found->kind = toast.kind;
    found->leaving = false;
    index = static_cast<std::size_t>(found - toasts_.begin());
  } else {
    toasts_.push_back({id, std::move(toast.action), std::move(toast.key), std::move(toast.message),
                       toast.kind, false});
    views_.push_back(new ToastView(window_));
    index = toasts_.size() - 1;
  }
  // Last used before changed goes out: a slot that shows another toast could reallocate the
  // vector.
  const ToastEntry& entry = toasts_[index];
  views_[index]->show_entry(id, entry.kind, entry.message, entry.action, reduce);
  views_[index]->show();
  relayout();
  Q_EMIT changed();
  DelayScheduler::instance().schedule(this, toast.duration,
                                      [this, id, reduce] { dismiss(id, reduce); });
}

void Overlays::dismiss(std::uint64_t id, bool reduce_motion) {
  const auto found = std::find_if(toasts_.begin(), toasts_.end(),
                                  [id](const ToastEntry& entry) { return entry.id == id; });
  if (found == toasts_.end()) return;  // replaced or removed meanwhile
  found->leaving = true;
  views_[static_cast<std::size_t>(found - toasts_.begin())]->start_leaving(reduce_motion);
  Q_EMIT changed();
  // Both ways look the id up again, since a slot on changed may have altered the vectors.
  if (reduce_motion) {
    remove(id);
    return;
  }
  DelayScheduler::instance().schedule(this, kToastAnimation, [this, id] { remove(id); });
}

void Overlays::remove(std::uint64_t id) {
  const auto found = std::find_if(toasts_.begin(), toasts_.end(),
                                  [id](const ToastEntry& entry) { return entry.id == id; });
  if (found == toasts_.end()) return;
  // Taken before erase, which invalidates the iterator.
  const auto index = found - toasts_.begin();
  toasts_.erase(found);
  ToastView* view = views_[static_cast<std::size_t>(index)];
  views_.erase(views_.begin() + index);
  view->hide();
  view->deleteLater();
  relayout();
  Q_EMIT changed();
}

void Overlays::relayout() {
  const int width = window_->width();
  int y = static_cast<int>(toast_style().stack_top);
  for (ToastView* view : views_) {
    view->place(y, width);
    y += view->height();
  }
  raise_layers();
}

// The tooltip comes last and so ends above the toasts.
void Overlays::raise_layers() {
  for (ToastView* view : views_) view->raise_layer();
  tooltip_overlay_->raise_layer();
}

bool Overlays::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_) {
    if (event->type() == QEvent::Resize) {
      relayout();
    } else if (event->type() == QEvent::ChildAdded) {
      // A later child (a dialog, a panel) would cover the layers.
      raise_layers();
    }
  }
  return QObject::eventFilter(watched, event);
}

Overlays* window_overlays(const QWidget* window) {
  if (window == nullptr) return nullptr;
  return window->window()->findChild<Overlays*>(QString(), Qt::FindDirectChildrenOnly);
}

void overlays(Toast toast, const QWidget* window) {
  if (Overlays* host = window_overlays(window)) host->show_toast(std::move(toast));
}

}  // namespace sv::ui
