// The text bodies of the preview panel: the plain lines, the words to pick
// with their footer, the rich-text document and the quick-snippet chips.

#include <algorithm>
#include <cmath>
#include <utility>

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextList>
#include <QTextTable>

#include "app/viewers/preview_geometry.h"
#include "app/clipboard/model/qt_text.h"
#include "app/clipboard/model/row_parts.h"
#include "app/clipboard/list/snippet_menu.h"
#include "app/i18n/i18n.h"
#include "app/viewers/preview_panel.h"
#include "app/viewers/preview_views.h"
#include "ui/button.h"
#include "ui/fonts.h"
#include "ui/popup_menu.h"
#include "ui/theme.h"

namespace sv::app::viewers::preview_detail {
namespace {

using clipboard::qs;
using clipboard::tr_key;

using viewers::text_slice;

// QString positions count UTF-16 units while the ranges in this file count bytes, so a byte prefix
// is decoded and measured. "é" is 2 bytes but 1 unit, and an emoji of 4 bytes is 2 units.
qsizetype utf16_length(std::string_view bytes) {
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).size();
}

}  // namespace

// ---- PlainTextView

PlainTextView::PlainTextView(PreviewPanel& panel)
    : PaintedBody(QStringLiteral("preview-text"), &panel), panel_(panel) {}

// Keeps the pointer to the content, so the content must stay alive until another call replaces it;
// null empties the view. The caller may hand over a line index already made, with the width it was
// wrapped for, and lay_out() decides whether it can be kept. relayout() comes last because the
// layout reads the fields set here.
void PlainTextView::set_content(const clipboard::PreviewContent* content, LineIndex lines,
                                float lines_width, bool snippet_colors, bool clickable) {
  content_ = content;
  index_ = std::move(lines);
  index_width_ = lines_width;
  snippet_colors_ = snippet_colors;
  clickable_ = clickable;
  const bool link = content && clickable && content->sub_kind &&
                    (*content->sub_kind == clipboard::ClipboardSubKind::Url ||
                     *content->sub_kind == clipboard::ClipboardSubKind::Email);
  viewport()->setCursor(link ? Qt::PointingHandCursor : Qt::ArrowCursor);
  // The name stops at 256 bytes, so a long text is not converted whole for it.
  setAccessibleName(content && content->text ? qs(content->text->substr(0, 256)) : QString());
  relayout();
}

float PlainTextView::row_height() const { return ui::rems(1.375F); }

// True when the text that preview_wrapped_text() yields is shorter than the full text. lay_out()
// and paint_content() both ask this, one to reserve the ellipsis row and the other to draw it, so
// they must use the same test.
bool PlainTextView::cut() const {
  return content_ && content_->text &&
         viewers::preview_wrapped_text(*content_->text).size() < content_->text->size();
}

// Returns the full content height, or 0 without content or an index. Row height is fixed, so the
// height follows from the number of rows alone.
float PlainTextView::lay_out(float width) {
  if (!content_ || !index_) return 0;
  const float pad = ui::rems(1.0F);
  const float rows_width = width - 2 * pad;
  // The index is wrapped again only when its width is unknown or wider than the rows. One made for
  // 400 is rebuilt when the rows are 300 wide, as its lines would overflow; one made for 280 is
  // kept, since its lines still fit.
  if (content_->text && rows_width > 0 && (index_width_ <= 0 || index_width_ > rows_width)) {
    index_ = preview_line_index(*content_->text, rows_width);
    index_width_ = rows_width;
  }
  // One more row for the ellipsis that paint_content() puts under a shortened text.
  const std::size_t rows = index_->size() + (cut() ? 1 : 0);
  return static_cast<float>(rows) * row_height() + 2 * pad;
}

