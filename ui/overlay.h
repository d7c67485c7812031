#pragma once

// The overlay host of a window: keeps the window's toasts (ids, replacement
// keys, display timers) and its tooltip overlay, and keeps their layers,
// child widgets of the window, above everything else in it (dialogs too).
// Install it once per window, when the window is made.

#include <cstdint>
#include <optional>
#include <vector>

#include <QObject>
#include <QString>

#include "ui/toast.h"

namespace sv::ui {

class TooltipOverlay;

struct ToastEntry {
  std::uint64_t id = 0;  // unique in the window; a replacement takes a new one
  std::optional<ToastAction> action;
  std::optional<QString> key;
  QString message;
  ToastKind kind = ToastKind::Info;
  bool leaving = false;  // the display time is over; removed shortly after
};

class Overlays final : public QObject {
  Q_OBJECT

 public:
  // The host of `window`, made on the first call.
  static Overlays* install(QWidget* window);

  // Shows `toast`: a toast with a key replaces, in place, the first entry
  // with the same key; it is dismissed after its duration, and removed
  // 200 ms later (at once under reduce motion, read now).
  void show_toast(Toast toast);

  [[nodiscard]] const std::vector<ToastEntry>& toasts() const { return toasts_; }
  [[nodiscard]] const std::vector<ToastView*>& toast_views() const { return views_; }
  [[nodiscard]] TooltipOverlay& tooltip_overlay() const { return *tooltip_overlay_; }
  [[nodiscard]] QWidget* window() const { return window_; }

  // Places the toast stack and raises the layers above the window's content.
  void relayout();

 Q_SIGNALS:
  void changed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit Overlays(QWidget* window);
  void dismiss(std::uint64_t id, bool reduce_motion);
  void remove(std::uint64_t id);
  void raise_layers();

  QWidget* window_;
  TooltipOverlay* tooltip_overlay_;
  std::vector<ToastEntry> toasts_;
  std::vector<ToastView*> views_;  // one per entry, in the same order
  std::uint64_t next_toast_id_ = 0;
};

// The overlay host of `window`'s top-level window, or none.
[[nodiscard]] Overlays* window_overlays(const QWidget* window);

// Shows `toast` in `window`; a window without a host drops it silently.
void overlays(Toast toast, const QWidget* window);

}  // namespace sv::ui
