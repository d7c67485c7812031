#include "ui/text_area.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <utility>

#include "ui/theme.h"

namespace sv::ui {

TextArea::TextArea(const QString& id, QWidget* parent) : QPlainTextEdit(parent) {
  setObjectName(id);
  setFrameShape(QFrame::NoFrame);
  setAttribute(Qt::WA_Hover);
  viewport()->setAutoFillBackground(false);
  viewport()->setAttribute(Qt::WA_TranslucentBackground);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  connect(&ThemeNotifier::instance(), &ThemeNotifier::applied, this, [this] { refresh(); });
  // A line more or less asks the layout for the height again.
  connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
          [this] {
            if (fewest_lines_ != most_lines_) updateGeometry();
          });
  refresh();
}

void TextArea::set_line_range(int fewest, int most) {
  fewest_lines_ = std::max(1, fewest);
  most_lines_ = std::max(fewest_lines_, most);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  updateGeometry();
}

int TextArea::text_lines() const {
  // The plain-text layout measures its document in lines.
  return static_cast<int>(std::ceil(document()->documentLayout()->documentSize().height()));
}

void TextArea::set_fill_height(bool fill) {
  setSizePolicy(QSizePolicy::Expanding, fill ? QSizePolicy::Expanding : QSizePolicy::Preferred);
}

void TextArea::set_disabled(bool disabled) {
  setEnabled(!disabled);
  refresh();
}

InputFrameStyle TextArea::style_record() const {
  return input_frame_style(false, false, hasFocus(), underMouse(), isEnabled());
}

void TextArea::refresh() {
  const InputFrameStyle style = style_record();
  apply_input_palette(*this, style);
  setFont(text_size_font(TextSize::Small));
  const int padding = static_cast<int>(std::lround(style.padding_x));
  const int vertical = static_cast<int>(std::lround(rems(0.25F)));
  setViewportMargins(padding - 4, vertical, padding - 4, vertical);
  update();
  viewport()->update();
}

// The text's lines within the line range: four by default.
QSize TextArea::sizeHint() const {
  const int line = static_cast<int>(std::lround(rems(line_height_rems(TextSize::Small))));
  const int lines = std::clamp(text_lines(), fewest_lines_, most_lines_);
  return {static_cast<int>(std::lround(rems(12.0F))), lines * line + static_cast<int>(rems(1.0F))};
}

namespace {

// Marks a block whose line goes on in the next block: the cut is no line
// break of the text.
constexpr int kContinues = 1;

// Where the piece of `line` that starts at `from` ends: at most `piece`
// characters on, after the last space of its final quarter when there is
// one, and never between the halves of a surrogate pair; a run of more than
// `marks` combining marks is cut after that many, so that no piece holds a
// cluster longer than that.
qsizetype piece_end(QStringView line, qsizetype from, qsizetype piece, qsizetype marks) {
  qsizetype end = std::min(from + piece, line.size());
  qsizetype run = 0;
  for (qsizetype at = from; at < end;) {
    const auto [code, length] = code_point_at(line, at);
    run = is_combining_mark(code) ? run + 1 : 0;
    if (run > marks && at > from) return at;
    at += length;
  }
  if (end >= line.size()) return line.size();
  for (qsizetype at = end; at > end - piece / 4; --at) {
    if (line[at - 1].isSpace()) return at;
  }
  if (line[end].isLowSurrogate()) --end;
  return end;
}

}  // namespace

std::pair<char32_t, qsizetype> code_point_at(QStringView text, qsizetype at) {
  const QChar c = text[at];
  if (c.isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate()) {
    return {QChar::surrogateToUcs4(c, text[at + 1]), 2};
  }
  return {c.unicode(), 1};
}

bool is_combining_mark(char32_t code) {
  switch (QChar::category(code)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
      return true;
    default:
      return false;
  }
}

void TextArea::show_read_only_in_pieces(QStringView text, qsizetype piece, qsizetype marks) {
  setReadOnly(true);
  setUndoRedoEnabled(false);
  clear();
  in_pieces_ = true;
  QTextCursor cursor(document());
  cursor.beginEditBlock();
  bool first = true;
  for (const QStringView line : text.split(u'\n')) {
    qsizetype from = 0;
    do {
      const qsizetype end =
          piece_end(line, from, std::max<qsizetype>(piece, 2), std::max<qsizetype>(marks, 1));
      if (!first) cursor.insertBlock();
      first = false;
      cursor.insertText(line.sliced(from, end - from).toString());
      if (end < line.size()) cursor.block().setUserState(kContinues);
      from = end;
    } while (from < line.size());
  }
  cursor.endEditBlock();
  moveCursor(QTextCursor::Start);
}

// The selection as the text holds it: cut lines joined again.
QMimeData* TextArea::createMimeDataFromSelection() const {
  const QTextCursor selection = textCursor();
  if (!in_pieces_ || !selection.hasSelection()) {
    return QPlainTextEdit::createMimeDataFromSelection();
  }
  const int start = selection.selectionStart();
  const int end = selection.selectionEnd();
  QString text;
  for (QTextBlock block = document()->findBlock(start); block.isValid() && block.position() <= end;
       block = block.next()) {
    const int from = std::max(start, block.position()) - block.position();
    const int to = std::min(end, block.position() + block.length() - 1) - block.position();
    text += block.text().mid(from, to - from);
    const bool last = block.position() + block.length() > end;
    if (!last && block.userState() != kContinues) text += u'\n';
  }
  auto* data = new QMimeData;
  data->setText(text);
  return data;
}

// The frame lies around the viewport, on the area itself, where QFrame
// would draw its own.
bool TextArea::event(QEvent* event) {
  if (event->type() == QEvent::Paint) {
    QPainter painter(this);
    paint_input_frame(painter, QRectF(rect()), style_record());
    return true;
  }
  if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave) update();
  return QPlainTextEdit::event(event);
}

void TextArea::focusInEvent(QFocusEvent* event) {
  QPlainTextEdit::focusInEvent(event);
  refresh();
}

void TextArea::focusOutEvent(QFocusEvent* event) {
  QPlainTextEdit::focusOutEvent(event);
  refresh();
}

}  // namespace sv::ui
