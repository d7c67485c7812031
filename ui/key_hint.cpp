/*
 * Draws one upper-case key in a fixed square, using the key cap painting of Kbd. The text is
 * converted once, at construction, while the style is read anew for each measurement and painting.
 */
#include "ui/key_hint.h"

#include <cmath>

#include <QPainter>

#include "ui/kbd.h"
#include "ui/theme.h"

namespace sv::ui {

KeyHintStyle key_hint_style() {
  QFont font = text_size_font(TextSize::XSmall, true);
  font.setWeight(QFont::Bold);
  return {font, rems(1.0F), rems(0.25F), theme_colors().key_hint};
}

KeyHint::KeyHint(const QString& key, QWidget* parent)
    : ThemedWidget(parent), shown_(key.toUpper()) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize KeyHint::sizeHint() const {
  const int size = static_cast<int>(std::lround(key_hint_style().size));
  return {size, size};
}

void KeyHint::paintEvent(QPaintEvent*) {
  const KeyHintStyle style = key_hint_style();
  QPainter painter(this);
  // TextDontClip lets a text wider than the square show beyond the text box, since sizeHint
  // ignores the text's width.
  paint_key_cap(painter, QRectF(rect()), style.font, style.colors, style.radius, shown_,
                Qt::AlignCenter | Qt::TextSingleLine | Qt::TextDontClip);
}

}  // namespace sv::ui