// Paints just the rows that meet the visible band, so the cost follows the viewport and not the
// length of the text. rows_painted_ holds the count of text rows drawn in this pass, without the
// ellipsis row.
void PlainTextView::paint_content(QPainter& painter, const QRectF& visible) {
  rows_painted_ = 0;
  if (!content_ || !content_->text || !index_ || index_->empty()) return;
  const std::string_view text = *content_->text;
  const PreviewColors c = preview_colors();
  const ui::ThemeColors& theme = ui::theme_colors();
  const bool link = clickable_ && content_->sub_kind &&
                    (*content_->sub_kind == clipboard::ClipboardSubKind::Url ||
                     *content_->sub_kind == clipboard::ClipboardSubKind::Email);
  const QFont font = ui::text_size_font(ui::TextSize::Small);
  const QFontMetricsF metrics(font);
  const float row_h = row_height();
  const float pad = ui::rems(1.0F);
  const float width = static_cast<float>(viewport()->width()) - 2 * pad;
  // Row numbers come straight from the fixed row height. With a pad of 16, rows of 22 and a band
  // from 100 to 200, first is 84 / 22 = 3 and last is 184 / 22 + 1 = 9, so rows 3 to 8 are drawn.
  // The clamp to 0 matters because a negative value must not be cast to an unsigned type.
  const auto first = static_cast<std::size_t>(std::max(0.0, (visible.top() - pad) / row_h));
  const auto last =
      std::min(index_->size(),
               static_cast<std::size_t>(std::max(0.0, (visible.bottom() - pad) / row_h)) + 1);
  painter.setFont(font);
  for (std::size_t row = first; row < last; ++row) {
    const LineRange range = (*index_)[row];
    const QRectF box(pad, pad + static_cast<float>(row) * row_h, width, row_h);
    const std::optional<std::string_view> slice = text_slice(text, range.start, range.end);
    // An empty line, or a range that text_slice() refuses, is drawn as one space.
    const QString line = slice && !slice->empty() ? qs(*slice) : QStringLiteral(" ");
    ++rows_painted_;
    // The snippets that overlap the line, cut to it.
    if (slice && snippet_colors_) {
      for (const clipboard::PreviewSnippet& snippet : content_->snippets) {
        // The overlap of two byte ranges: a snippet at 10 to 30 on a line at 20 to 40 gives 20 to
        // 30. A snippet that merely touches the line's end gives from equal to to and is skipped,
        // and one that spans several lines is marked on each of them.
        const std::size_t from = std::max(snippet.start, range.start);
        const std::size_t to = std::min(snippet.end, range.end);
        if (from >= to) continue;
        const std::optional<std::string_view> before = text_slice(text, range.start, from);
        const std::optional<std::string_view> inside = text_slice(text, from, to);
        if (!before || !inside) continue;
        // line is a QString, so the byte offsets are turned into UTF-16 units before left() and
        // mid() use them. Byte offsets would shift the mark to the right after any non-ASCII
        // character.
        const qsizetype at = utf16_length(*before);
        const qsizetype length = utf16_length(*inside);
        const qreal x = box.left() + metrics.horizontalAdvance(line.left(at));
        const qreal w = metrics.horizontalAdvance(line.mid(at, length));
        // The kind's numeric value is the index into the theme's colours, so the enum and that
        // array must keep the same order. The first colour fills the background and the second
        // draws the underline.
        const ui::SnippetColors& pair = theme.snippet[static_cast<std::size_t>(snippet.kind)];
        const qreal text_top = box.center().y() - metrics.height() / 2;
        // Both marks are painted before the line's text, which then lies on top of them.
        painter.fillRect(QRectF(x, text_top, w, metrics.height()), pair.first);
        painter.fillRect(QRectF(x, text_top + metrics.ascent() + 1.5, w, 1), pair.second);
      }
    }
    painter.setPen(link ? c.link : c.foreground);
    lines_.draw_elided(painter, box, line, font);
  }
  // The ellipsis follows the last indexed row, so it is drawn only when the visible band reaches
  // the end of the index. Its place is the extra row counted in lay_out().
  if (cut() && last == index_->size()) {
    const QRectF box(pad, pad + static_cast<float>(last) * row_h, width, row_h);
    painter.setPen(c.muted);
    lines_.draw_elided(painter, box, QStringLiteral("…"), font);
  }
}

// Acts on the press, not the release. sub_kind may be empty; it then equals neither kind and the
// press does nothing.
void PlainTextView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !content_ || !clickable_) return;
  if (content_->sub_kind == clipboard::ClipboardSubKind::Url) {
    panel_.emit(preview_event::OpenContent{OpenContentKind::Link});
  } else if (content_->sub_kind == clipboard::ClipboardSubKind::Email) {
    panel_.emit(preview_event::OpenContent{OpenContentKind::Email});
  }
}

// Qt delivers the second press of a quick pair as a double click instead of a press. Links and
// addresses pass it on, and other clickable text asks the panel to activate the entry.
void PlainTextView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !content_ || !clickable_) return;
  if (content_->sub_kind == clipboard::ClipboardSubKind::Url ||
      content_->sub_kind == clipboard::ClipboardSubKind::Email) {
    mousePressEvent(event);  // a link opens on every press
    return;
  }
  panel_.emit(preview_event::Activate{});
}

// ---- WordsView

WordsView::WordsView(PreviewPanel& panel)
    : PaintedBody(QStringLiteral("preview-words"), &panel), panel_(panel) {}

// The words arrive as UTF-16 ranges and are turned into byte ranges once. texts_ and bytes_ run in
// parallel, and a word's place in them is also the index of its painted piece and of its entry in
// the selection. The hovered index is dropped because it belonged to the old words.
void WordsView::set_content(const clipboard::PreviewContent* content) {
  content_ = content;
  texts_.clear();
  bytes_.clear();
  hovered_.reset();
  if (content && content->text) {
    bytes_ = viewers::utf16_ranges_to_bytes(*content->text, content->words);
    texts_.reserve(bytes_.size());
    for (const auto& [start, end] : bytes_) {
      const std::optional<std::string_view> slice = text_slice(*content->text, start, end);
      // A range that cannot be sliced still adds an empty string; leaving it out would shift the
      // later words against bytes_.
      texts_.push_back(slice ? qs(*slice) : QString());
    }
  }
  setAccessibleName(tr_key("preview:view.words"));
  relayout();
}

