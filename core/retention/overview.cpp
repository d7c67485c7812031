/*
 * Builds one report on the item store from directory sizes and a handful of grouping queries.
 * storage_overview fills a single StorageOverview: it measures the files first, derives the byte
 * split from those figures, and then lets each query helper write its own part of the struct.
 * Grouping that SQL cannot express, such as merging application ids or finding the local day of an
 * instant, is done in C++ on the rows. The first step that fails ends the call, so a caller gets a
 * whole report or an error.
 */
#include "core/retention/overview.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <numeric>
#include <unordered_map>

#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>
#include <unicode/unistr.h>

#include "core/clipboard/app_id.h"
#include "core/db/item_queries.h"
#include "core/db/statement.h"
#include "core/retention/sweep.h"

namespace sv::core::retention {

namespace fs = std::filesystem;
namespace chr = std::chrono;

namespace {

std::int64_t at_least_zero(std::int64_t v) { return v < 0 ? 0 : v; }
// Unsigned subtraction that stops at 0, where a plain a - b would wrap round to a huge size.
std::uint64_t minus(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

std::optional<std::string> optional_text(SQLite::Statement& s, int column) {
  if (s.getColumn(column).isNull()) return std::nullopt;
  return s.getColumn(column).getString();
}

std::string unicode_lower(const std::string& text) {
  std::string out;
  icu::UnicodeString::fromUTF8(text).toLower().toUTF8String(out);
  return out;
}

chr::year_month_day local_date(time::UtcTime t) {
  const LocalDate date = local_calendar_date(t);
  return chr::year_month_day{chr::year(date.year), chr::month(date.month), chr::day(date.day)};
}

chr::sys_days calendar_days(LocalDate date) {
  return chr::sys_days{
      chr::year_month_day{chr::year(date.year), chr::month(date.month), chr::day(date.day)}};
}

// Reads all the totals in one scan. SUM over an empty table is NULL, hence the COALESCE around
// each sum. An item's first use is not a reuse: use counts of 1, 3 and 0 add 0 + 2 + 0 = 2.
Result<OverviewTotals> totals(SQLite::Database& db) {
  return db::with_context("failed to count clipboard items", [&]() -> Result<OverviewTotals> {
    SQLite::Statement s(
        db,
        "SELECT COUNT(*), COALESCE(SUM(is_favorite), 0), COALESCE(SUM(is_pinned), 0),"
        " COALESCE(SUM(CASE WHEN note IS NOT NULL AND note <> '' THEN 1 ELSE 0 END), 0),"
        " COALESCE(SUM(is_sensitive), 0),"
        " COALESCE(SUM(CASE WHEN group_id IS NOT NULL THEN 1 ELSE 0 END), 0),"
        " COALESCE(SUM(MAX(use_count - 1, 0)), 0), MIN(created_at) FROM clipboard_items");
    if (!s.executeStep()) return sv::fail("no row");
    OverviewTotals t;
    // The order of these pointers must match the first seven columns of the SELECT; column 7 is
    // the oldest timestamp.
    std::int64_t* fields[] = {&t.total_items, &t.favorite_items,  &t.pinned_items,
                              &t.noted_items, &t.sensitive_items, &t.grouped_items,
                              &t.reuses};
    for (int i = 0; i < 7; ++i) *fields[i] = at_least_zero(s.getColumn(i).getInt64());
    if (auto first = optional_text(s, 7)) {
      // A timestamp that does not parse leaves both first_ fields empty instead of failing the
      // overview.
      if (auto parsed = time::parse_rfc3339(*first)) {
        t.first_created_at = *parsed;
        t.first_local_date = local_calendar_date(*parsed);
      }
    }
    return t;
  });
}

// SQL groups by the exact id, with all rows without a source in one group; the loop then merges
// the groups whose ids normalise to the same application. The merged entry keeps every original id
// in app_ids. An id without a clipboard_apps row still counts, with no name or icon, thanks to the
// LEFT JOIN.
Result<void> sources(SQLite::Database& db, const fs::path& app_icons_dir, StorageOverview& out) {
  return db::with_context("failed to group clipboard items by source app", [&]() -> Result<void> {
    SQLite::Statement s(
        db,
        "SELECT clipboard_items.source_app_id, clipboard_apps.name, clipboard_apps.icon_file,"
        " COUNT(*), COALESCE(SUM(COALESCE(clipboard_items.size, 0)), 0),"
        " COALESCE(SUM(CASE WHEN clipboard_items.is_favorite = 0 AND clipboard_items.is_pinned = 0"
        " THEN 1 ELSE 0 END), 0), MAX(clipboard_items.created_at) FROM clipboard_items"
        " LEFT JOIN clipboard_apps ON clipboard_apps.id = clipboard_items.source_app_id"
        " GROUP BY clipboard_items.source_app_id");
    struct Entry {
      SourceUsage usage;
      std::optional<std::string> icon_file;
      std::size_t seen = 0;
    };
    std::vector<Entry> entries;
    std::unordered_map<std::string, std::size_t> by_key;  // "" for no source
    while (s.executeStep()) {
      auto id = optional_text(s, 0);
      auto name = optional_text(s, 1);
      auto icon = optional_text(s, 2);
      auto newest = optional_text(s, 6);
      const std::int64_t counts[] = {at_least_zero(s.getColumn(3).getInt64()),
                                     at_least_zero(s.getColumn(4).getInt64()),
                                     at_least_zero(s.getColumn(5).getInt64())};
      // The "=" prefix keeps an id that normalises to nothing apart from the key for no source.
      const std::string key = id ? "=" + clipboard::normalize_app_id(*id) : std::string();
      // The map holds positions, not pointers, because entries may reallocate as it grows.
      // entries.size() is the position the new entry is about to take.
      auto [it, fresh] = by_key.emplace(key, entries.size());
      if (fresh) {
        Entry e;
        if (id) e.usage.app_ids.push_back(*id);
        e.usage.name = std::move(name);
        e.icon_file = std::move(icon);
        e.usage.last_created_at = std::move(newest);
        e.usage.item_count = counts[0];
        e.usage.bytes = counts[1];
        e.usage.clearable_items = counts[2];
        e.seen = entries.size();
        entries.push_back(std::move(e));
        continue;
      }
      Entry& e = entries[it->second];
      e.usage.item_count += counts[0];
      e.usage.bytes += counts[1];
      e.usage.clearable_items += counts[2];
      if (id) e.usage.app_ids.push_back(*id);
      // The timestamps are compared as text. Name and icon are taken together from the group with
      // the newest item, so they belong to the same application row.
      if (newest && (!e.usage.last_created_at || *newest > *e.usage.last_created_at)) {
        e.usage.name = std::move(name);
        e.icon_file = std::move(icon);
        e.usage.last_created_at = std::move(newest);
      }
    }
    // Most items first, then the name without regard to case. std::sort is not stable, so the
    // position of first sight settles the remaining ties and keeps the order definite.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
      if (a.usage.item_count != b.usage.item_count) return a.usage.item_count > b.usage.item_count;
      const std::string an = unicode_lower(a.usage.name.value_or(""));
      const std::string bn = unicode_lower(b.usage.name.value_or(""));
      if (an != bn) return an < bn;
      return a.seen < b.seen;
    });
    for (std::size_t i = 0; i < entries.size(); ++i) {
      // The first six entries are listed and the rest only summed: with eight entries, sources has
      // 6 and other_source_apps is 2. The entry for no source takes part like the others.
      if (i >= 6) {
        ++out.other_source_apps;
        out.other_source_items += entries[i].usage.item_count;
        continue;
      }
      SourceUsage usage = std::move(entries[i].usage);
      // Only a plain file name is resolved, so no stored text leads elsewhere.
      if (const auto& icon = entries[i].icon_file;
          icon && !icon->empty() && fs::path(*icon).filename() == fs::path(*icon)) {
        usage.icon_path = app_icons_dir / *icon;
      }
      out.sources.push_back(std::move(usage));
    }
    return {};
  });
}

// Maps a row to its slot in StorageOverview::categories: 0 for text without a listed sub-kind, 1
// to 6 for the sub-kinds in array order, 7 and 8 for images and files. "url" sits at index 2 and
// so gives 3. An unknown kind also ends in slot 0.
std::uint8_t category_of(const std::string& kind, const std::optional<std::string>& sub_kind) {
  if (kind == "image") return 7;
  if (kind == "files") return 8;
  static const char* const kSubKinds[] = {"html", "rtf", "url", "email", "color", "path"};
  if (sub_kind) {
    for (std::uint8_t i = 0; i < 6; ++i) {
      if (*sub_kind == kSubKinds[i]) return static_cast<std::uint8_t>(i + 1);
    }
  }
  return 0;
}

Result<void> categories(SQLite::Database& db, StorageOverview& out) {
  return db::with_context("failed to group clipboard items by category", [&]() -> Result<void> {
    // Numbered before the query, so that a category without rows still carries its index and zero
    // counts.
    for (std::uint8_t i = 0; i < 9; ++i) out.categories[i].category = i;
    // A row without a size counts the length of its content. The cast to BLOB makes length() count
    // bytes, where on text it would count characters.
    SQLite::Statement s(
        db,
        "SELECT kind, sub_kind, COUNT(*), COALESCE(SUM(COALESCE(size, length(CAST(content AS"
        " BLOB)))), 0), COALESCE(SUM(CASE WHEN is_favorite = 0 AND is_pinned = 0 THEN 1 ELSE 0"
        " END), 0) FROM clipboard_items GROUP BY kind, sub_kind");
    while (s.executeStep()) {
      CategoryUsage& c =
          out.categories[category_of(s.getColumn(0).getString(), optional_text(s, 1))];
      // Added rather than assigned, because several (kind, sub_kind) groups can share a slot, for
      // example two unlisted sub-kinds.
      c.item_count += at_least_zero(s.getColumn(2).getInt64());
      c.bytes += at_least_zero(s.getColumn(3).getInt64());
      c.clearable_items += at_least_zero(s.getColumn(4).getInt64());
    }
    return {};
  });
}

// Counts captures per local day. sys_days serves here as a plain day number for local dates, so
// the arithmetic steps over calendar days and clock changes do not matter.
Result<void> trend(SQLite::Database& db, StorageOverview& out) {
  return db::with_context("failed to list recent clipboard item timestamps", [&]() -> Result<void> {
    const chr::sys_days today{local_date(time::now_utc())};
    const chr::sys_days first = today - chr::days(29);
    // The query reaches one day further back than the chart, since a local day can begin on the
    // previous UTC date. With today at 30 June, the chart starts on 1 June and the query on 31
    // May.
    const chr::year_month_day bound{today - chr::days(30)};
    SQLite::Statement s(db, "SELECT created_at FROM clipboard_items WHERE created_at >= ?");
    s.bind(1, fmt::format("{:04}-{:02}-{:02} 00:00:00", int(bound.year()), unsigned(bound.month()),
                          unsigned(bound.day())));
    std::array<std::int64_t, 30> counts{};
    while (s.executeStep()) {
      auto at = time::parse_rfc3339(s.getColumn(0).getString());
      if (!at) continue;
      const auto index = (chr::sys_days{local_date(*at)} - first).count();
      // Drops what the wider query lets in: the extra day has index -1, and a timestamp later than
      // today gives 30 or more.
      if (index >= 0 && index < 30) ++counts[static_cast<std::size_t>(index)];
    }
    for (int i = 0; i < 30; ++i) {
      const chr::year_month_day date{first + chr::days(i)};
      out.trend.push_back({int(date.year()), unsigned(date.month()), unsigned(date.day()),
                           counts[static_cast<std::size_t>(i)]});
    }
    return {};
  });
}

// Counting clipboard_items.id skips the NULL row that the LEFT JOIN makes for an empty group,
// which therefore reports 0; COUNT(*) would give 1.
Result<void> groups(SQLite::Database& db, StorageOverview& out) {
  return db::with_context("failed to count clipboard items by group", [&]() -> Result<void> {
    SQLite::Statement s(
        db,
        "SELECT clipboard_groups.id, clipboard_groups.name, clipboard_groups.icon,"
        " clipboard_groups.is_hidden, COUNT(clipboard_items.id) FROM clipboard_groups"
        " LEFT JOIN clipboard_items ON clipboard_items.group_id = clipboard_groups.id"
        " GROUP BY clipboard_groups.id ORDER BY clipboard_groups.sort_order ASC,"
        " clipboard_groups.created_at ASC");
    while (s.executeStep()) {
      out.groups.push_back({s.getColumn(0).getString(), s.getColumn(1).getString(),
                            s.getColumn(2).getString(), s.getColumn(3).getInt64() != 0,
                            at_least_zero(s.getColumn(4).getInt64())});
    }
    return {};
  });
}

}  // namespace

