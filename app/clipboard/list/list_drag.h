#pragma once

// The reorder drag of a card in the clipboard list: the hit map of the rows
// it can land on, the press that may start it, its target as the pointer
// moves, the scroll near the list's edges and the move of the dragged item
// among the rows the model holds.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QPointF>
#include <QRectF>

#include "app/clipboard/model/filter.h"
#include "app/clipboard/model/list_model.h"

namespace sv::app::clipboard {

// Where the rows were painted in the last frame, for the pointer: the drag
// code finds the rows of its partition here, and a release counts as a drop
// only inside the list's bounds. Coordinates are the list widget's.
struct HitMap {
  struct Row {
    std::string id;
    std::uint8_t partition = 0;  // 0 pinned, 1 favourites
    QRectF bounds;
  };
  std::vector<Row> rows;  // the reorderable rows only
  std::optional<QRectF> list_bounds;
  std::optional<QRectF> body_bounds;  // the row area
  std::optional<QRectF> ghost;        // of the drag, while one is drawn
  std::optional<QRectF> indicator;
};

[[nodiscard]] bool list_point_in_list(const HitMap& map, QPointF point);
[[nodiscard]] std::optional<QRectF> list_row_bounds_of(const HitMap& map, std::string_view id);
// Rows outside the pinned and favourites partitions are not recorded; an
// earlier entry of the same item is replaced.
void record_row_bounds(HitMap& map, std::string_view id, std::uint8_t partition, QRectF bounds);

// The partition a drag of the item reorders in: 0 pinned, 1 a favourite
// while the favourites are shown, 2 (not reorderable) otherwise and always
// while a search text is set.
[[nodiscard]] std::uint8_t list_reorder_partition(const ListItem& item, const ListFilter& query);

// What a drop did to the rows the model holds.
struct ListDropMove {
  std::optional<std::uint64_t> from;  // the dragged item's row, when loaded
  std::optional<std::uint64_t> to;    // its row after the move, when it moved
  bool in_order = false;              // dropped where it stands already
};

// The reorder drag of a card.
struct ListDrag {
  enum class Phase : std::uint8_t { Pressed = 0, Dragging = 1, None = 2 };
  std::optional<std::string> target_id;
  std::string dragged_id;
  QPointF start;  // the last pointer position
  ListItemPtr item;
  QRectF row_bounds;  // at the press
  float grab_offset = 0;
  std::uint8_t partition = 2;
  bool insert_after = false;
  Phase phase = Phase::None;

  // A press at `position` on the row of an item that reorders in
  // `partition`: pressed, grabbed where the row of the hit map was hit. An
  // item of another partition is not dragged.
  [[nodiscard]] static ListDrag press(ListItemPtr item, QPointF position, std::uint8_t partition,
                                      const HitMap& map);
  [[nodiscard]] bool active() const { return phase != Phase::None; }
  [[nodiscard]] bool dragging() const { return phase == Phase::Dragging; }
  // The pointer at `y` inside the list: the target is the first row of the
  // partition whose middle is below it, else the last row, with the item
  // put after it.
  void aim(qreal y, const HitMap& map);
  // The scroll of one tick of the drag ticker, with the pointer at `start`:
  // within 40 px of an edge of the list, toward that edge and faster the
  // deeper; 0 elsewhere.
  [[nodiscard]] float edge_scroll(const QRectF& list_bounds) const;
  // The drop of a drag with a target: moves the dragged item to it among
  // the rows the model holds, at once; the source stores the order and the
  // refresh that follows confirms it.
  [[nodiscard]] ListDropMove move_rows(ListModel& model) const;
};

}  // namespace sv::app::clipboard