// Flows the words as chips from left to right, adding one piece per word, and returns the height
// with both pads. Along the way it counts the rows and places the note for a shortened word list.
float WordsView::lay_out(float width) {
  note_.reset();
  rows_ = 0;
  if (!content_ || !content_->text) return 0;
  const std::string_view text = *content_->text;
  const QFont font = ui::text_size_font(ui::TextSize::Small);
  const float pad = ui::rems(1.0F);
  const float gap = ui::rems(0.25F);
  const float chip_h = ui::rems(1.25F) + 2 * ui::rems(0.125F);
  const float inner_pad = ui::rems(0.375F);
  const float min_w = ui::rems(1.5F);
  const float row_w = std::max(min_w, width - 2 * pad);
  float x = pad;
  float y = pad;
  std::size_t previous_end = 0;
  for (std::size_t i = 0; i < texts_.size(); ++i) {
    // The text between the previous word and this one decides the break: in "one\ntwo" the ranges
    // 0 to 3 and 4 to 7 leave "\n" between them, so "two" starts a new row. The test start >
    // previous_end also keeps the unsigned subtraction from wrapping round when ranges overlap.
    const auto [start, end] = bytes_[i];
    // A line feed between two words keeps the text's line break.
    const bool line_break =
        i > 0 && start > previous_end &&
        text.substr(previous_end, start - previous_end).find('\n') != std::string_view::npos;
    // The maximum keeps the end from moving back when a word lies inside an earlier one.
    previous_end = std::max(previous_end, end);
    const float natural = static_cast<float>(lines_.advance(texts_[i], font)) + 2 * inner_pad;
    // At least min_w, so a one-letter word stays easy to hit, and at most one row; a longer word
    // is elided when painted.
    const float w = std::min(std::max(natural, min_w), row_w);
    // The first chip opens the first row whatever its width. Later ones wrap after a line feed or
    // when they pass the right edge, with half a pixel allowed for rounding. With a pad of 16 and
    // a row of 200 the limit is 216.5: a chip of 60 at x = 150 ends at 210 and stays, while one of
    // 24 at x = 214 wraps.
    if (i == 0) {
      rows_ = 1;
    } else if (line_break || x + w > pad + row_w + 0.5F) {
      x = pad;
      y += chip_h + gap;
      ++rows_;
    }
    pieces_.push_back({"preview-word-" + std::to_string(i), QRectF(x, y, w, chip_h), i});
    x += w + gap;
  }
  // Until here y is the top of the last row, so its height is added, unless there are no chips at
  // all.
  if (!texts_.empty()) y += chip_h;
  if (content_->words_truncated) {
    const float h = ui::rems(1.0F);
    note_ = QRectF(pad, y + gap, row_w, h);
    y += gap + h;
  }
  return y + pad;
}

// Skips the chips above the visible band and stops at the first one below it. Stopping early is
// correct because lay_out() adds the pieces row by row, with y never going back.
void WordsView::paint_content(QPainter& painter, const QRectF& visible) {
  const PreviewColors c = preview_colors();
  const QFont font = ui::text_size_font(ui::TextSize::Small);
  const std::set<std::size_t>& selected = panel_.word_selection().selected();
  const float radius = ui::rems(0.3125F);
  const float inner_pad = ui::rems(0.375F);
  for (const PaintedPiece& piece : pieces_) {
    if (piece.rect.bottom() < visible.top()) continue;
    if (piece.rect.top() > visible.bottom()) break;
    const bool on = selected.contains(piece.index);
    painter.setPen(Qt::NoPen);
    // Selection wins over hover, and hover over the resting colour.
    painter.setBrush(on ? c.accent : hovered_ == piece.index ? c.muted_bg : c.track);
    painter.drawRoundedRect(piece.rect, radius, radius);
    painter.setPen(on ? c.accent_fg : c.foreground);
    const QRectF text_box = piece.rect.adjusted(inner_pad, 0, -inner_pad, 0);
    const QString& word = texts_[piece.index];
    if (lines_.advance(word, font) <= text_box.width() + 0.5) {
      // Centred like a button label when it fits.
      const qreal w = lines_.advance(word, font);
      // The box is one pixel wider than the measured word, so that rounding does not elide a word
      // that fits.
      lines_.draw_elided(
          painter,
          QRectF(piece.rect.center().x() - w / 2, text_box.top(), w + 1, text_box.height()), word,
          font);
    } else {
      lines_.draw_elided(painter, text_box, word, font);
    }
  }
  if (note_) {
    painter.setPen(c.muted);
    lines_.draw_elided(painter, *note_, tr_key("preview:words.truncated"),
                       ui::text_size_font(ui::TextSize::XSmall));
  }
}

// The selection object decides what the press means; the view passes the index on and tells the
// panel afterwards. A press between chips leaves the selection as it is.
void WordsView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const PaintedPiece* piece = piece_at(event->position());
  if (!piece) return;
  panel_.selection_.press(piece->index);
  panel_.words_changed();
}

void WordsView::mouseMoveEvent(QMouseEvent* event) {
  const PaintedPiece* piece = piece_at(event->position());
  const std::optional<std::size_t> over =
      piece ? std::optional<std::size_t>(piece->index) : std::nullopt;
  viewport()->setCursor(over ? Qt::PointingHandCursor : Qt::ArrowCursor);
  // A drag goes on while the left button is held and the selection itself reports one, so moving
  // in with the button pressed elsewhere selects nothing.
  if (over && (event->buttons() & Qt::LeftButton) && panel_.selection_.dragging()) {
    // This must be a copy, because extend() changes the selection that selected() reports. The
    // panel is told only when the set differs, not on each move inside one chip.
    const std::set<std::size_t> before = panel_.selection_.selected();
    panel_.selection_.extend(*over);
    if (before != panel_.selection_.selected()) panel_.words_changed();
  }
  if (over != hovered_) {
    hovered_ = over;
    viewport()->update();
  }
}

void WordsView::leaveEvent(QEvent* event) {
  PaintedBody::leaveEvent(event);
  hovered_.reset();
  viewport()->update();
}

