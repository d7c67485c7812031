/*
 * Finds a row's top, or the row at a pixel, in logarithmic time by keeping heights and counts of
 * measured rows in two Fenwick trees; unmeasured rows count at one estimate. The scroll position
 * is an anchor, a row and an offset into it, so a height measured above changes the pixel position
 * but not what is on screen. layout() measures rows around the anchor, settles it and stores the
 * bounds that bounds() reads. set_viewport() has to come first, as rows are measured at the stored
 * width.
 */
#include "ui/list/variable_list_state.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace sv::ui {

namespace {

// Stored heights are clamped to 0 or more, so a negative one can't be mistaken for a measured row
// of height 0.
constexpr float kUnmeasured = -1;

// The lowest set bit, which is the number of rows a tree node covers: 12 (binary 1100) gives 4.
// Zero gives 0 and would stall a climbing loop, so nodes are numbered from 1.
std::size_t lowbit(std::size_t i) { return i & (~i + 1); }

}  // namespace

VariableListState::VariableListState(float overdraw, float estimate)
    : overdraw_(overdraw), estimate_(std::max(estimate, 1.0f)) {}

void VariableListState::reset(std::size_t n) {
  heights_.assign(n, kUnmeasured);
  height_tree_.assign(n + 1, 0);
  count_tree_.assign(n + 1, 0);
  measured_total_ = 0;
  measured_total_px_ = 0;
  anchor_ = {};
  laid_out_.clear();
  has_layout_ = false;
}

// Linear in the rows: nodes are visited in ascending order, so each one's sum is complete when it
// is added to its parent. With four rows, node 1 feeds 2, and nodes 2 and 3 feed 4.
void VariableListState::rebuild() {
  const std::size_t n = heights_.size();
  height_tree_.assign(n + 1, 0);
  count_tree_.assign(n + 1, 0);
  measured_total_ = 0;
  measured_total_px_ = 0;
  for (std::size_t i = 1; i <= n; ++i) {
    if (heights_[i - 1] >= 0) {
      height_tree_[i] += heights_[i - 1];
      count_tree_[i] += 1;
      ++measured_total_;
      measured_total_px_ += heights_[i - 1];
    }
    const std::size_t parent = i + lowbit(i);
    if (parent <= n) {
      height_tree_[parent] += height_tree_[i];
      count_tree_[parent] += count_tree_[i];
    }
  }
}

// Out-of-range arguments are cut to the list. Changes at the tail avoid the full rebuild that an
// edit elsewhere needs.
void VariableListState::splice(std::size_t start, std::size_t removed, std::size_t inserted) {
  const std::size_t n = heights_.size();
  start = std::min(start, n);
  removed = std::min(removed, n - start);
  const std::size_t old_rows = n;
  if (start + removed == n && inserted == 0) {
    // Cutting the tail: a Fenwick tree's prefix stays valid as it is.
    for (std::size_t i = start; i < n; ++i) {
      if (heights_[i] >= 0) {
        --measured_total_;
        measured_total_px_ -= heights_[i];
      }
    }
    heights_.resize(start);
    height_tree_.resize(start + 1);
    count_tree_.resize(start + 1);
  } else if (start == n && removed == 0) {
    // Appending unmeasured rows: each new node sums the measured rows it
    // covers, which are all older rows.
    heights_.resize(n + inserted, kUnmeasured);
    height_tree_.resize(n + inserted + 1, 0);
    count_tree_.resize(n + inserted + 1, 0);
    for (std::size_t i = n + 1; i <= n + inserted; ++i) {
      const std::size_t from = i - lowbit(i);  // the node covers rows from..i-1
      if (from < n) {
        // With 5 old rows and 3 new ones, node 8 covers everything and takes the sum of all 5,
        // node 6 takes row 4 alone, and node 7 stays 0.
        height_tree_[i] = measured_sum_before(n) - measured_sum_before(from);
        count_tree_[i] = static_cast<std::int64_t>(measured_count_before(n)) -
                         static_cast<std::int64_t>(measured_count_before(from));
      }
    }
  } else {
    heights_.erase(heights_.begin() + static_cast<std::ptrdiff_t>(start),
                   heights_.begin() + static_cast<std::ptrdiff_t>(start + removed));
    heights_.insert(heights_.begin() + static_cast<std::ptrdiff_t>(start), inserted, kUnmeasured);
    rebuild();
  }
  // Keeps the same row at the top: anchor 10 with 3 rows removed and 1 inserted at row 2 becomes
  // 8. An insertion right at the anchor goes above it. The check against the old row count keeps
  // an empty list's anchor at 0 when rows arrive.
  if (anchor_.row >= start + removed && anchor_.row < old_rows) {
    anchor_.row = anchor_.row - removed + inserted;
  } else if (anchor_.row >= start && anchor_.row < start + removed) {
    anchor_ = {start, 0};
  }
  if (heights_.empty()) {
    anchor_ = {};
  } else if (anchor_.row >= heights_.size()) {
    anchor_ = {heights_.size() - 1, 0};
  }
  laid_out_.clear();  // its row numbers are stale
}

