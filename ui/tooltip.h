#pragma once

// Tooltips: a short text shown next to a control while the pointer rests on
// it. with_tooltip() attaches the listeners to a widget; the window's
// tooltip overlay (held by its overlay host, ui/overlay.h) shows the bubble
// 500 ms after the pointer entered, hides it 300 ms after it left, replaces
// a visible tooltip at once, and hides it at once on a left press. A
// tooltip goes at once when its element is hidden or destroyed, and every
// tooltip goes when a dialog or a menu opens.

#include <chrono>
#include <cstdint>

#include <QFont>
#include <QObject>
#include <QRect>
#include <QString>

#include "ui/animation.h"
#include "ui/delay.h"
#include "ui/themed_widget.h"

namespace sv::ui {

inline constexpr std::chrono::milliseconds kTooltipShowDelay{500};
inline constexpr std::chrono::milliseconds kTooltipHideDelay{300};
inline constexpr std::chrono::milliseconds kTooltipFadeIn{100};

// Everything a bubble paints with, from the current theme.
struct TooltipStyle {
  QFont font;         // 0.875 rem
  float line_height;  // 1.375 rem
  float min_height;   // 2 rem
  float max_width;    // 15.625 rem
  float padding_x;    // 0.5 rem
  float padding_y;    // 0.375 rem
  float radius;       // 0.3125 rem
  float margin;       // 0.5 rem around the bubble: its gap to the anchor
};
[[nodiscard]] TooltipStyle tooltip_style();

// The bubble: the text wrapped inside the maximum width.
class TooltipBubble final : public ThemedWidget {
  Q_OBJECT

 public:
  explicit TooltipBubble(QString text, QWidget* parent = nullptr);

  void set_text(QString text);
  [[nodiscard]] const QString& text() const { return text_; }
  [[nodiscard]] const QStringList& lines() const { return lines_; }
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void wrap();

  QString text_;
  QStringList lines_;
  int text_width_ = 0;
};

// The window's tooltip overlay: one bubble, placed below its anchor (above
// when there is no room), kept inside the window.
class TooltipOverlay final : public QObject {
  Q_OBJECT

 public:
  TooltipOverlay(QWidget* window, QObject* parent);

  // `anchor` in the window's coordinates; the tooltip goes with `owner`
  // when one is given.
  void show(QString text, QRect anchor, const QObject* owner = nullptr);
  void hide();
  void hide_now();

  [[nodiscard]] bool visible() const { return visible_; }
  // The owner of the tooltip shown or about to show.
  [[nodiscard]] const QObject* owner() const { return owner_; }
  [[nodiscard]] std::uint64_t showing() const { return showing_; }
  // The tooltip's layer: the bubble in its 0.5 rem margin ("sv-tooltip").
  [[nodiscard]] QWidget* layer() const { return layer_; }
  [[nodiscard]] TooltipBubble* bubble() const { return bubble_; }
  void raise_layer();

 Q_SIGNALS:
  void changed();

 private:
  void present(bool replaced);
  void place();
  void cancel_pending();

  QWidget* window_;
  QWidget* layer_;
  TooltipBubble* bubble_;
  QString text_;
  QRect anchor_;
  const QObject* owner_ = nullptr;
  QMetaObject::Connection owner_gone_;
  bool visible_ = false;
  std::uint64_t showing_ = 0;
  DelayId pending_show_ = 0;
  DelayId pending_hide_ = 0;
  AnimationId fade_ = 0;
};

// Gives `element` a tooltip: shown while the pointer rests on it, hidden at
// once by a left press. A second call replaces the text. A widget whose
// window has no overlay host shows none.
void with_tooltip(QWidget* element, QString text);

// Hides every window's tooltip at once and drops the pending ones.
void hide_all_tooltips();
// From now on a dialog or a menu that opens (a dialog layer, a dialog or a
// popup window) hides every tooltip. Installed once, by the first overlay
// host; later calls do nothing.
void hide_tooltips_when_dialogs_open();

}  // namespace sv::ui
