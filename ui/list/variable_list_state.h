#pragma once

// VariableListState: the scroll position and row heights of a list whose
// rows have different heights, for lists of any length.
//
// The anchor (the first visible row and the pixel offset into it) is the
// truth: measuring rows above it, splicing rows in elsewhere or changing the
// estimate never moves what is on screen. Heights that were measured are
// kept in Fenwick trees together with the count of measured rows, so a row's
// position and the row at a pixel are found in O(log n), and rows not
// measured yet count with one estimated height that can change at once.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace sv::ui {

class VariableListState {
 public:
  struct ScrollTop {
    std::size_t row = 0;
    float offset = 0;  // pixels of `row` above the viewport top
    friend bool operator==(const ScrollTop&, const ScrollTop&) = default;
  };
  // A row laid out in the last layout: its top relative to the viewport top.
  struct RowBounds {
    std::size_t row = 0;
    float top = 0;
    float height = 0;
  };
  // The height of a row at a width; called for rows that are laid out and
  // not measured yet.
  using Measure = std::function<float(std::size_t row, float width)>;

  explicit VariableListState(float overdraw = 200, float estimate = 48);

  [[nodiscard]] std::size_t item_count() const { return heights_.size(); }
  [[nodiscard]] float overdraw() const { return overdraw_; }

  // n rows, none measured, scrolled to the top.
  void reset(std::size_t n);
  // Replaces rows start..start+removed by `inserted` unmeasured rows. The
  // anchor keeps its row; when the anchor row itself is removed the first
  // row after the removed ones takes its place at offset 0.
  void splice(std::size_t start, std::size_t removed, std::size_t inserted);
  // Forgets the heights of rows start..end so the next layout measures them.
  void remeasure(std::size_t start, std::size_t end);

  // The height counted for rows not measured yet, to the whole pixel: with
  // rows measured at whole pixels the rows' tops stay on the pixel grid,
  // and a row measured in place of its estimate moves the rest by whole
  // pixels, which a scrolled picture can follow.
  void set_estimate(float height);
  [[nodiscard]] float estimate() const { return estimate_; }

  void set_viewport(float width, float height);
  [[nodiscard]] float viewport_width() const { return viewport_width_; }
  [[nodiscard]] float viewport_height() const { return viewport_height_; }

  [[nodiscard]] ScrollTop scroll_top() const { return anchor_; }
  void scroll_to(std::size_t row, float offset);
  // Positive scrolls down; stops at the top and at the end.
  void scroll_by(float pixels);
  // Scrolls the least that shows the whole row (its top when it is taller
  // than the viewport).
  void reveal(std::size_t row);

  // The scroll position in pixels (content coordinates of the viewport top).
  [[nodiscard]] float scroll_px() const;
  [[nodiscard]] float content_height() const;
  [[nodiscard]] float max_scroll() const;
  // Content coordinate of a row's top, and a row's current height.
  [[nodiscard]] float row_top(std::size_t row) const;
  [[nodiscard]] float row_height(std::size_t row) const;
  [[nodiscard]] bool measured(std::size_t row) const;
  [[nodiscard]] std::size_t measured_count() const { return measured_total_; }

  // Lays out the rows in the viewport and `overdraw` pixels above and below
  // it, measuring those not measured yet, and keeps the anchor inside the
  // content. Work is bounded by the rows on screen, not by the row count.
  const std::vector<RowBounds>& layout(const Measure& measure);
  // The rows of the last layout, in row order.
  [[nodiscard]] const std::vector<RowBounds>& laid_out() const { return laid_out_; }
  [[nodiscard]] bool has_layout() const { return has_layout_; }
  // A row's bounds after the last layout, when it was laid out.
  [[nodiscard]] std::optional<RowBounds> bounds(std::size_t row) const;

 private:
  // Prefix sums over rows 0..row-1.
  [[nodiscard]] double measured_sum_before(std::size_t row) const;
  [[nodiscard]] std::size_t measured_count_before(std::size_t row) const;
  void fenwick_add(std::size_t row, double height, std::int64_t count);
  void rebuild();
  void set_height(std::size_t row, float height);
  // The row at content coordinate y and the offset into it.
  [[nodiscard]] ScrollTop locate(double y) const;
  void set_scroll_px(double y);
  void normalize();

  float overdraw_;
  float estimate_;
  float viewport_width_ = 0;
  float viewport_height_ = 0;
  std::vector<float> heights_;  // measured height, or a negative value when not measured
  std::vector<double> height_tree_;
  std::vector<std::int64_t> count_tree_;
  std::size_t measured_total_ = 0;
  double measured_total_px_ = 0;
  ScrollTop anchor_;
  std::vector<RowBounds> laid_out_;
  bool has_layout_ = false;
};

}  // namespace sv::ui