// ---- WordsFooter

WordsFooter::WordsFooter(PreviewPanel& panel) : QWidget(&panel), panel_(panel) {
  // The stretch comes first in the row, which pushes the buttons to the right and leaves the left
  // side free for the label that paintEvent() draws. The buttons are made without text, so
  // refresh() must run before they can be shown properly.
  setObjectName(QStringLiteral("preview-words-footer"));
  auto* row = new QHBoxLayout(this);
  row->addStretch(1);
  auto button = [this, row](const char* id, ui::ButtonVariant variant, std::function<void()> run) {
    auto* b = new ui::Button(QString::fromLatin1(id), {}, this);
    b->set_variant(variant);
    b->set_size(ui::ButtonSize::Small);
    b->set_on_click(std::move(run));
    row->addWidget(b);
    return b;
  };
  // Clear changes the selection here and reports it; Copy and Paste just emit an event and leave
  // the work to whoever handles it.
  clear_ = button("preview-words-clear", ui::ButtonVariant::Ghost, [this] {
    panel_.selection_.clear();
    panel_.words_changed();
  });
  copy_ = button("preview-words-copy", ui::ButtonVariant::Default,
                 [this] { panel_.emit(preview_event::WordsAction{WordsActionKind::Copy}); });
  paste_ = button("preview-words-paste", ui::ButtonVariant::Primary,
                  [this] { panel_.emit(preview_event::WordsAction{WordsActionKind::Paste}); });
}

// Brings label, buttons and sizes up to date with the selection. Texts and rem lengths are read
// anew on each call, so it also serves after a change of language or scale.
void WordsFooter::refresh() {
  const std::size_t n = panel_.word_selection().selected().size();
  label_ = n > 0 ? qs(i18n::i18n_text_count("preview:words.selected", static_cast<std::int64_t>(n)))
                 : tr_key("preview:words.hint");
  setAccessibleName(label_);
  clear_->set_label(tr_key("preview:words.clear"));
  copy_->set_label(tr_key("preview:words.copy"));
  paste_->set_label(tr_key("preview:words.paste"));
  // With nothing selected the buttons go and the hint takes their room; paintEvent() reads this
  // visibility to find where the label ends.
  for (ui::Button* b : {clear_, copy_, paste_}) b->setVisible(n > 0);
  auto* row = static_cast<QHBoxLayout*>(layout());
  // The top margin of 1 and the extra pixel in the fixed height below leave room for the divider
  // line.
  row->setContentsMargins(static_cast<int>(std::lround(ui::rems(1.0F))), 1,
                          static_cast<int>(std::lround(ui::rems(0.75F))), 0);
  row->setSpacing(static_cast<int>(std::lround(ui::rems(0.5F))));
  setFixedHeight(static_cast<int>(std::lround(ui::rems(2.5F))) + 1);
  update();
}

// Draws the divider and the elided label. The label ends before the Clear button when that is
// shown, otherwise at the right pad. With a left pad of 16, Clear at x = 250 and a gap of 8, the
// label gets 242 - 16 = 226.
void WordsFooter::paintEvent(QPaintEvent*) {
  const PreviewColors c = preview_colors();
  QPainter painter(this);
  painter.fillRect(QRectF(0, 0, width(), 1), c.divider);
  qreal right = width() - ui::rems(0.75F);
  if (clear_->isVisible()) right = clear_->geometry().left() - ui::rems(0.5F);
  const qreal left = ui::rems(1.0F);
  const QFont font = ui::text_size_font(ui::TextSize::XSmall);
  painter.setFont(font);
  painter.setPen(c.muted);
  const qreal w = std::max<qreal>(0, right - left);
  painter.drawText(QRectF(left, 1, w, height() - 1), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(font).elidedText(label_, Qt::ElideRight, w));
}

// ---- DocumentView

namespace {

// Colours and fonts are read once per build and written into the document's formats, so a new
// theme or scale reaches an existing document only when it is built again.
struct DocumentStyle {
  PreviewColors colors = preview_colors();
  QFont small = ui::text_size_font(ui::TextSize::Small);
  QFont base = ui::text_size_font(ui::TextSize::Medium);
  QFont large = ui::text_size_font(ui::TextSize::Large);
  QFont mono = ui::text_size_font(ui::TextSize::Small, true);
  qreal gap = ui::rems(0.5F);
};

// Writes the parsed blocks into a text document through one moving cursor. Quotes and list items
// hold blocks of their own, so block() and blocks() call each other. All methods share cursor_ and
// fresh_, and each must leave the cursor where the next block may follow.
class DocumentBuilder {
 public:
  explicit DocumentBuilder(QTextDocument& document) : cursor_(&document) {}

  void blocks(const std::vector<clipboard::PreviewBlock>& blocks, const QColor& color, int indent) {
    for (const clipboard::PreviewBlock& block : blocks) this->block(block, color, indent);
  }

 private:
  // A new block for text, or the empty one the cursor stands in (the
  // first of a document or a cell, the one after a table).
  void begin_block(const QTextBlockFormat& format, const QTextCharFormat& chars) {
    if (fresh_) {
      // The first block of a table cell carries the cell's format as its
      // block character format, so only the block format is set here.
      cursor_.setBlockFormat(format);
      cursor_.setCharFormat(chars);
    } else {
      cursor_.insertBlock(format, chars);
    }
    // The block is now in use, so the next call inserts a new one. Two paragraphs in a row thus
    // reuse the first empty block and add one, with no blank line on top.
    fresh_ = false;
  }