LocalDate local_calendar_date(time::UtcTime at) {
  const std::time_t seconds = chr::system_clock::to_time_t(chr::time_point_cast<chr::seconds>(at));
  std::tm local{};
  localtime_r(&seconds, &local);
  // std::tm counts years from 1900 and months from 0, hence the two corrections.
  return {local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
          static_cast<unsigned>(local.tm_mday)};
}

std::int64_t history_span_days(LocalDate first, LocalDate today) {
  // The difference excludes one end, so 1 is added: 28 February to 1 March 2024 is 2 days apart
  // and gives 3. Zero and negative differences both give 1.
  const std::int64_t days = (calendar_days(today) - calendar_days(first)).count();
  return days < 1 ? 1 : days + 1;
}

Result<StorageOverview> storage_overview(SQLite::Database& db, const paths::AppPaths& paths) {
  StorageOverview out;
  SV_TRY(auto usage, measure_storage_usage(paths, db));
  out.usage = usage;

  SV_TRY(auto resources, paths::resources_dir_path(paths));
  SV_TRY(auto db_file, paths::db_file_path(paths));
  SV_TRY(auto db_size, file_size_if_exists(db_file));
  SV_TRY(auto free_bytes, db::db_sqlite_free_bytes(db));
  out.database_in_use_bytes = minus(db_size, free_bytes);
  SV_TRY(auto images, dir_size(resources / "clipboard-images"));
  out.images_bytes = images;
  for (const char* icons : {"app-icons", "file-icons"}) {
    SV_TRY(auto size, dir_size(resources / icons));
    out.icons_bytes += size;
  }
  // The remainder after the named parts. They are measured one after another while files may
  // change, so each step stops at 0: 100 used, less 40, 50 and 20, gives 60, 10 and then 0.
  out.other_bytes =
      minus(minus(minus(out.usage.used_bytes, out.database_in_use_bytes), out.images_bytes),
            out.icons_bytes);

  // The sweep is called with false, as the overview only reads; its counts are reported as what
  // could be freed.
  SV_TRY(auto sweep, sweep_unreferenced_files(db, resources, false));
  out.reclaimable_files = sweep.files;
  out.reclaimable_bytes = sweep.bytes;

  SV_TRY(auto t, totals(db));
  out.totals = std::move(t);
  // The unary plus turns each lambda into a function pointer, which gives the braced list one
  // element type. That works only without captures, so everything a step needs must come through
  // its parameters.
  for (auto step :
       {+[](SQLite::Database&d, const fs::path&r, StorageOverview&o) {
          return sources(d, r / "app-icons", o);
        },
        +[](SQLite::Database&d, const fs::path&, StorageOverview&o) { return categories(d, o); },
        +[](SQLite::Database&d, const fs::path&, StorageOverview&o) { return trend(d, o); },
        +[](SQLite::Database&d, const fs::path&, StorageOverview&o) { return groups(d, o); }}) {
    SV_TRY(step(db, resources, out));
  }
  return out;
}

}  // namespace sv::core::retention
