#include "ui/text_area.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QTextDocument>
#include <QPainter>
#include <algorithm>
#include <cmath>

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