  QTextCharFormat char_format(const QFont& font, const QColor& color) const {
    QTextCharFormat format;
    format.setFont(font);
    format.setForeground(color);
    return format;
  }

  QTextBlockFormat block_format(int indent) const {
    QTextBlockFormat format;
    format.setBottomMargin(style_.gap);
    format.setIndent(indent);
    format.setLineHeight(125, QTextBlockFormat::ProportionalHeight);
    return format;
  }

  void runs(const std::vector<clipboard::PreviewRun>& runs, const QTextCharFormat& plain) {
    for (const clipboard::PreviewRun& run : runs) {
      // Every run starts from a copy of the plain format, so styles do not leak into the next run.
      // The styles are added and never taken away: a link stays underlined even when its own
      // underline flag is off.
      QTextCharFormat format = plain;
      if (run.style.bold) format.setFontWeight(QFont::Bold);
      if (run.style.italic) format.setFontItalic(true);
      if (run.style.link) {
        format.setForeground(style_.colors.link);
        format.setFontUnderline(true);
      }
      if (run.style.underline) format.setFontUnderline(true);
      if (run.style.strike) format.setFontStrikeOut(true);
      if (run.style.code) format.setBackground(style_.colors.track);
      cursor_.insertText(qs(run.text), format);
    }
  }

  // A table of one cell around nested content; `edit` sets the cell up.
  template <class Edit>
  void boxed(int indent, Edit edit) {
    QTextTableFormat table;
    table.setBorder(0);
    table.setCellSpacing(0);
    table.setCellPadding(0);
    table.setBorderCollapse(true);  // cell borders of their own
    table.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    table.setBottomMargin(style_.gap);
    // Block indents are counted in steps of the document's indent width, 40 by default in Qt,
    // while a table margin is in pixels. An indent of 2 becomes 80, in line with the text blocks
    // around it.
    table.setLeftMargin(indent * 40);
    // A block of its own before the table, outside any list.
    if (!fresh_) cursor_.insertBlock(QTextBlockFormat(), QTextCharFormat());
    QTextTable* box = cursor_.insertTable(1, 1, table);
    QTextTableCell cell = box->cellAt(0, 0);
    // A new cell holds one empty block, so the cursor moves there and fresh_ lets the first nested
    // block use it.
    cursor_ = cell.firstCursorPosition();
    fresh_ = true;
    edit(cell);
    // edit() may have left the cursor deep in nested tables, so the way out starts from this
    // table's own last position. The next block is the one that follows the table, still empty,
    // hence fresh_ again.
    cursor_ = box->lastCursorPosition();
    cursor_.movePosition(QTextCursor::NextBlock);
    fresh_ = true;
  }

  // Picks the writer by the kind of block held in the variant; a kind without a branch adds
  // nothing.
  void block(const clipboard::PreviewBlock& block, const QColor& color, int indent) {
    using namespace core::presenter;
    if (const auto* paragraph = std::get_if<HtmlParagraph>(&block.value)) {
      const QTextCharFormat plain = char_format(style_.small, color);
      begin_block(block_format(indent), plain);
      runs(paragraph->runs, plain);
    } else if (const auto* heading = std::get_if<HtmlHeading>(&block.value)) {
      // Level 1 or lower takes the large font, and all deeper levels share the base font.
      QFont font = heading->level <= 1 ? style_.large : style_.base;
      font.setWeight(QFont::DemiBold);
      const QTextCharFormat plain = char_format(font, color);
      begin_block(block_format(indent), plain);
      runs(heading->runs, plain);
    } else if (const auto* list = std::get_if<HtmlList>(&block.value)) {
      list_block(*list, color, indent);
    } else if (const auto* table = std::get_if<HtmlTable>(&block.value)) {
      table_block(*table, color, indent);
    } else if (const auto* quote = std::get_if<HtmlQuote>(&block.value)) {
      boxed(indent, [&](QTextTableCell& cell) {
        QTextTableCellFormat format = cell.format().toTableCellFormat();
        format.setLeftBorder(2);
        format.setLeftBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        format.setLeftBorderBrush(style_.colors.divider);
        format.setLeftPadding(ui::rems(0.75F));
        cell.setFormat(format);
        // The nested blocks start at indent 0 because the box's left margin already carries the
        // indent. They inherit the muted colour, down through nested lists and tables.
        blocks(quote->blocks, style_.colors.muted, 0);
      });
    } else if (const auto* code = std::get_if<HtmlCodeBlock>(&block.value)) {
      boxed(indent, [&](QTextTableCell& cell) {
        QTextTableCellFormat format = cell.format().toTableCellFormat();
        format.setBackground(style_.colors.track);
        format.setPadding(ui::rems(0.5F));
        cell.setFormat(format);
        // insertText() turns each line feed into a new block with the same block format. This one
        // therefore has no bottom margin, or a gap would open between the lines of code.
        QTextBlockFormat lines;
        lines.setLineHeight(125, QTextBlockFormat::ProportionalHeight);
        begin_block(lines, char_format(style_.mono, color));
        cursor_.insertText(qs(code->text), char_format(style_.mono, color));
      });
    }
  }