void VariableListState::remeasure(std::size_t start, std::size_t end) {
  end = std::min(end, heights_.size());
  for (std::size_t row = start; row < end; ++row) {
    if (heights_[row] >= 0) {
      // Needs the old height, so it runs before the row is marked unmeasured.
      fenwick_add(row, -heights_[row], -1);
      heights_[row] = kUnmeasured;
    }
  }
}

void VariableListState::set_estimate(float height) {
  estimate_ = std::max(std::round(height), 1.0f);
}

void VariableListState::set_viewport(float width, float height) {
  if (width != viewport_width_) {
    // Heights depend on the width: every row is measured again.
    remeasure(0, heights_.size());
  }
  viewport_width_ = width;
  viewport_height_ = height;
}

// Rows count from 0 and nodes from 1: in a list of 8, row 4 updates nodes 5, 6 and 8. The count is
// signed so that a row can be taken out with -1.
void VariableListState::fenwick_add(std::size_t row, double height, std::int64_t count) {
  measured_total_px_ += height;
  measured_total_ = static_cast<std::size_t>(static_cast<std::int64_t>(measured_total_) + count);
  for (std::size_t i = row + 1; i < height_tree_.size(); i += lowbit(i)) {
    height_tree_[i] += height;
    count_tree_[i] += count;
  }
}

double VariableListState::measured_sum_before(std::size_t row) const {
  double sum = 0;
  for (std::size_t i = std::min(row, heights_.size()); i > 0; i -= lowbit(i))
    sum += height_tree_[i];
  return sum;
}

std::size_t VariableListState::measured_count_before(std::size_t row) const {
  std::int64_t count = 0;
  for (std::size_t i = std::min(row, heights_.size()); i > 0; i -= lowbit(i))
    count += count_tree_[i];
  return static_cast<std::size_t>(count);
}

// A row measured before adds only the difference and isn't counted twice. The row must exist; it
// is not checked here.
void VariableListState::set_height(std::size_t row, float height) {
  height = std::max(height, 0.0f);
  if (heights_[row] >= 0) {
    fenwick_add(row, static_cast<double>(height) - heights_[row], 0);
  } else {
    fenwick_add(row, height, 1);
  }
  heights_[row] = height;
}

// With 10 rows before it, 4 of them measured at 90 px together and an estimate of 20, the top is
// 90 + 6 * 20 = 210. The row after the last gives the content's height.
float VariableListState::row_top(std::size_t row) const {
  row = std::min(row, heights_.size());
  const std::size_t measured_rows = measured_count_before(row);
  return static_cast<float>(measured_sum_before(row) +
                            static_cast<double>(row - measured_rows) * estimate_);
}

float VariableListState::row_height(std::size_t row) const {
  if (row >= heights_.size()) return 0;
  return heights_[row] >= 0 ? heights_[row] : estimate_;
}

bool VariableListState::measured(std::size_t row) const {
  return row < heights_.size() && heights_[row] >= 0;
}

float VariableListState::content_height() const {
  return static_cast<float>(measured_total_px_ +
                            static_cast<double>(heights_.size() - measured_total_) * estimate_);
}

float VariableListState::max_scroll() const {
  return std::max(0.0f, content_height() - viewport_height_);
}

float VariableListState::scroll_px() const {
  if (heights_.empty()) return 0;
  return row_top(anchor_.row) + anchor_.offset;
}

// Walks down the tree by halving steps. For heights 10, 20, 30, 40 and y = 35, the step of 4 spans
// 100 and is refused, the step of 2 spans 30 and leaves 5, and row 2 is too tall for that: row 2,
// offset 5.
VariableListState::ScrollTop VariableListState::locate(double y) const {
  const std::size_t n = heights_.size();
  if (n == 0) return {};
  std::size_t pos = 0;
  double rest = std::max(y, 0.0);
  for (std::size_t step = std::bit_floor(n); step > 0; step >>= 1) {
    const std::size_t next = pos + step;
    if (next > n) continue;
    const double span =
        height_tree_[next] +
        static_cast<double>(static_cast<std::int64_t>(step) - count_tree_[next]) * estimate_;
    // A y exactly on a boundary belongs to the row below it, at offset 0.
    if (span <= rest) {
      pos = next;
      rest -= span;
    }
  }
  // At or past the end, the last row with its whole height as offset, so the row is always a valid
  // index.
  if (pos >= n) return {n - 1, row_height(n - 1)};
  return {pos, static_cast<float>(rest)};
}

