#pragma once

// The item list's sparse model: only a window of the filtered history is
// held, in pages of 30 rows requested around the visible rows and dropped
// again far from them. Also the list's focus helpers and the choice of the
// message an empty list shows.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/clipboard/model/filter.h"
#include "app/clipboard/model/list_item.h"

namespace sv::app::clipboard {

inline constexpr std::uint64_t kPageRows = 30;
inline constexpr std::int64_t kPrefetchRows = 30;    // on each side of the visible rows
inline constexpr std::size_t kPruneThreshold = 181;  // cached rows that start a prune
inline constexpr std::uint64_t kKeepRadius = 90;     // rows kept on each side of the centre

// Rows start (inclusive) to end (exclusive).
struct RowRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  friend bool operator==(const RowRange&, const RowRange&) = default;
};

struct ListModel {
  std::vector<RowRange> pending;  // requested and not answered, in request order
  std::unordered_map<std::uint64_t, ListItemPtr> rows;
  std::uint64_t total = 0;  // rows of the current query, as the last page said
  std::uint64_t generation = 0;
  RowRange visible{0, kPageRows};  // first and last-plus-one visible row
  bool loaded = false;             // a page arrived since the last reset
};

// A page read; `reset` pages replace the list instead of filling it in.
struct ListRequest {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint64_t generation = 0;
  bool reset = false;
  friend bool operator==(const ListRequest&, const ListRequest&) = default;
};

[[nodiscard]] ListItemPtr list_model_item_at(const ListModel& model, std::uint64_t row);
// The loaded row holding the item, in the map's order (ids are unique).
[[nodiscard]] std::optional<std::pair<std::uint64_t, ListItemPtr>> list_model_find_by_id(
    const ListModel& model, std::string_view id);
[[nodiscard]] std::optional<std::uint64_t> list_model_row_of_id(const ListModel& model,
                                                                std::string_view id);

// Stores the visible rows a..b (either order, at least one row) and asks for
// what is missing around them.
[[nodiscard]] std::optional<ListRequest> list_model_set_visible(ListModel& model, std::uint64_t a,
                                                                std::uint64_t b);
// Asks again for the rows around the visible ones, loaded or not.
[[nodiscard]] std::optional<ListRequest> list_model_refill(ListModel& model);
// A new generation whose pages replace the rows around the visible ones.
[[nodiscard]] std::optional<ListRequest> list_model_invalidate(ListModel& model);
// Forgets every row and asks for the first page of a new generation.
[[nodiscard]] ListRequest list_model_reset(ListModel& model);
[[nodiscard]] ListRequest list_model_reset_window(ListModel& model);

// The request for rows lo..hi (inclusive; lo may be negative) widened to
// whole pages and capped at the total; none when nothing is missing or a
// pending request covers it, unless forced.
[[nodiscard]] std::optional<ListRequest> list_model_request_window(ListModel& model,
                                                                   std::int64_t lo, std::int64_t hi,
                                                                   bool forced, bool reset);

// Drops the rows more than 90 rows away from the visible centre once more
// than 180 are cached.
void list_model_prune(ListModel& model);

// Removes the first pending range equal to start..end.
void list_model_remove_pending(ListModel& model, std::uint64_t start, std::uint64_t end);

// The keyboard focus of the list: an item id, or else the first visible row.
struct ListFocus {
  std::optional<std::string> focused_id;
  std::uint64_t top_row = 0;
};

[[nodiscard]] std::uint64_t list_focused_row(const ListFocus& focus, const ListModel& model);
[[nodiscard]] bool list_is_focused(const ListFocus& focus, std::uint64_t row, std::string_view id);
void list_state_set_focus_id(ListFocus& focus, std::string id);
// Stores the id unless it is focused already; answers whether it changed.
bool list_state_focus_id_if_changed(ListFocus& focus, std::string_view id);

// What an empty list says, and the arguments its text needs.
struct EmptyState {
  std::string_view message_key;
  std::optional<ClipboardKind> category;  // the kind tab named in the text
  bool search = false;
  bool group = false;
  bool filtered = false;  // the filter popup restricts the list
  friend bool operator==(const EmptyState&, const EmptyState&) = default;
};

[[nodiscard]] EmptyState empty_state_message_key(const ListFilter& filter);

}  // namespace sv::app::clipboard
