/*
 * Applies a list filter along two paths: ListFilterMatcher tests items in memory, and
 * list_query_to_core builds the query for the core's store. Both take their time limit from
 * since_cutoff and their sub-kinds from filter_kind_sub_kinds, so a change to either function
 * reaches both paths. since_cutoff does calendar arithmetic on local seconds and lets
 * first_instant_at map the result back to UTC, which covers midnights that a clock change skips or
 * repeats. The remaining functions toggle, compare and normalize filters, and no mutable state is
 * kept between calls.
 */
#include "app/clipboard/model/filter.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <limits>
#include <string>
#include <string_view>

#include "app/clipboard/model/text_case.h"

namespace sv::app::clipboard {
namespace {

using core::db::ItemCategory;
using std::chrono::days;
using std::chrono::seconds;
using std::chrono::sys_days;
using std::chrono::sys_seconds;
using std::chrono::year_month_day;

// The local wall-clock time of a UTC second, counted like UTC seconds since
// 1970 ("local seconds"); none when the C library cannot convert it.
std::optional<std::int64_t> local_seconds(std::int64_t utc) {
  const std::time_t t = static_cast<std::time_t>(utc);
  // The two C functions take their arguments in opposite order and report failure differently: an
  // error number on Windows, a null pointer elsewhere. Both fill this local tm instead of a static
  // buffer.
  std::tm local{};
#ifdef _WIN32
  if (localtime_s(&local, &t) != 0) return std::nullopt;
#else
  if (localtime_r(&t, &local) == nullptr) return std::nullopt;
#endif
  // tm counts years from 1900 and months from 0: March 2024 arrives as 124 and 2.
  const year_month_day date{std::chrono::year{local.tm_year + 1900},
                            std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
                            std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
  if (!date.ok()) return std::nullopt;
  // Reads the wall-clock fields as if they were UTC, so UTC second 0 in a UTC+1 zone gives 3600,
  // and the result minus the input is the zone's offset.
  const sys_seconds wall = sys_days(date) + std::chrono::hours(local.tm_hour) +
                           std::chrono::minutes(local.tm_min) + seconds(local.tm_sec);
  return wall.time_since_epoch().count();
}

// The first UTC second whose local time is `wall` (local seconds), the
// earlier one when the clock passes it twice; when a clock change skips it,
// the first second after the skip.
std::optional<std::int64_t> first_instant_at(std::int64_t wall) {
  // UTC offsets lie within -12 h .. +14 h, so the instants that can show
  // `wall` lie within a day of it.
  constexpr std::int64_t kDay = 86400;
  // Each probe supplies the offset in force at that moment, and the candidate counts only if it
  // really shows `wall`. For Havana's repeated midnight on 2024-11-03, the probe a day earlier
  // (UTC-4) gives 04:00Z and the one 12 hours later (UTC-5) gives 05:00Z; both are valid and the
  // smaller is kept.
  std::optional<std::int64_t> exact;
  for (const std::int64_t probe :
       {wall - kDay, wall - 14 * 3600, wall, wall + 12 * 3600, wall + kDay}) {
    const auto shown = local_seconds(probe);
    if (!shown) return std::nullopt;
    const std::int64_t candidate = wall - (*shown - probe);
    // An empty result compares unequal to `wall`, so a candidate that cannot be converted is
    // simply passed over.
    if (local_seconds(candidate) == wall && (!exact || candidate < *exact)) exact = candidate;
  }
  if (exact) return exact;
  // Skipped: the earliest second whose local time is past `wall`.
  std::int64_t before = wall - kDay;  // local time still earlier than `wall`
  std::int64_t after = wall + kDay;   // local time already later
  // Bisects while `before` shows a time under `wall` and `after` one at or past it; two days of
  // seconds need about 18 steps. Havana on 2024-03-10: 04:59:59Z shows 23:59:59 and 05:00:00Z
  // shows 01:00:00, so 05:00:00Z is returned.
  while (after - before > 1) {
    const std::int64_t middle = before + (after - before) / 2;
    const auto shown = local_seconds(middle);
    if (!shown) return std::nullopt;
    (*shown >= wall ? after : before) = middle;
  }
  return after;
}

bool is_ascii(std::string_view text) {
  // Without the cast, bytes from 0x80 up would be negative where char is signed and would pass as
  // ASCII.
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether `text` holds `needle` (lower case already) in Unicode lower case.
// ASCII text lowers byte by byte, without a copy: the common case of a
// search over a long history.
bool contains_lowered(std::string_view text, const std::string& needle, bool needle_ascii) {
  if (needle_ascii && is_ascii(text)) {
    // Only the text's byte is lowered, so a needle still holding a capital letter would never
    // match.
    return std::search(text.begin(), text.end(), needle.begin(), needle.end(),
                       [](char a, char b) { return ascii_lower(a) == b; }) != text.end();
  }
  return unicode_lower(text).find(needle) != std::string::npos;
}

bool contains_lowered(const std::optional<SharedText>& text, const std::string& needle,
                      bool needle_ascii) {
  return text && contains_lowered(text->view(), needle, needle_ascii);
}

// Compares ids by value and in order: {a, b} differs from {b, a}, and a null list equals an empty
// one. The static empty vector lets both branches yield a reference, so nothing is copied.
bool same_app(const SourceApp& a, const SourceApp& b) {
  static const std::vector<std::string> kNoIds;
  return (a.ids ? *a.ids : kNoIds) == (b.ids ? *b.ids : kNoIds);
}

// Values above the int64 maximum would turn negative in the cast; they become that maximum
// instead.
std::int64_t capped(std::uint64_t value) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(std::min(value, kMax));
}

}  // namespace

bool list_filter_eq(const ListFilter& a, const ListFilter& b) {
  // Stricter than same_app: a new name or icon makes two filters unequal, although toggling still
  // treats both entries as the same application.
  const auto apps_equal = [](const SourceApp& x, const SourceApp& y) {
    return same_app(x, y) && x.name == y.name && x.icon_path == y.icon_path;
  };
  return a.range == b.range && a.category == b.category && a.group_id == b.group_id &&
         a.keyword == b.keyword && a.search.since == b.search.since &&
         std::equal(a.search.apps.begin(), a.search.apps.end(), b.search.apps.begin(),
                    b.search.apps.end(), apps_equal) &&
         a.search.kinds == b.search.kinds;
}

void search_filters_toggle_app(SearchFilters& filters, const SourceApp& app) {
  auto& apps = filters.apps;
  const auto found =
      std::find_if(apps.begin(), apps.end(), [&](const SourceApp& e) { return same_app(e, app); });
  // Erasing keeps the order of the others, and adding goes to the end. Toggling a off and on turns
  // [a, c] into [c, a], which list_filter_eq reports as a different filter.
  if (found != apps.end()) {
    apps.erase(found);
  } else {
    apps.push_back(app);
  }
}

int search_filters_toggle_kind(SearchFilters& filters, FilterKind kind) {
  auto& kinds = filters.kinds;
  const auto found = std::find(kinds.begin(), kinds.end(), kind);
  if (found != kinds.end()) {
    kinds.erase(found);
    return -1;
  }
  kinds.push_back(kind);
  return +1;
}

bool search_filters_is_empty(const SearchFilters& filters) {
  return !filters.since && filters.apps.empty() && filters.kinds.empty();
}

std::vector<ClipboardKind> decode_filter_kinds(std::span<const GroupBarEntry> bar) {
  return collect(decode_filter_kind(bar));
}

ListFilter normalize_query_to_bar(ListFilter filter, std::span<const GroupBarEntry> bar) {
  const auto tabs = decode_filter_kinds(bar);
  if (filter.category && std::find(tabs.begin(), tabs.end(), *filter.category) == tabs.end()) {
    filter.category.reset();
  }
  if (filter.range == ListRange::Favorites &&
      std::find(bar.begin(), bar.end(), GroupBarEntry::Favorite) == bar.end()) {
    filter.range = ListRange::All;
  }
  return filter;
}

core::time::UtcTime since_cutoff(SinceRange range, core::time::UtcTime now) {
  // Today is one of the counted days, so Week covers 7 dates and Month covers 30.
  const int days_back = range == SinceRange::Today ? 0 : range == SinceRange::Week ? 6 : 29;
  // floor rounds down for instants before 1970 too, where a plain conversion would round toward
  // zero.
  const auto now_local = local_seconds(std::chrono::floor<seconds>(now).time_since_epoch().count());
  if (!now_local) return now;
  // Calendar arithmetic on local seconds, as if they were UTC.
  const sys_days today = std::chrono::floor<days>(sys_seconds(seconds(*now_local)));
  // Stepping back by dates keeps the start at midnight even when a clock change lies between;
  // subtracting 86400 seconds per day from the UTC instant could land an hour off.
  const sys_days start = today - days(days_back);
  const auto cutoff = first_instant_at(sys_seconds(start).time_since_epoch().count());
  if (!cutoff) return now;
  return core::time::UtcTime(seconds(*cutoff));
}

std::span<const ClipboardSubKind> filter_kind_sub_kinds(FilterKind kind) {
  // The arrays are static because the returned span only points at them; local arrays would be
  // gone after the return.
  static constexpr std::array<ClipboardSubKind, 1> kUrl{ClipboardSubKind::Url};
  static constexpr std::array<ClipboardSubKind, 1> kEmail{ClipboardSubKind::Email};
  static constexpr std::array<ClipboardSubKind, 1> kColor{ClipboardSubKind::Color};
  static constexpr std::array<ClipboardSubKind, 1> kPath{ClipboardSubKind::Path};
  static constexpr std::array<ClipboardSubKind, 2> kRich{ClipboardSubKind::Rtf,
                                                         ClipboardSubKind::Html};
  switch (kind) {
    case FilterKind::Link:
      return kUrl;
    case FilterKind::Email:
      return kEmail;
    case FilterKind::Color:
      return kColor;
    case FilterKind::Path:
      return kPath;
    case FilterKind::Rich:
      return kRich;
  }
  // Reached only by a value without a case. Its empty span matches no item in the matcher and adds
  // nothing to a core query, so a new FilterKind needs a case above.
  return {};
}

bool list_filter_matches(const ListFilter& filter, const ListItem& item) {
  return ListFilterMatcher(filter)(item);
}

// needle_ascii_ is computed from needle_, so needle_ must stay declared before it. The filter is
// held by reference and must outlive the matcher; the needle is fixed here, so a later change of
// the keyword's text would not reach it.
ListFilterMatcher::ListFilterMatcher(const ListFilter& filter)
    : filter_(filter), needle_(unicode_lower(filter.keyword)), needle_ascii_(is_ascii(needle_)) {}

bool ListFilterMatcher::operator()(const ListItem& item) const {
  const ListFilter& filter = filter_;
  if (filter.category && item.kind != *filter.category) return false;
  // An item created exactly at the cutoff stays, since only earlier ones are refused.
  if (filter.search.since &&
      item.created_at < since_cutoff(*filter.search.since, core::time::now_utc())) {
    return false;
  }
  // One shared id with one listed entry is enough. An item without a source application fails as
  // soon as any application is chosen.
  if (!filter.search.apps.empty()) {
    if (!item.source_app_id) return false;
    const bool listed = std::any_of(
        filter.search.apps.begin(), filter.search.apps.end(), [&](const SourceApp& app) {
          return app.ids && std::find(app.ids->begin(), app.ids->end(),
                                      item.source_app_id->view()) != app.ids->end();
        });
    if (!listed) return false;
  }
  if (!filter.search.kinds.empty()) {
    if (!item.sub_kind) return false;
    const bool chosen =
        std::any_of(filter.search.kinds.begin(), filter.search.kinds.end(), [&](FilterKind kind) {
          const auto subs = filter_kind_sub_kinds(kind);
          return std::find(subs.begin(), subs.end(), *item.sub_kind) != subs.end();
        });
    if (!chosen) return false;
  }
  if (filter.range == ListRange::Favorites && !item.is_favorite) return false;
  // An item without a group is compared as an empty id, so it never matches a group that has a
  // non-empty id.
  if (filter.group_id &&
      (item.group_id ? item.group_id->view() : std::string_view()) != *filter.group_id) {
    return false;
  }
  // Must precede the searches: with an empty needle, an item whose texts are all empty or absent
  // would still find no match and be dropped.
  if (filter.keyword.empty()) return true;
  if (contains_lowered(item.summary, needle_, needle_ascii_) ||
      contains_lowered(item.note, needle_, needle_ascii_)) {
    return true;
  }
  const auto entries = list_item_entries(item);
  return std::any_of(entries.begin(), entries.end(), [&](const FileRow& file) {
    return contains_lowered(file.name.view(), needle_, needle_ascii_);
  });
}

core::db::ItemQuery list_query_to_core(const ListQuery& query) {
  const ListFilter& filter = query.filter;
  core::db::ItemQuery out;
  // The ids of all entries go into one flat list, so the query no longer knows which ids formed
  // one entry.
  for (const SourceApp& app : filter.search.apps) {
    if (app.ids)
      out.source_app_ids.insert(out.source_app_ids.end(), app.ids->begin(), app.ids->end());
  }
  for (const FilterKind kind : filter.search.kinds) {
    const auto subs = filter_kind_sub_kinds(kind);
    out.sub_kinds.insert(out.sub_kinds.end(), subs.begin(), subs.end());
  }
  out.group_id = filter.group_id;
  if (!filter.keyword.empty()) out.search = filter.keyword;
  if (filter.search.since) out.since = since_cutoff(*filter.search.since, core::time::now_utc());
  out.kind = filter.category;
  if (!filter.category) {
    out.category = ItemCategory::All;
  } else {
    switch (*filter.category) {
      case ClipboardKind::Text:
        out.category = ItemCategory::Text;
        break;
      case ClipboardKind::Image:
        out.category = ItemCategory::Image;  // the store adds single image files
        break;
      case ClipboardKind::Files:
        out.category = ItemCategory::Files;
        break;
    }
  }
  // `favorite` has three states: true, false, or unset for both kinds of item. The favourites
  // range is tested first, so hide_favorites cannot turn it into an empty list.
  if (filter.range == ListRange::Favorites) {
    out.favorite = true;
  } else if (query.hide_favorites) {
    out.favorite = false;
  }
  out.sort = query.sort;
  out.include_image_text = false;
  out.limit = capped(query.limit);
  out.offset = capped(query.offset);
  return out;
}

}  // namespace sv::app::clipboard
