/*
 * Works on a ListModel that caches some rows of a long list and decides which pages to ask for
 * next. Changes of the visible rows, refills and invalidations all end in
 * list_model_request_window, which notes the range as pending and returns the request; it reads
 * nothing itself. The caller sends the request, stores the rows and takes the range off again with
 * list_model_remove_pending. Requests carry the generation current when they were made, and a
 * reset or invalidation raises it. The focus helpers and the empty-list message stand apart from
 * this cycle.
 */
#include "app/clipboard/model/list_model.h"

#include <algorithm>
#include <array>

namespace sv::app::clipboard {
namespace {

// Row arithmetic is done signed so that a window may start before row 0: row 0 less 30 gives -30,
// which is clamped later, where unsigned values would wrap to a huge row.
std::int64_t as_signed(std::uint64_t value) { return static_cast<std::int64_t>(value); }

}  // namespace

// A null pointer means that the row is not loaded, not that it lies outside the list.
ListItemPtr list_model_item_at(const ListModel& model, std::uint64_t row) {
  const auto found = model.rows.find(row);
  return found == model.rows.end() ? nullptr : found->second;
}

std::optional<std::pair<std::uint64_t, ListItemPtr>> list_model_find_by_id(const ListModel& model,
                                                                           std::string_view id) {
  // A linear scan, as the map is keyed by row. Stored pointers must not be null, because they are
  // dereferenced unchecked.
  for (const auto& [row, item] : model.rows) {
    if (item->id == id) return std::pair{row, item};
  }
  return std::nullopt;
}

std::optional<std::uint64_t> list_model_row_of_id(const ListModel& model, std::string_view id) {
  const auto found = list_model_find_by_id(model, id);
  if (!found) return std::nullopt;
  return found->first;
}

std::optional<ListRequest> list_model_set_visible(ListModel& model, std::uint64_t a,
                                                  std::uint64_t b) {
  const std::uint64_t first = std::min(a, b);
  // Rows 20 and 10 are stored as 10..20, and 7 and 7 as 7..8, so the range is never empty.
  model.visible = {first, std::max(std::max(a, b), first + 1)};
  return list_model_request_window(model, as_signed(first) - kPrefetchRows,
                                   as_signed(model.visible.end) + kPrefetchRows - 1, false, false);
}

// Being forced, this may put a range into pending that is there already.
std::optional<ListRequest> list_model_refill(ListModel& model) {
  return list_model_request_window(model, as_signed(model.visible.start) - kPrefetchRows,
                                   as_signed(model.visible.end) + kPrefetchRows - 1, true, false);
}

std::optional<ListRequest> list_model_invalidate(ListModel& model) {
  ++model.generation;
  // Ranges asked for under the old generation must go. The rows stay, so the list has something to
  // show until the new pages come.
  model.pending.clear();
  return list_model_request_window(model, as_signed(model.visible.start) - kPrefetchRows,
                                   as_signed(model.visible.end) + kPrefetchRows - 1, true, true);
}

ListRequest list_model_reset(ListModel& model) {
  // Raised before the request is built below, since that copies the generation.
  ++model.generation;
  model.pending.clear();
  model.rows.clear();
  model.total = 0;
  model.loaded = false;
  model.visible = {0, kPageRows};
  return list_model_reset_window(model);
}

// Replaces the pending list by the first page but leaves the rows and the generation alone;
// list_model_reset sees to those.
ListRequest list_model_reset_window(ListModel& model) {
  model.pending = {RowRange{0, kPageRows}};
  return ListRequest{0, kPageRows, model.generation, true};
}

std::optional<ListRequest> list_model_request_window(ListModel& model, std::int64_t lo,
                                                     std::int64_t hi, bool forced, bool reset) {
  if (hi < 0) return std::nullopt;
  const std::int64_t last = as_signed(model.total) - 1;
  // A total of 0 also stands for a size not known yet, so the request is then not capped.
  const std::int64_t cap = model.total > 0 ? last : hi;
  // A window wholly past the end falls back to the last row, so its page is still requested.
  const std::int64_t low = std::max<std::int64_t>(std::min(lo, cap), 0);
  const std::int64_t high = std::max(std::min(cap, hi), low);
  const std::int64_t page = as_signed(kPageRows);
  // With a total of 300, rows 65..139 widen to 60..149, and the added one makes the end exclusive:
  // 60..150. With a total of 45 the end stops at 45.
  const std::int64_t start = low - low % page;
  std::int64_t end = high - high % page + page - 1;
  if (model.total > 0) end = std::min(end, last);
  end += 1;
  const RowRange range{static_cast<std::uint64_t>(start), static_cast<std::uint64_t>(end)};

  if (!forced) {
    bool all_loaded = true;
    for (std::uint64_t row = range.start; row < range.end && all_loaded; ++row) {
      all_loaded = model.rows.contains(row);
    }
    // One missing row is enough to request the whole range again.
    if (all_loaded) return std::nullopt;
    // A single pending range must cover the request; 0..30 and 30..60 together do not count for
    // 0..60.
    const bool covered = std::any_of(model.pending.begin(), model.pending.end(), [&](RowRange p) {
      return p.start <= range.start && p.end >= range.end;
    });
    if (covered) return std::nullopt;
  }
  model.pending.push_back(range);
  return ListRequest{range.start, range.end, model.generation, reset};
}

void list_model_prune(ListModel& model) {
  if (model.rows.size() < kPruneThreshold) return;
  const std::uint64_t first = model.visible.start;
  const std::uint64_t last_visible = model.visible.end == 0 ? 0 : model.visible.end - 1;
  // Visible rows 300..310 give (300 + 309) / 2 = 304, so rows 214 to 394 stay, 181 at most.
  const std::uint64_t centre = (first + std::max(first, last_visible)) / 2;
  // Near the top the subtraction would wrap, hence the fallback to 0.
  const std::uint64_t keep_from = centre > kKeepRadius ? centre - kKeepRadius : 0;
  const std::uint64_t last_row = model.total == 0 ? 0 : model.total - 1;
  // Cached rows past the total are dropped too, so the total must be up to date before a prune.
  const std::uint64_t keep_to = std::min(centre + kKeepRadius, last_row);
  std::erase_if(model.rows, [&](const auto& entry) {
    return entry.first < keep_from || entry.first > keep_to;
  });
}

void list_model_remove_pending(ListModel& model, std::uint64_t start, std::uint64_t end) {
  // Takes one entry out, so a range that was requested twice stays pending until its second
  // answer.
  const auto found = std::find(model.pending.begin(), model.pending.end(), RowRange{start, end});
  if (found != model.pending.end()) model.pending.erase(found);
}

std::uint64_t list_focused_row(const ListFocus& focus, const ListModel& model) {
  if (focus.focused_id) {
    if (const auto row = list_model_row_of_id(model, *focus.focused_id)) return *row;
  }
  return focus.top_row;
}

bool list_is_focused(const ListFocus& focus, std::uint64_t row, std::string_view id) {
  // Once an id is focused the row no longer matters. If that item is not loaded, no other row
  // counts as focused here, although list_focused_row answers the top row.
  if (focus.focused_id) return *focus.focused_id == id;
  return row == focus.top_row;
}

void list_state_set_focus_id(ListFocus& focus, std::string id) { focus.focused_id = std::move(id); }

bool list_state_focus_id_if_changed(ListFocus& focus, std::string_view id) {
  // An unset focus differs from any id, even an empty one.
  if (focus.focused_id == id) return false;
  focus.focused_id = std::string(id);
  return true;
}

EmptyState empty_state_message_key(const ListFilter& filter) {
  // The popup's filters take precedence: the other choices are then neither looked at nor
  // reported.
  if (!search_filters_is_empty(filter.search)) {
    return EmptyState{.message_key = "clipboard:empty.filtered", .filtered = true};
  }
  const bool search = !filter.keyword.empty();
  const bool group = filter.group_id.has_value();
  const bool favorites = filter.range == ListRange::Favorites;
  const bool kind = filter.category.has_value();
  // Indexed by search, group, favourites and kind as the bits 8, 4, 2, 1.
  static constexpr std::array<std::string_view, 16> kKeys{
      "clipboard:empty.history",
      "clipboard:empty.category",
      "clipboard:empty.favorites",
      "clipboard:empty.favoriteCategory",
      "clipboard:empty.group",
      "clipboard:empty.groupCategory",
      "clipboard:empty.groupFavorites",
      "clipboard:empty.groupFavoriteCategory",
      "clipboard:empty.searchHistory",
      "clipboard:empty.searchCategory",
      "clipboard:empty.searchFavorites",
      "clipboard:empty.searchFavoriteCategory",
      "clipboard:empty.searchGroup",
      "clipboard:empty.searchGroupCategory",
      "clipboard:empty.searchGroupFavorites",
      "clipboard:empty.searchGroupFavoriteCategory",
  };
  // A search in a group's favourites gives 8 + 4 + 2 = 14, the key searchGroupFavorites.
  const std::size_t index =
      (search ? 8 : 0) + (group ? 4 : 0) + (favorites ? 2 : 0) + (kind ? 1 : 0);
  return EmptyState{.message_key = kKeys[index],
                    .category = filter.category,
                    .search = search,
                    .group = group,
                    .filtered = false};
}

}  // namespace sv::app::clipboard
