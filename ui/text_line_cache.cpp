/*
 * Answers text widths and draws elided lines from one map, whose make function does the costly
 * work when a key is not there yet. A drawn entry holds the elided text and, where a layout gives
 * the same picture as drawText, a shaped line as well. Drawing then takes the shaped line if there
 * is one and otherwise hands the elided text to drawText.
 */
#include "ui/text_line_cache.h"

#include <algorithm>
#include <functional>
#include <utility>

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QTextLayout>

#include "ui/hash_mix.h"

namespace sv::ui {

namespace {

constexpr Qt::Alignment kFlags = Qt::AlignLeft | Qt::AlignVCenter;
constexpr int kDrawFlags = static_cast<int>(kFlags) | Qt::TextSingleLine;

// drawText turns these into spaces on a single line.
bool is_blanked(QChar c) { return c == u'\n' || c == u'\r' || c == u'\t'; }

// Characters that make drawText lay out more than one line or choose among
// length variants: such texts are drawn the direct way.
bool lays_out_alike(const QString& text) {
  return std::none_of(text.begin(), text.end(), [](QChar c) {
    return c == QChar::LineSeparator || c == QChar::ParagraphSeparator || c == QChar(0x9c);
  });
}

}  // namespace

// The line as drawText lays it out: one line as wide as it likes at the
// layout's origin, its height the line's ascent plus descent.
struct TextLineCache::Line {
  QTextLayout layout;
  qreal width = 0;
  qreal height = 0;
};

// Leaves out the resolved font, the pixel ratio and the direction: keys that differ only there
// share a hash and are told apart by operator==. Equal keys still hash alike.
std::size_t TextLineCache::KeyHash::operator()(const Key& key) const noexcept {
  std::uint64_t seed = qHash(key.text);
  hash_mix(seed, qHash(key.font));
  hash_mix(seed, std::hash<qreal>{}(key.width));
  hash_mix(seed, static_cast<std::uint64_t>(key.dpi));
  return static_cast<std::size_t>(seed);
}

// Advances and drawn lines share this capacity, so measuring many texts can push out shaped lines.
TextLineCache::TextLineCache(std::size_t capacity) : entries_(capacity) {}

TextLineCache::~TextLineCache() = default;

// The shaped_ count is not reset and keeps running.
void TextLineCache::clear() { entries_.clear(); }

qreal TextLineCache::advance(const QString& text, const QFont& font) {
  return entries_
      .get_or_make(Key{text, font, QFont(), -1, 0, 0, 0},
                   [&] {
                     Entry made;
                     made.advance = QFontMetricsF(font).horizontalAdvance(text);
                     return made;
                   })
      .advance;
}

void TextLineCache::draw_elided(QPainter& painter, const QRectF& rect, const QString& text,
                                const QFont& font) {
  // Must come before the key is built: painter.font() then answers this font as resolved for the
  // device.
  painter.setFont(font);
  if (!painter.isActive() || painter.pen().style() == Qt::NoPen) return;
  const QPaintDevice* device = painter.device();
  const Qt::LayoutDirection direction = painter.layoutDirection();
  Entry& found = entries_.get_or_make(
      Key{text, font, painter.font(), rect.width(), device ? device->logicalDpiY() : 0,
          device ? device->devicePixelRatioF() : 0, static_cast<int>(direction)},
      [&] {
        // Counts each miss, including texts that end up without a layout.
        ++shaped_;
        Entry made;
        made.elided =
            QFontMetricsF(font).elidedText(text, Qt::ElideRight, rect.width(), Qt::TextSingleLine);
        if (made.elided.isEmpty() || direction == Qt::RightToLeft || !lays_out_alike(made.elided) ||
            font.underline() || font.strikeOut() || font.overline()) {
          return made;
        }
        // The blanks go into a copy for the layout, one for one: "a\tb\nc\rd" is shaped as "a b c
        // d".
        QString shown = made.elided;
        for (QChar& c : shown) {
          if (is_blanked(c)) c = u' ';
        }
        auto line = std::make_shared<Line>();
        line->layout.setText(shown);
        line->layout.setFont(painter.font());
        QTextOption option;
        option.setTextDirection(direction);
        option.setAlignment(Qt::AlignLeft);
        line->layout.setTextOption(option);
        // Keeps the shaped glyphs after endLayout(), so later draws can reuse them.
        line->layout.setCacheEnabled(true);
        line->layout.beginLayout();
        QTextLine first = line->layout.createLine();
        first.setLineWidth(0x01000000);
        first.setPosition(QPointF(0, 0));
        line->width = std::max<qreal>(0, first.naturalTextWidth());
        line->height = first.ascent() + first.descent();
        line->layout.endLayout();
        made.line = std::move(line);
        return made;
      });
  if (found.elided.isEmpty()) return;
  if (!found.line) {
    painter.drawText(rect, kDrawFlags, found.elided);
    return;
  }
  const Line& line = *found.line;
  const qreal top = rect.y() + (rect.height() - line.height) / 2;
  // drawText clips to the rect what does not fit in it.
  const bool clip = !rect.contains(QRectF(rect.x(), top, line.width, line.height));
  if (clip) {
    painter.save();
    // Intersecting keeps a clip the caller has already set.
    painter.setClipRect(rect, Qt::IntersectClip);
  }
  line.layout.lineAt(0).draw(&painter, QPointF(rect.x(), top));
  if (clip) painter.restore();
}

}  // namespace sv::ui
