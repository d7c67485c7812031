#pragma once

// The storage overview: how the data directory's bytes split, how much the
// unreferenced-file sweep could free, item totals, the busiest source
// applications, the nine content categories, a 30-day capture trend and the
// item count of every group. Only reads; takes no lock of the store.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "core/error.h"
#include "core/paths/app_paths.h"
#include "core/retention/storage_usage.h"
#include "core/time/rfc3339.h"

namespace sv::core::retention {

// A calendar date in the local time zone.
struct LocalDate {
  int year = 0;
  unsigned month = 0, day = 0;
  friend bool operator==(const LocalDate&, const LocalDate&) = default;
};

struct OverviewTotals {
  std::int64_t total_items = 0, favorite_items = 0, pinned_items = 0, noted_items = 0,
               sensitive_items = 0, grouped_items = 0, reuses = 0;
  std::optional<time::UtcTime> first_created_at;
  // The local date of first_created_at.
  std::optional<LocalDate> first_local_date;
};

struct SourceUsage {
  std::vector<std::string> app_ids;
  std::optional<std::string> name;
  std::optional<std::filesystem::path> icon_path;
  std::int64_t item_count = 0, bytes = 0, clearable_items = 0;
  std::optional<std::string> last_created_at;
};

struct CategoryUsage {
  std::uint8_t category = 0;
  std::int64_t item_count = 0, bytes = 0, clearable_items = 0;
};

struct TrendDay {
  int year = 0;
  unsigned month = 0, day = 0;  // local calendar date
  std::int64_t item_count = 0;
};

struct GroupUsage {
  std::string id, name, icon;
  bool is_hidden = false;
  std::int64_t item_count = 0;
};

struct StorageOverview {
  StorageUsage usage;
  std::uint64_t database_in_use_bytes = 0, images_bytes = 0, icons_bytes = 0, other_bytes = 0;
  std::uint64_t reclaimable_files = 0, reclaimable_bytes = 0;
  OverviewTotals totals;
  std::vector<SourceUsage> sources;  // at most 6, most items first
  std::int64_t other_source_apps = 0, other_source_items = 0;
  std::array<CategoryUsage, 9> categories{};
  std::vector<TrendDay> trend;  // 30 days, oldest first, the last is today
  std::vector<GroupUsage> groups;
};

// The local calendar date of an instant (the process's time zone).
[[nodiscard]] LocalDate local_calendar_date(time::UtcTime at);

// How many calendar days the history covers from `first` to `today`, both
// counted: 1 for a record of today, 2 for one of yesterday. Counted on the
// calendar, so a day of 23 or 25 hours around a clock change is one day;
// a `first` after `today` (a clock set back) still gives 1.
[[nodiscard]] std::int64_t history_span_days(LocalDate first, LocalDate today);

// The whole overview on one connection.
[[nodiscard]] Result<StorageOverview> storage_overview(SQLite::Database& db,
                                                       const paths::AppPaths& paths);

}  // namespace sv::core::retention
