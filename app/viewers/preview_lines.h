#pragma once

// The line index of the preview's plain text: the text split at line feeds
// and each line wrapped to the width of a row, so that every row of the
// plain view holds exactly one display line and never wraps.

#include <memory>
#include <string_view>
#include <vector>

#include "ui/text_measure.h"

namespace sv::app::viewers {

// One display line of the plain text: a byte range of the content's text.
using LineRange = ui::TextRange;
using LineIndex = std::shared_ptr<const std::vector<LineRange>>;

[[nodiscard]] LineIndex empty_line_index();

// The text split at line feeds, each line wrapped into `width` px at the
// plain view's text size; of a very long text only its beginning
// (viewers::preview_wrapped_text). Needs a running QGuiApplication.
[[nodiscard]] LineIndex preview_line_index(std::string_view text, float width);

}  // namespace sv::app::viewers
