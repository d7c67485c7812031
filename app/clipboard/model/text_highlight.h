#pragma once

// The highlights over an image's recognised text, in view coordinates: the
// quadrilateral of every line, and that of a selection, one per line it
// touches, running along the line's top and bottom edges between the
// selected caret positions, so that it keeps the line's tilt and the image's
// quarter turns.

#include <cstddef>
#include <optional>
#include <span>

#include "app/clipboard/model/viewer_text.h"

namespace sv::app::clipboard {

// Highlights for the caret range from..to (from < to) over `lines`, in line
// order; a lazy step. A line without caret positions is skipped.
class TextSelectionQuads {
 public:
  using Value = Quad;
  TextSelectionQuads(std::span<const ViewerTextLine> lines, std::size_t from, std::size_t to,
                     const DisplayRect& layout)
      : lines_(lines), from_(from), to_(to), layout_(layout) {}

  std::optional<Quad> next();

 private:
  std::span<const ViewerTextLine> lines_;
  std::size_t index_ = 0;
  std::size_t from_;
  std::size_t to_;
  DisplayRect layout_;
};

[[nodiscard]] inline TextSelectionQuads text_selection_quads(std::span<const ViewerTextLine> lines,
                                                             std::size_t from, std::size_t to,
                                                             const DisplayRect& layout) {
  return {lines, from, to, layout};
}

// The displayed quadrilateral of every line with characters, in line order;
// a lazy step.
class TextLineQuads {
 public:
  using Value = Quad;
  TextLineQuads(std::span<const ViewerTextLine> lines, const DisplayRect& layout)
      : lines_(lines), layout_(layout) {}

  std::optional<Quad> next();

 private:
  std::span<const ViewerTextLine> lines_;
  std::size_t index_ = 0;
  DisplayRect layout_;
};

[[nodiscard]] inline TextLineQuads text_line_quads(std::span<const ViewerTextLine> lines,
                                                   const DisplayRect& layout) {
  return {lines, layout};
}

}  // namespace sv::app::clipboard
