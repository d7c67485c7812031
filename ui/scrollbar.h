#pragma once

// ListScrollbar: the thin scrollbar of the system's windows, for a list
// that scrolls by itself and for ScrollArea; vertical unless asked. It draws only a rounded
// thumb on a clear track; Qt's scroll bar keeps the dragging and the clicks
// on the track.

#include <QScrollBar>

namespace sv::ui {

struct ScrollbarStyle {
  float width;  // 0.625 rem
  float thumb;  // 0.375 rem thick
  QColor thumb_color;
};
[[nodiscard]] ScrollbarStyle scrollbar_style(bool hovered);

class ListScrollbar final : public QScrollBar {
  Q_OBJECT

 public:
  explicit ListScrollbar(const QString& id, QWidget* parent = nullptr,
                         Qt::Orientation orientation = Qt::Vertical);

  [[nodiscard]] ScrollbarStyle style_record() const;
  // Where the thumb is drawn.
  [[nodiscard]] QRect thumb_rect() const;
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace sv::ui
