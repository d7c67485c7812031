#pragma once

// What the item list shows (ListFilter) and the page query built from it
// (ListQuery): the filter popup's choices, the search text, the group, the
// favourites range and the kind tab. Core-backed sources turn a query into
// the core's item query; in-memory sources match items one by one.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/clipboard/model/list_item.h"
#include "app/clipboard/model/shared_text.h"
#include "app/clipboard/model/step.h"
#include "core/db/item_queries.h"
#include "core/settings/content.h"
#include "core/settings/window.h"
#include "core/time/rfc3339.h"

namespace sv::app::clipboard {

using core::settings::GroupBarEntry;
using core::settings::SortOrder;

// A source application of the filter popup. One entry may stand for several
// stored application ids (the same application seen under different ids).
struct SourceApp {
  std::shared_ptr<const std::vector<std::string>> ids;
  SharedText name;
  std::optional<SharedText> icon_path;
};

enum class SinceRange : std::uint8_t { Today, Week, Month };

// A content kind of the filter popup; each stands for one or two sub-kinds.
enum class FilterKind : std::uint8_t { Link, Email, Color, Path, Rich };

struct SearchFilters {
  std::optional<SinceRange> since;
  std::vector<SourceApp> apps;    // empty: every application
  std::vector<FilterKind> kinds;  // empty: every kind
};

enum class ListRange : std::uint8_t { All, Favorites };

struct ListFilter {
  SearchFilters search;
  std::string keyword;  // as typed; empty: no search
  std::optional<std::string> group_id;
  ListRange range = ListRange::All;
  std::optional<ClipboardKind> category;  // the kind tab; absent: every kind
};

struct ListQuery {
  ListFilter filter;
  std::uint64_t offset = 0;
  std::uint64_t limit = 0;
  bool hide_favorites = false;  // the "all" range leaves favourites out
  SortOrder sort = SortOrder::CreatedAtDesc;
};

// Equal range, tab, group, keyword, time range, applications (ids, name and
// icon, in order) and kinds (in order).
[[nodiscard]] bool list_filter_eq(const ListFilter& a, const ListFilter& b);

// Removes the entry with the same ids, else appends the application.
void search_filters_toggle_app(SearchFilters& filters, const SourceApp& app);
// Removes the kind (-1) or appends it (+1).
int search_filters_toggle_kind(SearchFilters& filters, FilterKind kind);
// No popup filter is active.
[[nodiscard]] bool search_filters_is_empty(const SearchFilters& filters);

// A stored group-bar entry as a kind: the favourites entry (0) gives
// nothing, 1 text, 2 image, 3 files.
[[nodiscard]] inline auto decode_filter_kind(std::span<const GroupBarEntry> bar) {
  return filter_step(bar, [](GroupBarEntry entry) -> std::optional<ClipboardKind> {
    switch (entry) {
      case GroupBarEntry::Text:
        return ClipboardKind::Text;
      case GroupBarEntry::Image:
        return ClipboardKind::Image;
      case GroupBarEntry::Files:
        return ClipboardKind::Files;
      case GroupBarEntry::Favorite:
        break;
    }
    return std::nullopt;
  });
}
// The kinds the group bar shows as tabs, in bar order.
[[nodiscard]] std::vector<ClipboardKind> decode_filter_kinds(std::span<const GroupBarEntry> bar);
// Drops a kind tab the bar does not show, and the favourites range when the
// bar has no favourites entry.
[[nodiscard]] ListFilter normalize_query_to_bar(ListFilter filter,
                                                std::span<const GroupBarEntry> bar);

// The instant from which items count: local midnight today (Today), 6 days
// before (Week) or 29 days before (Month). An ambiguous midnight takes the
// earlier instant; a midnight that a clock change skips takes the first
// instant after it. Only a local date that cannot be formed gives `now`.
[[nodiscard]] core::time::UtcTime since_cutoff(SinceRange range, core::time::UtcTime now);

[[nodiscard]] std::span<const ClipboardSubKind> filter_kind_sub_kinds(FilterKind kind);

// Whether an item belongs on the list (in-memory sources). Time ranges are
// taken at the moment of the call.
[[nodiscard]] bool list_filter_matches(const ListFilter& filter, const ListItem& item);

// list_filter_matches over many items: the keyword is lowered once.
class ListFilterMatcher {
 public:
  explicit ListFilterMatcher(const ListFilter& filter);
  [[nodiscard]] bool operator()(const ListItem& item) const;

 private:
  const ListFilter& filter_;
  std::string needle_;
  bool needle_ascii_ = true;
};

// The core's item query for a page; a time range is taken at the moment of
// the conversion.
[[nodiscard]] core::db::ItemQuery list_query_to_core(const ListQuery& query);

}  // namespace sv::app::clipboard