  // Each item opens with a block that belongs to the list, and the item's other blocks follow at
  // indent + 1. A nested list is called with that higher indent and so moves one step further in.
  void list_block(const core::presenter::HtmlList& list, const QColor& color, int indent) {
    QTextListFormat format;
    format.setStyle(list.ordered ? QTextListFormat::ListDecimal : QTextListFormat::ListDisc);
    format.setIndent(indent + 1);
    QTextList* text_list = nullptr;
    for (const std::vector<clipboard::PreviewBlock>& item : list.items) {
      // The item's first block carries the marker; the rest line up under it.
      const QTextCharFormat plain = char_format(style_.small, color);
      // The block's own indent is 0 because the list format already brings indent + 1; both would
      // add up.
      QTextBlockFormat first = block_format(0);
      first.setBottomMargin(ui::rems(0.25F));
      begin_block(first, plain);
      // The marker takes the block's character format; the runs keep their own.
      QTextCharFormat marker;
      marker.setForeground(style_.colors.muted);
      cursor_.mergeBlockCharFormat(marker);
      // createList() takes in the block the cursor stands in, so the list can be made only once
      // the first item's block exists. Later items join that same list, which keeps the numbers of
      // an ordered list running on.
      if (!text_list) {
        text_list = cursor_.createList(format);
      } else {
        text_list->add(cursor_.block());
      }
      // A leading paragraph is written on the marker's line and then skipped by the loop. When an
      // item starts with something else, such as a nested list, the marker's line stays empty and
      // the loop begins at 0; an empty item shows just its marker.
      std::size_t from = 0;
      if (!item.empty()) {
        if (const auto* paragraph = std::get_if<core::presenter::HtmlParagraph>(&item[0].value)) {
          runs(paragraph->runs, plain);
          from = 1;
        }
      }
      for (std::size_t i = from; i < item.size(); ++i) this->block(item[i], color, indent + 1);
    }
  }

  void table_block(const core::presenter::HtmlTable& table, const QColor& color, int indent) {
    // Leaves the cursor and fresh_ untouched, so a table without rows adds no blank block.
    if (table.rows.empty()) return;
    // The widest row sets the number of columns. Rows of 2, 3 and 1 cells give 3 columns of 33.3
    // percent each, and the short rows leave their last cells empty. Starting at 1 keeps the
    // division below valid when all rows are empty.
    std::size_t columns = 1;
    for (const auto& row : table.rows) columns = std::max(columns, row.size());
    QTextTableFormat format;
    format.setBorder(1);
    format.setBorderBrush(style_.colors.divider);
    format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    format.setBorderCollapse(true);
    format.setCellSpacing(0);
    format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    format.setBottomMargin(style_.gap);
    format.setLeftMargin(indent * 40);
    QList<QTextLength> widths;
    for (std::size_t i = 0; i < columns; ++i) {
      widths.push_back(QTextLength(QTextLength::PercentageLength, 100.0 / columns));
    }
    format.setColumnWidthConstraints(widths);
    // A block of its own before the table, outside any list.
    if (!fresh_) cursor_.insertBlock(QTextBlockFormat(), QTextCharFormat());
    QTextTable* text_table =
        cursor_.insertTable(static_cast<int>(table.rows.size()), static_cast<int>(columns), format);
    const QTextCharFormat plain = char_format(style_.small, color);
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
      for (std::size_t col = 0; col < table.rows[r].size(); ++col) {
        QTextTableCell cell = text_table->cellAt(static_cast<int>(r), static_cast<int>(col));
        QTextTableCellFormat cell_format = cell.format().toTableCellFormat();
        cell_format.setLeftPadding(ui::rems(0.5F));
        cell_format.setRightPadding(ui::rems(0.5F));
        cell_format.setTopPadding(ui::rems(0.25F));
        cell_format.setBottomPadding(ui::rems(0.25F));
        cell.setFormat(cell_format);
        // The runs go straight into the empty block of the new cell, so begin_block() and fresh_
        // are not involved here.
        cursor_ = cell.firstCursorPosition();
        cursor_.setCharFormat(plain);
        runs(table.rows[r][col], plain);
      }
    }
    // Leaves the table for the empty block after it, as boxed() does.
    cursor_ = text_table->lastCursorPosition();
    cursor_.movePosition(QTextCursor::NextBlock);
    fresh_ = true;
  }

  QTextCursor cursor_;
  DocumentStyle style_;
  // True while the cursor stands in an empty block that the next content may take over. It starts
  // true because a cleared document still has one empty block.
  bool fresh_ = true;
};

}  // namespace

// Replaces whatever the document held, so the same document can be filled again and again.
// Top-level blocks start at indent 0 in the foreground colour.
void build_preview_document(QTextDocument& document,
                            const std::vector<clipboard::PreviewBlock>& blocks) {
  document.clear();
  document.setDocumentMargin(ui::rems(1.0F));
  document.setDefaultFont(ui::text_size_font(ui::TextSize::Small));
  DocumentBuilder(document).blocks(blocks, preview_colors().foreground, 0);
}

DocumentView::DocumentView(PreviewPanel& panel)
    : PaintedBody(QStringLiteral("preview-document"), &panel), panel_(panel) {
  // The content is written by code and not edited, so recording the many insertions for undo would
  // be wasted.
  document_.setUndoRedoEnabled(false);
}

