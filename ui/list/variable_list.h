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
//
// While the list scrolls, the idle time between two frames paints ahead:
// the rows the next frame is expected to show (the same distance further)
// that it could not just move are painted whole, as that frame will see
// them, into a small cache of row pictures; the frame then copies them.
// A row painted for a frame is kept in the cache too, so a row that comes
// into view over several frames is painted once.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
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
  void forget_painted_rows() {
    painted_.valid = false;
    forget_row_pictures();
  }
  // Draws the buffer as the last buffered paint left it, when it still
  // fits the viewport; whether it did. For a view that keeps its last
  // frame up while the rows it will show are on their way.
  bool paint_last_frame(QPainter& painter);
  // Without row pictures every row is painted in place and nothing is
  // painted ahead: what the pictures must look like, for tests.
  void set_row_pictures(bool on) {
    row_pictures_ = on;
    forget_row_pictures();
  }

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
    friend bool operator==(const RowPart&, const RowPart&) = default;
  };
  struct RowPrint {
    std::uint64_t body = 0;          // all but the parts; 0 paints the row every time
    std::array<RowPart, 2> parts{};  // a divider, a breathing placeholder
    friend bool operator==(const RowPrint&, const RowPrint&) = default;
  };
  [[nodiscard]] virtual RowPrint row_fingerprint(std::size_t /*row*/, const QRectF& /*bounds*/) {
    return {};
  }
  // What all rows depend on (colours, scale, the date of the clock): a
  // change paints every row again.
  [[nodiscard]] virtual std::uint64_t frame_fingerprint() { return 0; }
  // Rows whose look follows the top row (a subclass's keyboard place
  // does) are painted ahead as they will look under the next frame's top
  // row: the list names that row before it asks for their fingerprints and
  // paints them, and nothing (nullopt) when it is done.
  virtual void predict_top_row(std::optional<std::size_t> /*row*/) {}

  void paintEvent(QPaintEvent* event) override;
  // A hidden list keeps no row pictures.
  void hideEvent(QHideEvent* event) override;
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
    int offset = 0;    // the whole-pixel scroll position it was painted at
    int scrolled = 0;  // the distance the buffer moved for it
    std::uint64_t frame = 0;
    std::vector<PaintedRow> rows;
  };
  // A row painted whole over the backdrop, in the picture's device lines
  // as in the buffer's: its top lies `shift` lines below the picture's top
  // line. Only the lines the row alone covers are copied from it.
  struct RowPicture {
    std::size_t row = 0;
    float height = 0;
    double shift = 0;
    RowPrint print;
    QImage image;
    int owned_from = 0;  // the lines copied, [from, to); empty when unusable
    int owned_to = 0;
    std::uint64_t used = 0;  // the paint that last drew it or painted it ahead
  };

  void frame();
  void sync_scrollbar();
  // Paints every row at the exact scroll position (a viewport over a
  // background that is not one opaque colour).
  void paint_direct(QPainter& painter);
  // Whether the row painted before is the same row, unchanged, where the
  // buffer moved by `scrolled` puts it: it needs no painting.
  [[nodiscard]] static bool only_moved(const PaintedRow& before, const PaintedRow& now,
                                       int scrolled);
  [[nodiscard]] static int distance_moved(const std::vector<PaintedRow>& before,
                                          const std::vector<PaintedRow>& now, int offset_change);
  // Brings the buffer up to date and draws it.
  void paint_buffered(QPainter& painter, const QColor& backdrop);
  // The index of a row's picture, from the cache or painted now; none for
  // a row between pixels or without a fingerprint.
  std::optional<std::size_t> row_picture(const PaintedRow& row, const QColor& backdrop);
  // Between frames of a scroll: fills the cache for the next frame.
  void paint_ahead();
  void forget_row_pictures() { pictures_.clear(); }

  VariableListState state_;
  QTimer frame_timer_;
  bool syncing_ = false;
  QImage buffer_;
  Painted painted_;
  QColor painted_backdrop_;
  bool row_pictures_ = true;
  std::vector<RowPicture> pictures_;
  std::uint64_t paints_ = 0;  // buffered paints so far
  QTimer ahead_timer_;
};

}  // namespace sv::ui
