#include "core/presenter/text.h"

#include <re2/re2.h>

#include <algorithm>

#include "core/clipboard/fragment.h"
#include "core/clipboard/secrets.h"
#include "core/presenter/item_preview.h"
#include "core/presenter/list_row.h"
#include "core/text/utf8.h"

namespace sv::core::presenter {

namespace {

using clipboard::ByteSpan;

constexpr std::size_t kMaxMaskStars = 8;

// Byte offsets of the starts of the text's characters, with the text's
// length at the end.
std::vector<std::size_t> char_starts(std::string_view text) {
  std::vector<std::size_t> starts;
  std::size_t pos = 0;
  while (pos < text.size()) {
    starts.push_back(pos);
    if (!text::decode_utf8(text, pos)) ++pos;
  }
  starts.push_back(text.size());
  return starts;
}

// Keeps `keep` characters at the front and 4 at the back of a part longer
// than 8 characters, one asterisk per hidden character up to 8.
void append_masked(std::string& out, std::string_view part, std::size_t keep_front) {
  const std::vector<std::size_t> starts = char_starts(part);
  const std::size_t chars = starts.size() - 1;
  if (chars <= kMaxMaskStars) {
    out.append(chars, '*');
    return;
  }
  constexpr std::size_t kKeepBack = 4;
  out.append(part.substr(0, starts[keep_front]));
  out.append(std::min(chars - keep_front - kKeepBack, kMaxMaskStars), '*');
  out.append(part.substr(starts[chars - kKeepBack]));
}

void append_rule_spans(std::vector<ByteSpan>& spans, std::string_view text,
                       const settings::CompiledRules& rules) {
  for (const settings::CompiledRule& compiled : rules.rules) {
    if (compiled.rule.action != settings::CustomRuleAction::Sensitive) continue;
    const RE2& expression = *compiled.expression;
    std::size_t pos = 0;
    re2::StringPiece match;
    while (pos <= text.size() &&
           expression.Match(text, pos, text.size(), RE2::UNANCHORED, &match, 1)) {
      const auto start = static_cast<std::size_t>(match.data() - text.data());
      const std::size_t end = start + match.size();
      if (end > start) {
        spans.push_back({start, end});
        pos = end;
      } else {
        pos = end + 1;  // an empty match: look again one byte on
      }
    }
  }
}

void append_header_value_spans(std::vector<ByteSpan>& spans, std::string_view text) {
  const RE2& pattern = clipboard::header_value_pattern();
  std::vector<re2::StringPiece> groups(2);
  std::size_t pos = 0;
  while (pos <= text.size() &&
         pattern.Match(text, pos, text.size(), RE2::UNANCHORED, groups.data(), 2)) {
    const re2::StringPiece whole = groups[0];
    const re2::StringPiece value = groups[1];
    if (value.data() != nullptr && !value.empty()) {
      const auto start = static_cast<std::size_t>(value.data() - text.data());
      spans.push_back({start, start + value.size()});
    }
    const auto whole_end = static_cast<std::size_t>(whole.data() - text.data()) + whole.size();
    pos = whole.empty() ? whole_end + 1 : whole_end;
  }
}

}  // namespace

std::string mask_lines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t line_start = 0;
  while (true) {
    const std::size_t line_end = std::min(text.find('\n', line_start), text.size());
    append_masked(out, text.substr(line_start, line_end - line_start), 4);
    if (line_end == text.size()) break;
    out.push_back('\n');
    line_start = line_end + 1;
  }
  return out;
}

std::string present_text_item(std::string_view text, const settings::CompiledRules& rules) {
  std::vector<ByteSpan> spans = clipboard::find_sensitive_spans(text);
  append_rule_spans(spans, text, rules);
  if (spans.empty()) return mask_lines(text);
  append_header_value_spans(spans, text);

  std::stable_sort(spans.begin(), spans.end(),
                   [](const ByteSpan& a, const ByteSpan& b) { return a.start < b.start; });
  std::vector<ByteSpan> merged;
  for (const ByteSpan& span : spans) {
    // Spans that only touch stay separate.
    if (!merged.empty() && span.start < merged.back().end) {
      merged.back().end = std::max(merged.back().end, span.end);
    } else {
      merged.push_back(span);
    }
  }

  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (const ByteSpan& span : merged) {
    out.append(text.substr(pos, span.start - pos));
    append_masked(out, text.substr(span.start, span.end - span.start), 3);
    pos = span.end;
  }
  out.append(text.substr(pos));
  return out;
}

std::size_t count_text_lines(std::string_view text) {
  std::size_t count = 0;
  std::size_t line_start = 0;
  while (line_start <= text.size()) {
    const std::size_t line_end = std::min(text.find('\n', line_start), text.size());
    if (line_end > line_start) ++count;
    line_start = line_end + 1;
  }
  return count;
}

std::uint32_t estimate_text_rows(std::string_view text) {
  if (text.empty()) return 0;
  constexpr std::uint32_t kRowUnits = 32;
  std::uint32_t rows = 0;
  std::size_t line_start = 0;
  while (line_start <= text.size()) {
    const std::size_t line_end = std::min(text.find('\n', line_start), text.size());
    if (++rows >= kMaxEstimatedRows) return kMaxEstimatedRows;
    std::uint32_t width = 0;
    std::size_t pos = line_start;
    while (pos < line_end) {
      const std::optional<char32_t> c = text::decode_utf8(text, pos);
      if (!c) ++pos;
      const std::uint32_t units = (c && *c >= 0x10000) ? 2 : 1;
      if (width + units > kRowUnits) {
        if (++rows >= kMaxEstimatedRows) return kMaxEstimatedRows;
        width = 0;
      }
      width += units;
    }
    line_start = line_end + 1;
  }
  return rows;
}

TextView measure_text_view(std::string_view text, bool words_mode) {
  if (words_mode) {
    const clipboard::FragmentList words = clipboard::segment_text(text);
    if (!words.fragments.empty()) {
      WordsView view;
      view.chips.reserve(words.fragments.size());
      for (const clipboard::Fragment& word : words.fragments) {
        const auto [new_line, width] =
            clipboard::estimate_word_chip_width(word.text, word.new_line_before);
        view.chips.push_back({width, new_line});
      }
      return view;
    }
  }
  return LinesView{estimate_text_rows(text)};
}

TextView item_text_view(const db::ClipboardItem& item, const settings::Settings& snapshot) {
  const settings::Clipboard& clipboard = snapshot.clipboard;
  switch (item.kind) {
    case db::ClipboardKind::Text:
      if (item.is_sensitive && clipboard.sensitive.redact_secrets) {
        const auto rules = settings::compiled_custom_rules(clipboard);
        return LinesView{estimate_text_rows(present_text_item(item_plain_text(item), *rules))};
      }
      return measure_text_view(item_plain_text(item),
                               clipboard.preview.text_view == settings::PreviewTextView::Words);
    case db::ClipboardKind::Image:
      return ImageView{item.width, item.height};
    case db::ClipboardKind::Files: {
      const std::size_t total = count_text_lines(item.content);
      return FilesView{std::min(total, kPreviewFileEntries), total};
    }
  }
  return LinesView{};
}

}  // namespace sv::core::presenter
