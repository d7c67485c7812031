/*
 * Turns preview text into shared, read-only lists of byte ranges, one range per wrapped display
 * line; the empty list is a single static instance that its callers share.
 */
#include "app/viewers/preview_lines.h"

#include "app/viewers/preview_geometry.h"
#include "ui/theme.h"

namespace sv::app::viewers {

LineIndex empty_line_index() {
  static const LineIndex empty = std::make_shared<const std::vector<LineRange>>();
  return empty;
}

LineIndex preview_line_index(std::string_view text, float width) {
  return std::make_shared<const std::vector<LineRange>>(
      ui::measure_text_wrapped(viewers::preview_wrapped_text(text), width,
                               ui::rems(ui::text_size_rems(ui::TextSize::Small))));
}

}  // namespace sv::app::viewers
