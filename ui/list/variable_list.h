#pragma once

// VariableList: a scroll area that paints its own rows from a
// VariableListState. Only the rows in the viewport and 200 px around it are
// measured and painted, so a frame costs the same for ten rows or a million.
//
// Nothing ticks while nothing moves: a subclass that animates (smooth
// scrolling, a drag) asks for the next frame with request_frame(), which
// arms one precise 16 ms timer; frames stop as soon as nobody asks.

#include <cstddef>

#include <QAbstractScrollArea>
#include <QTimer>

#include "ui/list/variable_list_state.h"

class QPainter;

namespace sv::ui {

class VariableList : public QAbstractScrollArea {
  Q_OBJECT

 public:
  static constexpr float kOverdraw = 200;
  static constexpr int kFrameMs = 16;

  // `id` is the objectName; the scrollbar's is `id` and "-scrollbar".
  explicit VariableList(const QString& id, QWidget* parent = nullptr);

  [[nodiscard]] VariableListState& list_state() { return state_; }
  [[nodiscard]] const VariableListState& list_state() const { return state_; }

  // Asks for one more frame in 16 ms.
  void request_frame();
  [[nodiscard]] bool frame_timer_active() const { return frame_timer_.isActive(); }

  // Runs one frame without painting: the bookkeeping, the layout and the
  // probe, as a paint would. For views that are not shown and for tests.
  void run_frame();

 protected:
  // Before the layout of every frame.
  virtual void before_layout() {}
  // After the layout, before painting: the rows are laid out.
  virtual void after_layout() {}
  [[nodiscard]] virtual float measure_row(std::size_t row, float width) = 0;
  virtual void paint_row(QPainter& painter, std::size_t row, const QRectF& bounds) = 0;

  void paintEvent(QPaintEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  void frame();
  void sync_scrollbar();

  VariableListState state_;
  QTimer frame_timer_;
  bool syncing_ = false;
};

}  // namespace sv::ui