void VariableListState::set_scroll_px(double y) {
  y = std::clamp(y, 0.0, static_cast<double>(max_scroll()));
  anchor_ = locate(y);
}

void VariableListState::scroll_to(std::size_t row, float offset) {
  if (heights_.empty()) {
    anchor_ = {};
    return;
  }
  // The offset is stored as given; normalize() brings it into range during the next layout.
  anchor_ = {std::min(row, heights_.size() - 1), offset};
}

void VariableListState::scroll_by(float pixels) {
  set_scroll_px(static_cast<double>(scroll_px()) + pixels);
}

// Scrolls as little as possible: with 100 px in view from 50, a row from 140 to 170 scrolls to 70.
// A row taller than the viewport is aligned by its top.
void VariableListState::reveal(std::size_t row) {
  if (row >= heights_.size()) return;
  const double top = row_top(row);
  const double height = row_height(row);
  const double y = scroll_px();
  if (top < y || height > viewport_height_) {
    set_scroll_px(top);
  } else if (top + height > y + viewport_height_) {
    set_scroll_px(top + height - viewport_height_);
  }
}

void VariableListState::normalize() {
  if (heights_.empty()) {
    anchor_ = {};
    return;
  }
  // An offset of 35 in a row 30 high becomes 5 in the next row. A valid anchor is left alone
  // because the trip through float pixels could round its offset in long content.
  const double y = static_cast<double>(row_top(anchor_.row)) + anchor_.offset;
  const double clamped = std::clamp(y, 0.0, static_cast<double>(max_scroll()));
  // Only an anchor outside its row or outside the content moves.
  if (clamped != y || anchor_.offset < 0 || anchor_.offset >= row_height(anchor_.row)) {
    anchor_ = locate(clamped);
  }
}

const std::vector<VariableListState::RowBounds>& VariableListState::layout(const Measure& measure) {
  laid_out_.clear();
  has_layout_ = true;
  const std::size_t n = heights_.size();
  if (n == 0) {
    anchor_ = {};
    return laid_out_;
  }
  auto measure_row = [&](std::size_t row) {
    if (heights_[row] < 0) set_height(row, measure(row, viewport_width_));
  };
  // Measuring can move the end of the content, which moves a clamped anchor:
  // a few rounds settle it (each round measures only rows on screen).
  for (int round = 0; round < 4; ++round) {
    const ScrollTop before = anchor_;
    // The anchor row's top relative to the viewport's, negative once scrolled into the row.
    double bottom = -anchor_.offset;
    for (std::size_t row = anchor_.row; row < n; ++row) {
      measure_row(row);
      bottom += heights_[row];
      if (bottom >= viewport_height_ + overdraw_) break;
    }
    normalize();
    if (anchor_ == before) break;
  }
  double above = anchor_.offset;
  std::size_t first = anchor_.row;
  // Measuring upwards leaves the anchor alone: its row keeps its place on screen while the pixel
  // position changes.
  while (first > 0 && above < overdraw_) {
    --first;
    measure_row(first);
    above += heights_[first];
  }
  // Read after the rows above are measured: if one estimated at 20 turns out 50, this and the tops
  // below it grow by 30 together and cancel out.
  const double scroll = scroll_px();
  double top = row_top(first) - scroll;
  for (std::size_t row = first; row < n; ++row) {
    if (top >= viewport_height_ + overdraw_) break;
    // Usually measured already, but the last round may have moved the anchor onto new rows.
    measure_row(row);
    laid_out_.push_back({row, static_cast<float>(top), heights_[row]});
    top += heights_[row];
  }
  return laid_out_;
}

std::optional<VariableListState::RowBounds> VariableListState::bounds(std::size_t row) const {
  if (!has_layout_ || laid_out_.empty() || row < laid_out_.front().row) return std::nullopt;
  // Laid-out rows are consecutive, so the distance from the first is the index: with row 40 first,
  // row 43 is at 3.
  const std::size_t index = row - laid_out_.front().row;
  if (index >= laid_out_.size()) return std::nullopt;
  return laid_out_[index];
}

}  // namespace sv::ui
