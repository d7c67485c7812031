#pragma once

// TextLineCache: one-line texts shaped once and drawn many times. A painted
// list draws the same labels frame after frame; QPainter::drawText shapes
// its text anew on every call (and QFontMetricsF measures and elides the
// same way), which costs far more than putting the glyphs down. The cache
// keeps, by (text, font, width, device), the elided text and its laid-out
// line, and draws it exactly where and how
//   painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
//                    QFontMetricsF(font).elidedText(text, Qt::ElideRight, rect.width()))
// would, pixel for pixel. Texts that draw differently through a layout
// (underlined or struck fonts, right-to-left painters, multi-length
// strings) go the direct way. The colour is the painter's pen at drawing
// time, so it is not part of the key.
//
// UI thread only; the least recently used entries go when it is full.

#include <cstddef>
#include <memory>

#include <QFont>
#include <QRectF>
#include <QString>

#include "ui/lru_map.h"

class QPainter;
class QTextLayout;

namespace sv::ui {

class TextLineCache {
 public:
  explicit TextLineCache(std::size_t capacity = 1024);
  ~TextLineCache();
  TextLineCache(const TextLineCache&) = delete;
  TextLineCache& operator=(const TextLineCache&) = delete;

  // QFontMetricsF(font).horizontalAdvance(text).
  [[nodiscard]] qreal advance(const QString& text, const QFont& font);
  // The text elided into the rect's width, drawn left-aligned and
  // vertically centred in the rect with the painter's pen; the font is set
  // on the painter, as drawText needs it.
  void draw_elided(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font);

  [[nodiscard]] std::size_t size() const { return entries_.size(); }
  // Lines shaped since the start (tests check that a repeated frame shapes
  // nothing).
  [[nodiscard]] std::size_t shaped() const { return shaped_; }
  void clear();

 private:
  struct Key {
    QString text;
    QFont font;        // as given
    QFont used;        // as the painter resolved it for its device
    qreal width = -1;  // -1: an advance, not a drawn line
    int dpi = 0;
    qreal device_pixel_ratio = 0;
    int direction = 0;  // the painter's layout direction
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const noexcept;
  };
  struct Line;
  struct Entry {
    QString elided;              // drawn lines
    std::shared_ptr<Line> line;  // drawn lines that a layout draws exactly
    qreal advance = 0;           // advances
  };

  LruMap<Key, Entry, KeyHash> entries_;
  std::size_t shaped_ = 0;
};

}  // namespace sv::ui
