#include "app/clipboard/model/text_highlight.h"

#include <algorithm>

namespace sv::app::clipboard {
namespace {

PointF along(const PointF& a, const PointF& b, float t) {
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

}  // namespace

std::optional<Quad> TextSelectionQuads::next() {
  while (index_ < lines_.size()) {
    const ViewerTextLine& line = lines_[index_++];
    const std::size_t n = line.boundaries.size();
    if (n == 0 || !line.line) continue;
    const std::size_t start = line.start;
    const std::size_t local_from = from_ < start ? 0 : from_ - start;
    const std::size_t clipped_to = std::min(to_, start + n - 1);
    // The selection ends before this line begins.
    if (clipped_to < start) continue;
    const std::size_t local_to = clipped_to - start;
    // Nothing selected on this line: it ends before the selection, or only
    // its last caret position is selected.
    if (local_from >= local_to) continue;
    const float t0 = line.boundaries[local_from];
    const float t1 = line.boundaries[local_to];
    const Quad q = text_quad_to_display(layout_, line.line->quad);
    return Quad{along(q[0], q[1], t0), along(q[0], q[1], t1), along(q[3], q[2], t1),
                along(q[3], q[2], t0)};
  }
  return std::nullopt;
}

std::optional<Quad> TextLineQuads::next() {
  while (index_ < lines_.size()) {
    const ViewerTextLine& line = lines_[index_++];
    if (line.characters() == 0 || !line.line) continue;
    return text_quad_to_display(layout_, line.line->quad);
  }
  return std::nullopt;
}

}  // namespace sv::app::clipboard
