/*
 * Supplies the steps too long to sit inline in the header: a walk over a row range that yields one
 * selection entry per call, and two text scans that return their results as finished vectors.
 */
#include "app/clipboard/list/record_steps.h"

#include <QString>

namespace sv::app::clipboard {

std::optional<SelectionEntry> RangeSelectionRefs::next() {
  if (ended_ || next_ > last_) return std::nullopt;
  const ListItemPtr item = list_model_item_at(model_, next_);
  if (!item) {
    ended_ = true;
    missing_ = true;
    return std::nullopt;
  }
  // The last row ends the walk by flag instead of by increment, so a range ending at the largest
  // 64-bit row cannot wrap next_ back to 0.
  if (next_ == last_) {
    ended_ = true;
  } else {
    ++next_;
  }
  return SelectionEntry{item->id, item->is_favorite, item->is_pinned};
}

std::vector<std::string> nonblank_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    // The last piece runs to the end of the text, so no closing line feed is needed; an empty text
    // gives one empty line, which the filter drops.
    lines.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return collect(filter_step(lines, [](std::string_view line) -> std::optional<std::string> {
    // QString trims by the Unicode white-space property, "\r" included.
    const QString trimmed =
        QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())).trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    return trimmed.toStdString();
  }));
}

std::vector<SnippetSpan> find_snippet_spans(std::string_view text,
                                            std::span<const QuickSnippet> snippets) {
  return collect(
      filter_step(snippets, [text](const QuickSnippet& snippet) -> std::optional<SnippetSpan> {
        const std::size_t start = text.find(snippet.text);
        if (start == std::string_view::npos) return std::nullopt;
        return SnippetSpan{snippet.text, start, start + snippet.text.size(), snippet.kind};
      }));
}

}  // namespace sv::app::clipboard
