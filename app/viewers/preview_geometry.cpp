/*
 * Works out where the preview window goes, how large it is and what it shows, for one item of the
 * panel. preview_geometry is the entry: it takes the card to logical pixels from the work area's
 * corner, sizes the content, picks a side of the card or panel, and turns the result back into
 * physical pixels. Content is sized from wrapped lines, chips packed into rows, a file count or an
 * image's sides. Word ranges come in UTF-16 units and are walked into byte offsets before the
 * UTF-8 text is cut. The cached font metrics are the one state kept between calls.
 */
#include "app/viewers/preview_geometry.h"

#include <QFont>
#include <QFontMetricsF>
#include <QString>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <variant>

#include "app/clipboard/view/panel_window.h"
#include "app/clipboard/model/qt_text.h"
#include "core/clipboard/fragment.h"
#include "core/text/utf8.h"
#include "ui/scrollbar.h"

namespace sv::app::viewers {
namespace {

using clipboard::PreviewContent;
using clipboard::PreviewLayout;
using clipboard::TextView;
using Chips = std::vector<core::presenter::WordChip>;

// The margin the preview keeps from the edges of the work area.
constexpr double kSafeMargin = 32;
constexpr double kTextFontSize = 14;     // the plain lines and the words, times the scale
constexpr double kSnippetFontSize = 12;  // the snippet chips
constexpr double kHeaderHeight = 48;
// Also the cap on the height: preview_geometry limits both sides to this value times the text
// scale, or to the work area less its margins if that is smaller.
constexpr double kBaseWidth = 480;

// The fonts of the preview measures, one per pixel size asked for. They
// live as long as the process: the font system is gone when static objects
// end.
const QFontMetricsF& preview_font(double font_size) {
  // A returned reference points into this vector, and a call with a new size may move the
  // elements. It must be used before the next call, as advance() does within one expression.
  static auto* fonts = new std::vector<std::pair<int, QFontMetricsF>>();
  // Sizes are whole pixels and at least 1, because a QFont takes no pixel size of zero or less. A
  // size of 14 at scale 1.25 is 17.5 and is measured at 18.
  const int pixels = std::max(1, static_cast<int>(std::lround(font_size)));
  for (const auto& [size, metrics] : *fonts) {
    if (size == pixels) return metrics;
  }
  QFont font(QStringLiteral("Segoe UI"));
  font.setPixelSize(pixels);
  font.setWeight(QFont::Normal);
  fonts->emplace_back(pixels, QFontMetricsF(font));
  return fonts->back().second;
}

// font_size already includes the scale, and the division takes it out again. The result can thus
// be compared with the unscaled room and paddings of the chip rows.
double advance(const QString& text, double font_size, double scale) {
  return preview_font(font_size).horizontalAdvance(text) / scale;
}

// The end of the text counts as a boundary, anything past it does not. In "é" (bytes C3 A9) offset
// 1 is a continuation byte and answers false.
bool is_char_boundary(std::string_view text, std::size_t at) {
  if (at >= text.size()) return at == text.size();
  return (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

// Walks a UTF-8 text forwards and answers the byte offset of the first
// character at or after a UTF-16 position; positions asked for in order cost
// one walk over the text altogether. An invalid byte counts as one unit.
class Utf16Walk {
 public:
  explicit Utf16Walk(std::string_view text) : text_(text) {}
  std::size_t byte_at(std::size_t units) {
    // Compared with the last position asked for and not with units_, which may stand one unit
    // further: position 1 inside a surrogate pair leaves units_ at 2, and asking for 1 again needs
    // no restart.
    if (units < asked_) {
      pos_ = 0;
      units_ = 0;
    }
    asked_ = units;
    while (pos_ < text_.size() && units_ < units) {
      const auto c = core::text::decode_utf8(text_, pos_);
      if (!c) ++pos_;
      // A code point above 0xFFFF takes two UTF-16 units. For an emoji followed by "a", position 1
      // or 2 answers byte 4, and position 3 answers byte 5.
      units_ += c && *c > 0xFFFF ? 2 : 1;
    }
    return pos_;
  }
  // The start is asked for first so that a forward range needs no restart. A reversed range
  // becomes an empty one at its end: (2, 1) in "abc" gives {1, 1}.
  std::pair<std::size_t, std::size_t> range(std::size_t start, std::size_t end) {
    const std::size_t first = byte_at(start);
    const std::size_t last = byte_at(end);
    return {std::min(first, last), last};
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;    // the character the walk stands at
  std::size_t units_ = 0;  // UTF-16 units before it
  std::size_t asked_ = 0;
};

// Chips packed into rows of width `room`, 4 apart; a chip that starts a new
// line opens a row of its own and counts one line break.
class RowPacker {
 public:
  explicit RowPacker(double room) : room_(room) {}
  void add(double width, bool new_line) {
    // A chip wider than the room takes a full row here. The lines its text wraps to are added by
    // the callers.
    const double w = std::min(width, room_);
    // The first chip opens the first row whatever its new_line says, so no break is counted before
    // it.
    if (rows_ == 0) {
      rows_ = 1;
      x_ = w;
    } else if (new_line) {
      ++rows_;
      ++breaks_;
      x_ = w;
    } else if (x_ + 4 + w > room_) {
      ++rows_;
      x_ = w;
    } else {
      x_ += 4 + w;
    }
  }
  [[nodiscard]] double rows() const { return static_cast<double>(rows_); }
  [[nodiscard]] double breaks() const { return static_cast<double>(breaks_); }

 private:
  double room_;
  double x_ = 0;
  std::size_t rows_ = 0;
  std::size_t breaks_ = 0;
};

// Height of the words view without the header, before the text scale is applied. With base_width
// 480 and s 1 the room is 445: three chips of 200 make two rows, so 24 * 2 + 4 * 1 + 73 = 125.
double words_height(const Chips& chips, double base_width, double s) {
  const double room = base_width / s - 35;
  // Keeps the division by room below valid and gives an empty list a fixed height.
  if (room <= 0 || chips.empty()) return 137;
  RowPacker rows(room);
  double extra_lines = 0;
  for (const core::presenter::WordChip& chip : chips) {
    rows.add(chip.width, chip.new_line);
    // A chip of 900 in a room of 445 needs ceil(2.02) = 3 lines. Its first line is part of the
    // row, so two are added at 20 each.
    extra_lines += std::max(std::ceil(chip.width / room), 1.0) - 1;
  }
  return 24 * rows.rows() + 4 * (rows.rows() - 1 + rows.breaks()) + 20 * extra_lines + 73;
}

// Height of the snippet row block, before the text scale is applied; nothing is reserved when
// there are no snippets.
double snippet_bar_height(const PreviewContent& content, double base_width, double s, bool colors) {
  if (content.snippets.empty()) return 0;
  const double room = base_width / s - 35;
  const double pad = colors ? 26 : 16;
  RowPacker rows(room);
  double extra_lines = 0;
  for (const clipboard::PreviewSnippet& snippet : content.snippets) {
    const QString label =
        snippet.label ? qs(*snippet.label) : tr_key(snippet_kind_key(snippet.kind));
    const double label_w = advance(label, kSnippetFontSize * s, s);
    const double text_w = advance(qs(snippet.text), kSnippetFontSize * s, s);
    const double chip = std::ceil(text_w + label_w + pad + 4 + 1);
    double lines = 1;
    // Wrapping is measured only for a chip that is too wide or holds a line break; the others are
    // one line by definition.
    if (chip > room || snippet.text.find('\n') != std::string::npos) {
      // The text gets what the label and padding leave of the room, scaled up because the font
      // passed below is scaled too. With room 445, label 40 and pad 16 that is 385, or 577.5 at s
      // 1.5. The floor of 1 covers a label that fills the room.
      const double wrap = std::max((room - (label_w + pad + 4)) * s, 1.0);
      lines = static_cast<double>(ui::measure_text_wrapped(snippet.text, static_cast<float>(wrap),
                                                           static_cast<float>(kSnippetFontSize * s))
                                      .size());
    }
    rows.add(chip, false);
    extra_lines += lines - 1;
  }
  // Rows of single-line chips give 49, 77 and 105 for one to three rows. A fourth would give 133,
  // so from there the cap of 109 holds.
  return std::min(24 * rows.rows() + 25 + 4 * (rows.rows() - 1) + 16 * extra_lines, 109.0);
}

// The store's chip estimate of every word of a text.
Chips estimated_chips(const PreviewContent& content) {
  // The text must be present; sizing_layout checks that before it calls.
  const std::string_view text = *content.text;
  Chips chips;
  chips.reserve(content.words.size());
  Utf16Walk walk(text);
  std::size_t previous_end = 0;
  for (std::size_t i = 0; i < content.words.size(); ++i) {
    const auto [start, end] = walk.range(content.words[i].start, content.words[i].end);
    // A word starts a new line when the gap since the words before it holds a line feed. The test
    // start > previous_end keeps the unsigned subtraction from wrapping when words touch or
    // overlap.
    const bool new_line =
        i > 0 && start > previous_end &&
        text.substr(previous_end, start - previous_end).find('\n') != std::string_view::npos;
    // Keeps the furthest end seen, so a word nested in an earlier one does not pull the gap back
    // into text already covered.
    previous_end = std::max(previous_end, end);
    // A range that cannot be cut still yields a chip, of an empty word. measured_chips pairs chips
    // and words by index, so none may be left out.
    const std::string_view word = text_slice(text, start, end).value_or(std::string_view());
    chips.push_back({core::clipboard::estimate_word_chip_width(word, new_line).second, new_line});
  }
  return chips;
}

// The chips with the widths of their words in the preview font.
Chips measured_chips(const PreviewContent& content, Chips chips, double s) {
  if (!content.text) return chips;
  const std::string_view text = *content.text;
  // The store's chips may differ in number from the words. Pairs are measured, and surplus chips
  // keep the width they came with.
  const std::size_t count = std::min(content.words.size(), chips.size());
  Utf16Walk walk(text);
  for (std::size_t i = 0; i < count; ++i) {
    const auto [start, end] = walk.range(content.words[i].start, content.words[i].end);
    if (const auto word = text_slice(text, start, end)) {
      // Adds 12 around the text and never goes below 24: a word 8 wide comes to 20 and is raised
      // to 24.
      chips[i].width = std::max(std::ceil(advance(qs(*word), kTextFontSize * s, s) + 12), 24.0);
    }
  }
  return chips;
}

// The layout the window is sized by: plain lines (n of them) or word chips
// by the text view, the store's layout for the rest; none without content.
std::optional<PreviewLayout> sizing_layout(const PreviewGeometryInput& in, std::uint32_t n,
                                           double s) {
  // The chosen text view overrides the store's choice between lines and words, but words are used
  // only if the content has any.
  if (!in.content || !in.layout) return std::nullopt;
  const PreviewContent& content = *in.content;
  const bool words = in.text_view == TextView::Words && !content.words.empty();
  if (std::holds_alternative<core::presenter::LinesView>(*in.layout)) {
    // Building chips from nothing needs the text to cut words from, so without it the plain lines
    // are used. The row count is n, from wrapping at this window's width, and not the count in the
    // store's layout.
    if (!words || !content.text) return core::presenter::LinesView{n};
    return core::presenter::WordsView{measured_chips(content, estimated_chips(content), s)};
  }
  if (const auto* store_words = std::get_if<core::presenter::WordsView>(in.layout)) {
    if (!words) return core::presenter::LinesView{n};
    // The store's line breaks are kept; just the widths are measured anew.
    return core::presenter::WordsView{measured_chips(content, store_words->chips, s)};
  }
  return *in.layout;
}

// Both sides of an image, when known and positive.
std::optional<std::pair<double, double>> image_sides(const PreviewLayout& layout) {
  const auto* image = std::get_if<core::presenter::ImageView>(&layout);
  if (!image || !image->width || !image->height || *image->width <= 0 || *image->height <= 0) {
    return std::nullopt;
  }
  return std::pair{static_cast<double>(*image->width), static_cast<double>(*image->height)};
}

// The largest factor that fits both ways without enlarging. An image of 1792 x 896 in a room of
// 448 x 400 gives 0.25 from the width. Both sides must be positive, which image_sides ensures.
double image_fit(double w, double h, double room_w, double room_h) {
  return std::min({std::max(room_h, 1.0) / h, std::max(room_w, 1.0) / w, 1.0});
}

std::int32_t saturated(double value) {
  // Clamped before the cast, since converting a double outside the integer's range is undefined.
  constexpr double kMin = std::numeric_limits<std::int32_t>::min();
  constexpr double kMax = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(std::clamp(value, kMin, kMax));
}

// Right and bottom edges are outside, so a point on the border shared by two monitors belongs to
// one of them.
bool holds(const os::Rect& rect, double x, double y) {
  return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
}

}  // namespace

// Puts the window a gap away from one side and centres it along the other axis, with no regard to
// limits. For an anchor at (100, 100) of 200 x 40, a 300 x 200 window on the right with gap 8
// lands at (308, 20).
RectF preview_window_anchor(const RectF& a, PreviewSide side, double w, double h, double gap) {
  switch (side) {
    case PreviewSide::Right:
      return {a.x + a.width + gap, a.y + a.height / 2 - h / 2, w, h};
    case PreviewSide::Left:
      return {a.x - gap - w, a.y + a.height / 2 - h / 2, w, h};
    case PreviewSide::Below:
      return {a.x + a.width / 2 - w / 2, a.y + a.height + gap, w, h};
    case PreviewSide::Above:
      return {a.x + a.width / 2 - w / 2, a.y - gap - h, w, h};
  }
  return {a.x, a.y, w, h};
}

// Moves the rectangle and never resizes it. The inner max keeps the upper limit from falling below
// the lower one, as std::clamp requires; a rectangle larger than the bounds therefore sits at
// their left or top edge.
RectF preview_rect_clamp(const RectF& r, const RectF& b) {
  return {std::clamp(r.x, b.x, std::max(b.x + b.width - r.width, b.x)),
          std::clamp(r.y, b.y, std::max(b.y + b.height - r.height, b.y)), r.width, r.height};
}

std::optional<RectF> preview_rect_intersect(const RectF& a, const RectF& b) {
  const double left = std::max(a.x, b.x);
  const double right = std::min(a.x + a.width, b.x + b.width);
  const double top = std::max(a.y, b.y);
  const double bottom = std::min(a.y + a.height, b.y + b.height);
  // Rectangles that merely touch have no common area and count as apart.
  if (right <= left || bottom <= top) return std::nullopt;
  return RectF{left, top, right - left, bottom - top};
}

RectF preview_window_rect(const PlacementRequest& request, PreviewSide side) {
  RectF anchor = request.anchor;
  // Above and below, the window has to clear the whole panel and not just the card, so the
  // vertical extent is the reference's. Horizontally it stays centred on the card.
  if (side == PreviewSide::Below || side == PreviewSide::Above) {
    anchor = {request.anchor.x, request.reference.y, request.anchor.width,
              request.reference.height};
  }
  // Clamping may push the window back over the panel. preview_window_fit measures exactly that, as
  // it works on this result.
  return preview_rect_clamp(
      preview_window_anchor(anchor, side, request.width, request.height, request.gap),
      request.bounds);
}

// The area of the panel the window would cover on this side; zero is best.
double preview_window_fit(const PlacementRequest& request, PreviewSide side) {
  const auto overlap =
      preview_rect_intersect(preview_window_rect(request, side), request.reference);
  return overlap ? overlap->width * overlap->height : 0.0;
}

// The origin is in physical pixels and is taken off before the division: x 2020 with origin 1920
// and scale 1.25 becomes 80. rect_to_physical reverses the steps. The scale must not be zero.
LogicalRect rect_to_logical(const PhysicalRect& rect, int origin_x, int origin_y, double scale) {
  return {static_cast<float>((rect.x - origin_x) / scale),
          static_cast<float>((rect.y - origin_y) / scale), static_cast<float>(rect.width / scale),
          static_cast<float>(rect.height / scale)};
}

PhysicalRect rect_to_physical(const LogicalRect& rect, int origin_x, int origin_y, double scale) {
  return {rect.x * scale + origin_x, rect.y * scale + origin_y, rect.width * scale,
          rect.height * scale};
}

double preview_text_metrics(std::string_view text, double font_size, double scale) {
  return advance(qs(text), font_size, scale);
}

std::string_view preview_wrapped_text(std::string_view text) {
  return core::text::utf8_head(text, kPreviewTextLimit);
}

// Starts a new walk from the beginning on each call; for many ranges of one text,
// utf16_ranges_to_bytes shares one walk.
std::pair<std::size_t, std::size_t> utf16_range_to_bytes(std::string_view text, std::size_t start,
                                                         std::size_t end) {
  return Utf16Walk(text).range(start, end);
}

std::vector<std::pair<std::size_t, std::size_t>> utf16_ranges_to_bytes(
    std::string_view text, std::span<const clipboard::WordRange> ranges) {
  std::vector<std::pair<std::size_t, std::size_t>> bytes;
  bytes.reserve(ranges.size());
  // The pairs come out in the order of the ranges. Ranges out of order are still answered
  // correctly, at the cost of a restart.
  Utf16Walk walk(text);
  for (const clipboard::WordRange& range : ranges)
    bytes.push_back(walk.range(range.start, range.end));
  return bytes;
}

// Answers nothing for a reversed range, one past the end, or one that would split a character, so
// callers never get half a UTF-8 sequence from valid text.
std::optional<std::string_view> text_slice(std::string_view text, std::size_t start,
                                           std::size_t end) {
  if (start > end || end > text.size() || !is_char_boundary(text, start) ||
      !is_char_boundary(text, end)) {
    return std::nullopt;
  }
  return text.substr(start, end - start);
}

std::string_view snippet_kind_key(core::db::QuickSnippetKind kind) {
  using Kind = core::db::QuickSnippetKind;
  switch (kind) {
    case Kind::Link:
      return "preview:snippets.kinds.link";
    case Kind::Email:
      return "preview:snippets.kinds.email";
    case Kind::Phone:
      return "preview:snippets.kinds.phone";
    case Kind::Time:
      return "preview:snippets.kinds.time";
    case Kind::Number:
      return "preview:snippets.kinds.number";
    case Kind::Custom:
      break;
  }
  return "preview:snippets.kinds.custom";
}

PanelWindowState panel_window_state(panel::PanelNativeOps& ops, double scale) {
  PanelWindowState state;
  state.handle = ops.handle();
  // On failure the client rectangle stays empty, and preview_geometry then answers nothing.
  if (Result<os::Rect> client = ops.client_rect()) state.client = *client;
  state.scale = scale;
  state.monitors = ops.monitors();
  return state;
}

// Three scales meet here: f takes the card's units to physical pixels, m takes physical pixels to
// the monitor's logical ones, and s enlarges the content. Answers nothing without a panel handle,
// a client rectangle or a monitor.
std::optional<PreviewGeometry> preview_geometry(const PreviewGeometryInput& in) {
  // 1. The card on the screen and the monitor that holds its centre.
  if (in.panel.handle == 0 || !in.panel.client) return std::nullopt;
  const os::Rect& client = *in.panel.client;
  const double f = in.panel.scale > 0 ? in.panel.scale : 1;
  const PhysicalRect card{client.left + in.card.x() * f, client.top + in.card.y() * f,
                          in.card.width() * f, in.card.height() * f};
  const os::MonitorInfo* monitor = nullptr;
  for (const os::MonitorInfo& candidate : in.panel.monitors) {
    if (holds(candidate.monitor, card.x + card.width / 2, card.y + card.height / 2)) {
      monitor = &candidate;
      break;
    }
  }
  // A card whose centre lies on no monitor, such as one dragged partly off the screen, uses the
  // first in the list.
  if (!monitor && !in.panel.monitors.empty()) monitor = &in.panel.monitors.front();
  if (!monitor) return std::nullopt;
  // 96 dpi is a factor of 1 and 144 dpi one of 1.5. The floor of 1 keeps a reported zero from
  // making the later divisions fail.
  const double m = std::max<std::uint32_t>(monitor->dpi, 1) / 96.0;
  const os::Rect& work = monitor->work;

  // 2. and 3. Logical pixels from the work area's corner, and the limits.
  const auto logical = [&](const PhysicalRect& rect) {
    const LogicalRect l = rect_to_logical(rect, work.left, work.top, m);
    return RectF{l.x, l.y, l.width, l.height};
  };
  const RectF C = logical(card);
  const RectF P =
      logical({static_cast<double>(client.left), static_cast<double>(client.top),
               static_cast<double>(client.width()), static_cast<double>(client.height())});
  const double work_w = work.width() / m;
  const double work_h = work.height() / m;
  const double s = in.text_scale > 0 ? in.text_scale : 1;
  // A logical work width of 1536 leaves 1472. The floor of 1 keeps the sizes positive on a tiny
  // work area.
  const double max_w = std::max(work_w - 2 * kSafeMargin, 1.0);
  const double max_h = std::max(work_h - 2 * kSafeMargin, 1.0);
  const double base_w = std::min(kBaseWidth * s, max_w);
  const double height_limit = std::min(kBaseWidth * s, max_h);
  const RectF safe{kSafeMargin, kSafeMargin, max_w, max_h};

  // 4. The text wrapped for the plain view.
  PreviewGeometry out;
  std::uint32_t n = 0;
  // The rows leave room for the view's scroll bar, which a long text shows:
  // a row wrapped wider than the rows are drawn would be cut.
  out.lines_width = static_cast<float>(base_w - 32 * s - 2) - ui::scrollbar_style(false).width;
  if (in.content && in.content->text) {
    auto lines = std::make_shared<const std::vector<ui::TextRange>>(
        ui::measure_text_wrapped(preview_wrapped_text(*in.content->text), out.lines_width,
                                 static_cast<float>(kTextFontSize * s)));
    n = static_cast<std::uint32_t>(lines->size());
    out.lines = std::move(lines);
  } else {
    // An empty list and not a null pointer, so readers of out.lines need no check.
    out.lines = std::make_shared<const std::vector<ui::TextRange>>();
  }

  // 5. and 6. The size of the content, kept within the limits.
  const std::optional<PreviewLayout> sizing = sizing_layout(in, n, s);
  double content_w = base_w;
  // The size used while there is no content or layout: the header and an empty body, 144 * s high.
  double content_h = kHeaderHeight * s + 96 * s;
  if (sizing) {
    if (const auto* lines = std::get_if<core::presenter::LinesView>(&*sizing)) {
      // A sizing layout exists only when there is content, so in.content can be read here. Ten
      // rows without snippets at s 1 give 48 + 22 * 10 + 32 = 300.
      const double bar = snippet_bar_height(*in.content, base_w, s, in.snippet_colors);
      const double body = lines->rows > 0 ? 22.0 * lines->rows + 32 : 96;
      content_h = kHeaderHeight * s + (bar + body) * s;
    } else if (const auto* words = std::get_if<core::presenter::WordsView>(&*sizing)) {
      content_h = kHeaderHeight * s + words_height(words->chips, base_w, s) * s;
    } else if (const auto* files = std::get_if<core::presenter::FilesView>(&*sizing)) {
      // Files left out of the list share one further row: 3 shown of 5 give 120 + 16 + 40 = 176
      // before the header.
      const double body = files->shown > 0 ? 40.0 * static_cast<double>(files->shown) + 16 +
                                                 (files->total > files->shown ? 40 : 0)
                                           : 96;
      content_h = kHeaderHeight * s + body * s;
    } else if (const auto sides = image_sides(*sizing)) {
      const auto [w, h] = *sides;
      // The 32 and 80 are the space around the image, taken off the room and added back to the
      // size. At s 1 with both limits 480, a 1792 x 896 image is scaled by 0.25 and asks for 480 x
      // 304.
      const double k = image_fit(w, h, base_w - 32 * s, height_limit - 80 * s);
      content_w = std::ceil(w * k) + 32 * s;
      content_h = std::ceil(h * k) + 80 * s;
    } else {
      // Remaining layouts, including an image whose sides are not known.
      content_w = 320 * s;
      content_h = 240 * s;
    }
  }
  // The lower limit is itself held to base_w, since std::clamp needs its limits in order. A 64
  // pixel wide icon asks for 96 at s 1 and gets 288.
  const double width = std::clamp(content_w, std::min(288 * s, base_w), base_w);
  const double height = std::clamp(content_h, std::min(96 * s, height_limit), height_limit);

  // 7. The side: the first that fits, else the one that covers the panel
  // least (the earlier on a tie).
  const RectF work_area{0, 0, work_w, work_h};
  // The anchor is the visible part of the card, or the card moved inside the margins when none of
  // it is visible. The panel stays unclipped as the reference.
  const PlacementRequest request{
      .anchor = preview_rect_intersect(C, work_area).value_or(preview_rect_clamp(C, safe)),
      .reference = P,
      .width = width,
      .height = height,
      .gap = in.gap * s,
      .bounds = safe};
  const RectF& A = request.anchor;
  const double g = request.gap;
  std::array<PreviewSide, 4> order{PreviewSide::Right, PreviewSide::Left, PreviewSide::Below,
                                   PreviewSide::Above};
  // With the pointer in the left half of the panel, the left side is tried first. The pointer is
  // in client units, so the physical width is divided by f: 800 at f 2 puts the middle at 200.
  if (in.follows_pointer && in.pointer && in.pointer->x() < client.width() / f / 2) {
    std::swap(order[0], order[1]);
  }
  // The item shown again (another view of it, a setting changed) stays on
  // its side while it fits there: the pointer may be inside it.
  if (in.last && in.last->item_id == in.item_id) {
    const auto last_side = std::find(order.begin(), order.end(), in.last->side);
    // Brings the last side to the front and keeps the rest in order: with Below last, Right, Left,
    // Below, Above becomes Below, Right, Left, Above. It has to follow the swap above, or the swap
    // would displace it.
    std::rotate(order.begin(), last_side, last_side + 1);
  }
  // Tests just the axis the window moves out along, since clamping takes care of the other. Left
  // and right count from the card, above and below from the panel, as in preview_window_rect.
  const auto fits = [&](PreviewSide side) {
    switch (side) {
      case PreviewSide::Right:
        return A.x + A.width + g + width <= kSafeMargin + max_w;
      case PreviewSide::Left:
        return A.x - g - width >= kSafeMargin;
      case PreviewSide::Below:
        return P.y + P.height + g + height <= kSafeMargin + max_h;
      case PreviewSide::Above:
        return P.y - g - height >= kSafeMargin;
    }
    return false;
  };
  const auto first_fit = std::find_if(order.begin(), order.end(), fits);
  PreviewSide side = order[0];
  if (first_fit != order.end()) {
    side = *first_fit;
  } else {
    double least = preview_window_fit(request, side);
    for (const PreviewSide other : order) {
      const double overlap = preview_window_fit(request, other);
      if (overlap < least) {
        least = overlap;
        side = other;
      }
    }
  }
  RectF rect = preview_window_rect(request, side);
  // The same item reloaded on the same side keeps its height on the screen.
  if (in.last && in.last->item_id == in.item_id && in.last->side == side &&
      (side == PreviewSide::Right || side == PreviewSide::Left)) {
    // Centring would shift the top whenever the height changes. With the old top kept, the window
    // grows downwards, and the clamp lifts it only if it would pass the lower margin: in bounds
    // from 32 to 1032, a window now 400 high moves from 700 to 632.
    rect.y = in.last->rect.y;
    rect = preview_rect_clamp(rect, safe);
  }
  out.placement = {in.item_id, rect, side};

  // 8. The image inside the final size.
  if (sizing) {
    if (const auto sides = image_sides(*sizing)) {
      const auto [w, h] = *sides;
      // Fitted again because the clamps may have changed the window's size. The 64 pixel icon in a
      // 288 wide window keeps its own size, as the factor stops at 1.
      const double k = image_fit(w, h, width - 32 * s, height - 80 * s);
      out.image_size = QSizeF(static_cast<float>(w * k), static_cast<float>(h * k));
    }
  }
  out.text_view = in.text_view;
  // Reports the view that was really sized: words asked for a text without words come back as
  // plain. Other layouts keep the requested view.
  if (sizing && std::holds_alternative<core::presenter::WordsView>(*sizing)) {
    out.text_view = TextView::Words;
  } else if (sizing && std::holds_alternative<core::presenter::LinesView>(*sizing)) {
    out.text_view = TextView::Plain;
  }

  // 9. Back to physical pixels.
  const std::int32_t left = saturated(work.left + std::round(rect.x * m));
  const std::int32_t top = saturated(work.top + std::round(rect.y * m));
  // The far edges add a rounded size to the rounded corner, so the size does not vary with the
  // position. At m 1 and a work area starting at 0, x 10.4 and width 10.4 give 10 to 20, where
  // rounding the sum would give 21.
  out.window = {left, top, saturated(left + std::round(rect.width * m)),
                saturated(top + std::round(rect.height * m))};
  out.dpi = monitor->dpi;
  out.preview_handle = in.preview_handle;
  return out;
}

}  // namespace sv::app::viewers
