/*
 * Works out a reorder drag from press to drop, using only the hit map and the list model. Painted
 * rows are recorded with their partition and bounds; a press looks up its row there, and later
 * pointer positions pick a target among the rows of the same partition. The drop then rearranges
 * the loaded items to match. A target has to be set by aiming before the move is applied, because
 * the move reads it without checking.
 */
#include "app/clipboard/list/list_drag.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace sv::app::clipboard {

bool list_point_in_list(const HitMap& map, QPointF point) {
  return map.list_bounds && map.list_bounds->contains(point);
}

std::optional<QRectF> list_row_bounds_of(const HitMap& map, std::string_view id) {
  for (const auto& row : map.rows) {
    if (row.id == id) return row.bounds;
  }
  return std::nullopt;
}

void record_row_bounds(HitMap& map, std::string_view id, std::uint8_t partition, QRectF bounds) {
  if (partition > 1) return;
  std::erase_if(map.rows, [id](const HitMap::Row& row) { return row.id == id; });
  map.rows.push_back({std::string(id), partition, bounds});
}

std::uint8_t list_reorder_partition(const ListItem& item, const ListFilter& query) {
  if (!query.keyword.empty()) return 2;
  // Pinned is tested first, so an item that is both pinned and a favourite reorders among the
  // pinned rows.
  if (item.is_pinned) return 0;
  if (item.is_favorite && query.range == ListRange::Favorites) return 1;
  return 2;
}

ListDrag ListDrag::press(ListItemPtr item, QPointF position, std::uint8_t partition,
                         const HitMap& map) {
  ListDrag drag;
  drag.dragged_id = item->id.str();
  drag.start = position;
  drag.item = std::move(item);
  drag.partition = partition;
  drag.phase = partition <= 1 ? Phase::Pressed : Phase::None;
  if (partition <= 1) {
    if (const auto bounds = list_row_bounds_of(map, drag.dragged_id)) {
      drag.row_bounds = *bounds;
      drag.grab_offset = static_cast<float>(position.y() - bounds->top());
    }
  }
  return drag;
}

void ListDrag::aim(qreal y, const HitMap& map) {
  std::vector<const HitMap::Row*> rows;
  for (const HitMap::Row& row : map.rows) {
    if (row.partition == partition) rows.push_back(&row);
  }
  // The hit map keeps rows in the order they were recorded, and the search below needs them from
  // top to bottom.
  std::sort(rows.begin(), rows.end(), [](const HitMap::Row* a, const HitMap::Row* b) {
    return a->bounds.top() < b->bounds.top();
  });
  target_id.reset();
  insert_after = false;
  for (const HitMap::Row* row : rows) {
    if (row->bounds.center().y() > y) {
      target_id = row->id;
      break;
    }
  }
  if (!target_id && !rows.empty()) {
    target_id = rows.back()->id;
    insert_after = true;
  }
}

float ListDrag::edge_scroll(const QRectF& list_bounds) const {
  constexpr float kEdge = 40;
  const float y = static_cast<float>(start.y());
  const float top = static_cast<float>(list_bounds.top());
  const float bottom = static_cast<float>(list_bounds.bottom());
  float depth = 0;
  float direction = 0;
  if (y < top + kEdge) {
    depth = top + kEdge - y;
    direction = -1;
  } else if (y > bottom - kEdge) {
    depth = y - (bottom - kEdge);
    direction = 1;
  }
  const float d = std::min(depth, kEdge);
  if (d <= 0) return 0;
  // The depth is capped at 40 px and the factor has a floor of 0.2: 30 px deep gives 9 px a tick,
  // 4 px deep gives 2.4 instead of 1.2.
  return direction * std::max(d / kEdge, 0.2f) * 12.0f;
}

ListDropMove ListDrag::move_rows(ListModel& model) const {
  ListDropMove move;
  move.from = list_model_row_of_id(model, dragged_id);
  move.in_order = target_id == dragged_id;
  if (!move.from || move.in_order) return move;
  // The loaded rows may have gaps, so the sorted indices stay fixed and only the items are dealt
  // out to them again.
  std::vector<std::uint64_t> indices;
  indices.reserve(model.rows.size());
  for (const auto& entry : model.rows) indices.push_back(entry.first);
  std::sort(indices.begin(), indices.end());
  std::vector<ListItemPtr> items;
  items.reserve(indices.size());
  for (const std::uint64_t index : indices) items.push_back(model.rows.at(index));
  auto position_of = [&items](std::string_view id) -> std::optional<std::size_t> {
    for (std::size_t k = 0; k < items.size(); ++k) {
      if (items[k]->id.view() == id) return k;
    }
    return std::nullopt;
  };
  const std::size_t i = *position_of(dragged_id);
  if (const auto j = position_of(*target_id)) {
    // Before the next item or after the previous one is the place it already has.
    if ((!insert_after && *j == i + 1) || (insert_after && i == *j + 1)) {
      move.in_order = true;
    } else {
      ListItemPtr moved = items[i];
      items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
      // Looked up again because the erase shifts later items. With A, B, C and A dropped after C,
      // C is now at 1, so A goes in at 2.
      std::size_t at = *position_of(*target_id) + (insert_after ? 1 : 0);
      items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), moved);
      for (std::size_t k = 0; k < indices.size(); ++k) model.rows[indices[k]] = items[k];
      move.to = indices[at];
    }
  }
  return move;
}

}  // namespace sv::app::clipboard
