#pragma once

// The row card: what one row of the item list paints for its item. A
// header line with the source, the type and the age; the body that previews
// the item by its kind (note, text, link, colour swatch, image thumbnail,
// file lines); the quick-snippet chips; the pin and sensitive marks; and
// the row's own pieces (quick-paste key hint, quick-action strip,
// multi-select checkbox).
//
// The card holds no state of the row: the list hands in the row's state
// with every paint. One pass lays the card out and, given a painter, paints
// it, so what is measured, painted and hit-tested never disagree. The body
// text layouts are kept by (item, width, rem): a frame re-lays only the
// cards whose item, width or text scale changed.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QString>

#include "app/clipboard/model/display_helpers.h"
#include "app/clipboard/list/image_cache.h"
#include "app/clipboard/model/list_item.h"
#include "app/clipboard/model/row_parts.h"
#include "ui/palette.h"
#include "ui/lru_map.h"
#include "ui/text_line_cache.h"

class QPainter;

namespace sv::app::clipboard {

// Shared by every row of one frame.
struct RowCardContext {
  const ui::ThemeColors* colors = nullptr;
  RowMetrics metrics;
  float rem = 16;       // px of one rem
  std::tm now_local{};  // the frame's "now" for the time labels
  bool reduce_motion = false;
  bool snippet_colors = true;
  float drag_opacity = 0.5F;
  float pulse = 0;  // 0..1 over the 2 s period of "thumbnail-pulse"
  qreal device_pixel_ratio = 1;
};

// The row's state and pieces, decided by the list.
struct RowCardOptions {
  std::uint64_t position = 1;  // row index + 1
  std::uint64_t total = 1;
  bool focused = false;
  bool hovered = false;
  bool hover_content = false;  // draw the content even when a note exists
  bool checked = false;
  bool previous_highlighted = false;
  bool dragged = false;
  bool ghost = false;
  std::optional<QString> key_hint;
  // The quick-action strip; shown when `strip` is set.
  bool strip = false;
  std::vector<ItemAction> actions;
  std::optional<CopyFeedback> copy_feedback;
  // The multi-select checkbox: its checked state; protected when the item
  // may not be deleted.
  std::optional<bool> checkbox;
  bool checkbox_protected = false;
  bool snippet_handler = false;
  bool link_handler = false;
  std::optional<ImageAnswer> thumbnail;  // none: not requested
  std::optional<ImageAnswer> icon;       // the source application's icon
  std::size_t file_count = 3;            // the files item's lines to draw
  std::vector<QImage> file_icons;        // by entry, null where not loaded
  std::optional<QPointF> pointer;        // in row coordinates, for hover looks
};

// A place of the card that takes the pointer before the row does.
struct CardHit {
  enum class Kind : std::uint8_t { Action, Snippet, Link };
  Kind kind = Kind::Action;
  QRectF rect;                            // in row coordinates
  ItemAction action = ItemAction::Paste;  // Action
  std::size_t index = 0;                  // Snippet
  std::string element_id;
  std::optional<std::string> tooltip;  // translated text or the snippet
  bool actionable = false;             // a snippet with an open target
};

// What one pass found, in row coordinates.
struct RowCardLayout {
  float height = 0;  // the whole row with its gap
  QRectF card;
  QRectF body;
  QRectF thumbnail;  // empty without one
  std::vector<CardHit> hits;
};

[[nodiscard]] const CardHit* card_hit_at(const RowCardLayout& layout, QPointF point);

// The band at the top of a row where its divider from the row above is
// drawn (whether it is drawn depends on the neighbours' highlight), in row
// coordinates.
[[nodiscard]] std::pair<float, float> row_card_divider_band(const RowCardContext& context);

// The shared fallback application icon at a size in logical px.
[[nodiscard]] QImage default_app_icon(int size, qreal device_pixel_ratio);

// The card's accessible label: type, text and time (the list time label).
[[nodiscard]] QString row_card_accessible_label(const ListItem& item, const std::tm& now_local);

// The empty state: the message centred under an icon, a search icon while
// a search text or a filter is active.
void paint_empty_state(QPainter& painter, const QRect& area, const QString& text, bool searching);

class RowCards {
 public:
  explicit RowCards(std::size_t layout_capacity = 512) : texts_(layout_capacity) {}

  // Lays the card out in a row `width` wide at (0, 0); paints it when
  // `painter` is given.
  RowCardLayout render(const RowCardContext& context, const ListItemPtr& item,
                       const RowCardOptions& options, float width, QPainter* painter = nullptr);
  // The placeholder of a row whose item is not loaded: a 64 px bar and
  // lines of 75 % and 50 %. Answers its height.
  float render_skeleton(const RowCardContext& context, float width, QPainter* painter = nullptr);

  // Body text layouts built since the start (tests check that a frame
  // re-lays nothing that did not change).
  [[nodiscard]] std::uint64_t layouts_built() const { return built_; }
  void clear() {
    texts_.clear();
    lines_.clear();
  }

 private:
  struct TextKey {
    const ListItem* item = nullptr;
    int width = 0;
    float rem = 0;
    std::uint8_t body = 0;  // which text of the item
    friend bool operator==(const TextKey&, const TextKey&) = default;
  };
  struct TextKeyHash {
    std::size_t operator()(const TextKey& key) const noexcept;
  };
  struct TextBlock {
    ListItemPtr item;  // keeps the key's record alive
    std::vector<QString> lines;
  };

  // The lines of a text wrapped into `width`, at most `max_lines`, the last
  // one elided when text remains; kept by item, width, scale and which text.
  const std::vector<QString>& text_lines(const ListItemPtr& item, std::uint8_t body,
                                         const QString& text, const QFont& font, float width,
                                         float rem, int max_lines);

  ui::LruMap<TextKey, TextBlock, TextKeyHash> texts_;
  std::uint64_t built_ = 0;
  // The shaped labels and lines that every frame draws again.
  ui::TextLineCache lines_;
};

}  // namespace sv::app::clipboard
