/*
 * Draws single key caps and lays out rows of them with "/" between alternatives. Styles are built
 * from rems and the theme's colours each time a widget measures or paints itself, so Kbd and
 * ShortcutSeparator keep no font or colour that could go stale. Shortcut leaves measuring and
 * painting to its entries. Its layout spacing is a stored value, so it is set again whenever the
 * theme notifier reports a theme as applied.
 */
#include "ui/kbd.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>

#include "ui/fonts.h"
#include "ui/theme.h"

namespace sv::ui {

KbdStyle kbd_style() {
  return {text_size_font(TextSize::XSmall, true),
          rems(1.5F),
          rems(1.5F),
          rems(0.375F),
          rems(0.3125F),
          theme_colors().kbd};
}

Kbd::Kbd(QString key, QWidget* parent) : ThemedWidget(parent), key_(std::move(key)) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The cap grows with its text but not below min_width. With a rem of 16 pixels the minimum is 24
// and the padding 6 a side: a text 8 wide needs 20 and gets 24, one 20 wide gets 32.
QSize Kbd::sizeHint() const {
  const KbdStyle style = kbd_style();
  const qreal text_width = QFontMetricsF(style.font).horizontalAdvance(key_);
  const qreal width = std::max<qreal>(style.min_width, text_width + 2 * style.padding_x);
  return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(style.height))};
}

void paint_key_cap(QPainter& painter, const QRectF& box, const QFont& font,
                   const ForegroundBackground& colors, qreal radius, const QString& text,
                   int text_flags) {
  // The painter is not restored afterwards: hint, brush, font and pen stay as set here.
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(colors.background);
  painter.drawRoundedRect(box, radius, radius);
  painter.setFont(font);
  painter.setPen(colors.foreground);
  painter.drawText(box, text_flags, text);
}

void Kbd::paintEvent(QPaintEvent*) {
  const KbdStyle style = kbd_style();
  QPainter painter(this);
  paint_key_cap(painter, QRectF(rect()), style.font, style.colors, style.radius, key_,
                Qt::AlignCenter | Qt::TextSingleLine);
}

ShortcutStyle shortcut_style() {
  return {rems(0.25F), rems(0.125F), text_size_font(TextSize::XSmall),
          theme_colors().shortcut_separator};
}

ShortcutSeparator::ShortcutSeparator(QWidget* parent) : ThemedWidget(parent) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ShortcutSeparator::sizeHint() const {
  const ShortcutStyle style = shortcut_style();
  const QFontMetricsF metrics(style.separator_font);
  const qreal width = metrics.horizontalAdvance(QLatin1Char('/')) + 2 * style.separator_padding;
  return {static_cast<int>(std::ceil(width)),
          static_cast<int>(std::ceil(rems(line_height_rems(TextSize::XSmall))))};
}

void ShortcutSeparator::paintEvent(QPaintEvent*) {
  const ShortcutStyle style = shortcut_style();
  QPainter painter(this);
  painter.setFont(style.separator_font);
  painter.setPen(style.separator_color);
  painter.drawText(QRectF(rect()), Qt::AlignCenter | Qt::TextSingleLine, QStringLiteral("/"));
}

Shortcut::Shortcut(const QStringList& keys, QWidget* parent) : ThemedWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  // Ties the widget's size to the layout's size hint, so the row resizes when set_keys changes its
  // entries.
  row->setSizeConstraint(QLayout::SetFixedSize);
  set_keys(keys);
  connect(&ThemeNotifier::instance(), &ThemeNotifier::applied, this, &Shortcut::apply_spacing);
}

void Shortcut::set_keys(const QStringList& keys) {
  auto* row = static_cast<QHBoxLayout*>(layout());
  // Taking an item out deletes neither it nor its widget, so both go here; pointers to earlier
  // entries dangle afterwards.
  while (QLayoutItem* item = row->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (const QString& key : keys) {
    QWidget* entry = key == QLatin1String("/") ? static_cast<QWidget*>(new ShortcutSeparator(this))
                                               : new Kbd(key, this);
    row->addWidget(entry, 0, Qt::AlignVCenter);
  }
  apply_spacing();
}

void Shortcut::apply_spacing() {
  layout()->setSpacing(static_cast<int>(std::lround(shortcut_style().gap)));
}

}  // namespace sv::ui