// Unlike the other bodies, this one keeps no pointer to the content: the blocks are written into
// document_. The accessible name is taken from the finished document and so must come after the
// build.
void DocumentView::set_content(const clipboard::PreviewContent* content) {
  if (content && content->document) {
    build_preview_document(document_, *content->document);
  } else {
    document_.clear();
  }
  setAccessibleName(document_.toPlainText().left(256));
  relayout();
}

// Setting the width makes the document wrap anew; the height is valid for this width only when
// read afterwards.
float DocumentView::lay_out(float width) {
  document_.setTextWidth(width);
  return static_cast<float>(document_.size().height());
}

void DocumentView::paint_content(QPainter& painter, const QRectF& visible) {
  QAbstractTextDocumentLayout::PaintContext context;
  // The clip lets the document layout leave out blocks outside the visible band. The palette
  // colour applies to text whose format has no foreground of its own.
  context.clip = visible;
  context.palette.setColor(QPalette::Text, preview_colors().foreground);
  document_.documentLayout()->draw(&painter, context);
}

void DocumentView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) panel_.emit(preview_event::Activate{});
}

// ---- SnippetsBar

SnippetsBar::SnippetsBar(PreviewPanel& panel)
    : PaintedBody(QStringLiteral("preview-snippets"), &panel), panel_(panel) {
  ui::attach_context_menu(*viewport(), [this]() -> std::vector<ui::MenuEntry> {
    // The chip the secondary press was on, once: a menu asked for otherwise
    // (the menu key) has none.
    const std::optional<std::size_t> chip = std::exchange(menu_chip_, std::nullopt);
    if (!content_ || !chip || *chip >= content_->snippets.size()) return {};
    // A copy, because the menu actions run later and the content may have been replaced by then.
    const clipboard::PreviewSnippet snippet = content_->snippets[*chip];
    return clipboard::snippet_context_menu(
        snippet.kind, snippet.text,
        {.paste = [this, snippet] { panel_.emit(preview_event::PasteText{snippet.text}); },
         .copy = [this, snippet] { panel_.emit(preview_event::CopyText{snippet.text}); },
         .open =
             [this, snippet] {
               panel_.emit(preview_event::OpenSnippet{snippet.text, snippet.kind});
             }});
  });
}

// Content without snippets is stored as null, so a set content_ means there is at least one chip,
// and the bar hides itself otherwise. The three stored indices are dropped since they would point
// at chips of the old content.
void SnippetsBar::set_content(const clipboard::PreviewContent* content, bool colors,
                              bool open_links) {
  content_ = content && !content->snippets.empty() ? content : nullptr;
  colors_ = colors;
  open_links_ = open_links;
  pressed_.reset();
  hovered_.reset();
  menu_chip_.reset();
  setVisible(content_ != nullptr);
  setAccessibleName(tr_key("preview:snippets.title"));
  relayout();
}

// Needs both the setting and a target for the snippet. It decides the link look in paint_content()
// and whether a left click opens or copies.
bool SnippetsBar::openable(const clipboard::PreviewSnippet& snippet) const {
  return open_links_ && clipboard::snippet_open_target(snippet.kind, snippet.text).has_value();
}

namespace {

// The snippet's own label if it has one, else the translated name of its kind. Layout and painting
// both use it, so the measured and the drawn text agree.
QString snippet_label(const clipboard::PreviewSnippet& snippet) {
  return snippet.label ? qs(*snippet.label) : tr_key(viewers::snippet_kind_key(snippet.kind));
}

}  // namespace

// Wraps the chips into rows and sets the bar's own height too. The returned height is that of all
// rows, even when the bar is made lower than that.
float SnippetsBar::lay_out(float width) {
  if (!content_) {
    setFixedHeight(0);
    return 0;
  }
  const QFont font = ui::text_size_font(ui::TextSize::XSmall);
  const float pad_x = ui::rems(1.0F);
  const float pad_y = ui::rems(0.75F);
  const float gap = ui::rems(0.25F);
  const float chip_h = ui::rems(1.5F);
  const float row_w = std::max(1.0F, width - 2 * pad_x);
  const float dot = colors_ ? ui::rems(0.375F) + gap : 0;
  float x = pad_x;
  float y = pad_y;
  for (std::size_t i = 0; i < content_->snippets.size(); ++i) {
    const clipboard::PreviewSnippet& snippet = content_->snippets[i];
    // The sum follows the order in which paint_content() draws: pad, dot, label, gap, text, pad. A
    // change in one place needs the same change in the other, or chips will elide text that should
    // fit.
    const float natural = 2 * ui::rems(0.5F) + dot +
                          static_cast<float>(lines_.advance(snippet_label(snippet), font)) + gap +
                          static_cast<float>(lines_.advance(qs(snippet.text), font));
    const float w = std::min(natural, row_w);
    if (i > 0 && x + w > pad_x + row_w + 0.5F) {
      x = pad_x;
      y += chip_h + gap;
    }
    pieces_.push_back(
        {"preview-snippet-" + content_->id + "-" + std::to_string(i), QRectF(x, y, w, chip_h), i});
    x += w + gap;
  }
  const float height = y + chip_h + pad_y;
  // The bar grows with its rows up to a limit, plus a pixel for the divider. With a rem of 16 the
  // limit is 109: three rows need 12 + 3 * 24 + 2 * 4 + 12 = 104 and give 105, while four rows
  // need 132 and give 110.
  setFixedHeight(static_cast<int>(std::ceil(std::min(height, ui::rems(6.8125F)))) + 1);
  return height;
}

