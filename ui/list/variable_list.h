#pragma once

// VariableList: a scroll area that paints its own rows from a
// VariableListState. Only the rows in the viewport and 200 px around it are
// measured and painted, so a frame costs the same for ten rows or a million.
//
// Nothing ticks while nothing moves: a subclass that animates (smooth
// scrolling, a drag) asks for the next frame with request_frame(), which
// arms one precise 16 ms timer; frames stop as soon as nobody asks.
//
// A scrolling frame paints only what is new. Over an opaque background the
// rows are drawn into a buffer of the viewport, at whole pixels of the
// scroll position; the next frame moves the buffer by the distance
// scrolled and paints only the strip that came into view and the rows
// whose fingerprint or place changed. A frame looks exactly as a full
// paint at that position would.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <QAbstractScrollArea>
#include <QImage>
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
  // The next paint draws every row again (the viewport showed something
  // else in between).
  void forget_painted_rows() { painted_.valid = false; }

 protected:
  // Before the layout of every frame.
  virtual void before_layout() {}
  // After the layout, before painting: the rows are laid out.
  virtual void after_layout() {}
  [[nodiscard]] virtual float measure_row(std::size_t row, float width) = 0;
  virtual void paint_row(QPainter& painter, std::size_t row, const QRectF& bounds) = 0;
  // Everything a row's pixels depend on besides its place, as numbers that
  // change when any of it does; asked for every row in view before each
  // buffered paint (`bounds` is where the row is painted). A row whose
  // fingerprints and place are unchanged is moved, not painted again; one
  // where only a part changed is painted again in that part's band.
  struct RowPart {
    std::uint64_t print = 0;  // what the part alone depends on
    float top = 0;            // its band, from the row's top
    float height = 0;
  };
  struct RowPrint {
    std::uint64_t body = 0;          // all but the parts; 0 paints the row every time
    std::array<RowPart, 2> parts{};  // a divider, a breathing placeholder
  };
  [[nodiscard]] virtual RowPrint row_fingerprint(std::size_t /*row*/, const QRectF& /*bounds*/) {
    return {};
  }
  // What all rows depend on (colours, scale, the date of the clock): a
  // change paints every row again.
  [[nodiscard]] virtual std::uint64_t frame_fingerprint() { return 0; }

  void paintEvent(QPaintEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  // A row as the buffer holds it.
  struct PaintedRow {
    std::size_t row = 0;
    double top = 0;  // in the buffer
    float height = 0;
    RowPrint print;
  };
  // What the buffer shows.
  struct Painted {
    bool valid = false;
    int offset = 0;  // the whole-pixel scroll position it was painted at
    std::uint64_t frame = 0;
    std::vector<PaintedRow> rows;
  };

  void frame();
  void sync_scrollbar();
  // Paints every row at the exact scroll position (a viewport over a
  // background that is not one opaque colour).
  void paint_direct(QPainter& painter);
  // Brings the buffer up to date and draws it.
  void paint_buffered(QPainter& painter, const QColor& backdrop);

  VariableListState state_;
  QTimer frame_timer_;
  bool syncing_ = false;
  QImage buffer_;
  Painted painted_;
};

}  // namespace sv::ui
