#pragma once

// Toasts: the capsule of one notice (kind icon, message, optional action
// link) and the view that shows it in a window's toast stack, with its
// entrance (slide down 8 px while fading in) and exit (fade out), both
// 200 ms. The overlay host (ui/overlay.h) keeps the entries and places the
// views.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include <QFont>
#include <QPointer>
#include <QString>

#include "ui/animation.h"
#include "ui/themed_widget.h"

class QGraphicsOpacityEffect;

namespace sv::ui {

enum class ToastKind : std::uint8_t { Info = 0, Success = 1, Warning = 2, Error = 3 };

// The action link of a toast; the handler gets the toast's window.
struct ToastAction {
  QString label;
  std::function<void(QWidget* window)> handler;
};

// What a view hands to the overlay host to show.
struct Toast {
  Toast(ToastKind kind, QString message) : message(std::move(message)), kind(kind) {}

  std::chrono::nanoseconds duration = std::chrono::seconds(3);
  QString message;
  std::optional<QString> key;  // a toast with a key replaces the earlier one with that key
  std::optional<ToastAction> action;
  ToastKind kind;
};

inline constexpr std::chrono::milliseconds kToastAnimation{200};

// Everything a capsule paints with, from the current theme.
struct ToastStyle {
  QFont font;             // 0.875 rem
  float line_height;      // 1.375 rem
  float padding_x;        // 0.75 rem
  float padding_y;        // 0.5625 rem
  float gap;              // 0.5 rem between icon, message and link
  float icon_size;        // 1 rem
  float icon_top;         // 0.1875 rem: centres the icon on the first line
  float radius;           // 0.375 rem
  float wrapper_padding;  // 0.5 rem around the capsule in the stack
  float stack_top;        // 0.5 rem from the window's top edge
};
[[nodiscard]] ToastStyle toast_style();

class ToastActionLink;

// One toast's capsule: sized by fit_width(), wrapping the message inside
// the width it is given.
class ToastCapsule final : public ThemedWidget {
  Q_OBJECT

 public:
  ToastCapsule(ToastKind kind, QString message, std::optional<ToastAction> action,
               QWidget* parent = nullptr);

  void set_content(ToastKind kind, QString message, std::optional<ToastAction> action);
  // Resizes to the natural size, at most `max_width` wide.
  void fit_width(int max_width);
  [[nodiscard]] QSize size_for_width(int max_width) const;
  [[nodiscard]] const QStringList& message_lines() const { return lines_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  struct Layout {
    QStringList lines;
    int text_width = 0;
    QSize size;
  };
  [[nodiscard]] Layout layout_for(int max_width) const;

  ToastKind kind_;
  QString message_;
  std::optional<ToastAction> action_;
  ToastActionLink* link_ = nullptr;
  QStringList lines_;
  int text_width_ = 0;
  int width_limit_ = QWIDGETSIZE_MAX;
};

// A toast in the stack: the capsule inside the 8 px wrapper padding, which
// holds its shadow, and the animation of the entry it shows. The wrapper
// takes no clicks, so its padding never hides what lies under it; the
// capsule, a sibling above it in the same window, takes the clicks on the
// toast.
class ToastView final : public ThemedWidget {
  Q_OBJECT

 public:
  explicit ToastView(QWidget* window);
  ~ToastView() override;
  ToastView(const ToastView&) = delete;
  ToastView& operator=(const ToastView&) = delete;

  void setVisible(bool visible) override;
  // Raises the wrapper and the capsule above it over the window's other
  // children.
  void raise_layer();

  // Shows an entry that is new or replaced an earlier one: the entrance runs
  // again unless `reduce_motion`.
  void show_entry(std::uint64_t id, ToastKind kind, const QString& message,
                  const std::optional<ToastAction>& action, bool reduce_motion);
  // The display time is over: fades out from the present opacity's start.
  void start_leaving(bool reduce_motion);

  // Sizes the view for a window `window_width` wide and places it centred
  // with its top at `top`, plus the entrance offset.
  void place(int top, int window_width);

  [[nodiscard]] std::uint64_t id() const { return id_; }
  [[nodiscard]] ToastCapsule* capsule() const { return capsule_.data(); }
  [[nodiscard]] qreal opacity() const { return opacity_; }
  [[nodiscard]] qreal offset() const { return offset_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void apply_step(bool leaving, float progress);
  void stop_animation();
  void move_with_capsule(QPoint to);

  // A child of the window, which may delete it before this view.
  QPointer<ToastCapsule> capsule_;
  QGraphicsOpacityEffect* effect_;
  QGraphicsOpacityEffect* capsule_effect_;
  std::uint64_t id_ = 0;
  AnimationId animation_ = 0;
  qreal opacity_ = 1.0;
  qreal offset_ = 0.0;
  QPoint slot_;
};

}  // namespace sv::ui