void SnippetsBar::paint_content(QPainter& painter, const QRectF& visible) {
  if (!content_) return;
  const PreviewColors c = preview_colors();
  const ui::ThemeColors& theme = ui::theme_colors();
  // Drawn at the top of the visible area and not at 0, so that it does not scroll away with the
  // chips.
  painter.fillRect(QRectF(0, visible.top(), visible.width(), 1), c.divider);
  const QFont font = ui::text_size_font(ui::TextSize::XSmall);
  const float radius = ui::rems(0.3125F);
  const float pad = ui::rems(0.5F);
  const float gap = ui::rems(0.25F);
  for (const PaintedPiece& piece : pieces_) {
    if (!piece.rect.intersects(visible)) continue;
    const clipboard::PreviewSnippet& snippet = content_->snippets[piece.index];
    painter.setPen(Qt::NoPen);
    painter.setBrush(hovered_ == piece.index ? c.muted_bg : c.track);
    painter.drawRoundedRect(piece.rect, radius, radius);
    qreal x = piece.rect.left() + pad;
    const qreal line_top = piece.rect.top() + ui::rems(0.25F);
    const QRectF line(x, line_top, piece.rect.width() - 2 * pad, ui::rems(1.0F));
    if (colors_) {
      const float d = ui::rems(0.375F);
      painter.setBrush(theme.snippet[static_cast<std::size_t>(snippet.kind)].second);
      // The offsets centre the dot in a chip 1.5 rem high: its top is at 0.5625, and half its size
      // of 0.375 brings the centre to 0.75.
      painter.drawEllipse(QRectF(x, piece.rect.top() + ui::rems(0.3125F) + ui::rems(0.25F), d, d));
      x += d + gap;
    }
    const QString label = snippet_label(snippet);
    // The label may take at most the room left in the chip. What remains goes to the text, clamped
    // to 0 below because the gap after a full-width label would make it negative.
    const qreal label_w =
        std::min<qreal>(lines_.advance(label, font), piece.rect.right() - pad - x);
    painter.setPen(c.muted);
    lines_.draw_elided(painter, QRectF(x, line.top(), label_w + 1, line.height()), label, font);
    x += label_w + gap;
    const QRectF text_box(x, line.top(), std::max<qreal>(0, piece.rect.right() - pad - x),
                          line.height());
    const bool open = openable(snippet);
    painter.setPen(open ? c.link : c.foreground);
    const QString text = qs(snippet.text);
    lines_.draw_elided(painter, text_box, text, font);
    if (open) {
      // The underline ends with the text, or with the box when the text is elided.
      const qreal w = std::min<qreal>(lines_.advance(text, font), text_box.width());
      const QFontMetricsF metrics(font);
      painter.fillRect(
          QRectF(text_box.left(),
                 text_box.center().y() - metrics.height() / 2 + metrics.ascent() + 1, w, 1),
          c.link);
    }
  }
}

// Any press first forgets the earlier one, even when it misses the chips. Left only arms the chip
// for mouseReleaseEvent(), right stores it for the context menu, and middle opens at once. The
// middle button asks for a target alone, so it opens links even when open_links_ is off.
void SnippetsBar::mousePressEvent(QMouseEvent* event) {
  const PaintedPiece* piece = piece_at(event->position());
  pressed_.reset();
  menu_chip_.reset();
  if (!piece || !content_) return;
  const clipboard::PreviewSnippet& snippet = content_->snippets[piece->index];
  if (event->button() == Qt::LeftButton) {
    pressed_ = piece->index;
  } else if (event->button() == Qt::MiddleButton) {
    if (clipboard::snippet_open_target(snippet.kind, snippet.text)) {
      panel_.emit(preview_event::OpenSnippet{snippet.text, snippet.kind});
    }
  } else if (event->button() == Qt::RightButton) {
    menu_chip_ = piece->index;
  }
}

// A click counts only when press and release are on the same chip: pressing chip 2 and letting go
// on chip 3 does nothing, which lets the user back out. The armed chip is cleared in either case.
void SnippetsBar::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !pressed_ || !content_) return;
  const PaintedPiece* piece = piece_at(event->position());
  const std::optional<std::size_t> pressed = std::exchange(pressed_, std::nullopt);
  if (!piece || piece->index != *pressed) return;
  const clipboard::PreviewSnippet& snippet = content_->snippets[piece->index];
  if (openable(snippet)) {
    panel_.emit(preview_event::OpenSnippet{snippet.text, snippet.kind});
  } else {
    panel_.emit(preview_event::CopyText{snippet.text});
  }
}

void SnippetsBar::mouseMoveEvent(QMouseEvent* event) {
  const PaintedPiece* piece = piece_at(event->position());
  const std::optional<std::size_t> over =
      piece ? std::optional<std::size_t>(piece->index) : std::nullopt;
  viewport()->setCursor(over ? Qt::PointingHandCursor : Qt::ArrowCursor);
  // Repaints only when the pointer enters another chip or leaves one, not on each move.
  if (over != hovered_) {
    hovered_ = over;
    viewport()->update();
  }
}

void SnippetsBar::leaveEvent(QEvent* event) {
  PaintedBody::leaveEvent(event);
  hovered_.reset();
  viewport()->update();
}

}  // namespace sv::app::viewers::preview_detail
