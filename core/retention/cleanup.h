#pragma once

// One history clean-up run and the clean-up preview, on one connection of
// the item database. The caller holds the store lock exclusively for the
// whole run (no capture lands in between), publishes the status and sends
// the events.
//
// A run removes plain items only: the expired ones (retention pass), those
// over the maximum count, and, when the storage limit is due and enforced,
// the least recently used ones until the storage in use is back under the
// limit. Files are removed only after the deleting transaction committed,
// and only when no remaining item refers to them.
//
// Log target: skelvoran_core::clipboard::cleanup.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "core/db/item_writes.h"
#include "core/error.h"
#include "core/paths/app_paths.h"
#include "core/retention/cleanup_report.h"
#include "core/retention/retention_queries.h"
#include "core/settings/history.h"
#include "core/time/rfc3339.h"

namespace sv::core::retention {

// Limits of 0 to 100 MB all mean 100 MB.
[[nodiscard]] std::uint64_t storage_limit_bytes(const settings::History& history);

// Where a run works.
struct CleanupPlace {
  paths::AppPaths paths;
  std::filesystem::path images_dir;  // "resources/clipboard-images"
};

struct RunOutcome {
  CleanupReport report;
  std::optional<StorageCheck> storage;  // when the storage pass ran
};

// The clean-up body. Logs "history cleanup removed ..." when it removed items.
[[nodiscard]] Result<RunOutcome> run_cleanup_body(SQLite::Database& db, const CleanupPlace& place,
                                                  const settings::History& history,
                                                  CleanupFlags flags);

// What a run with proposed settings would do now; the database is left as it
// was and no file is touched.
struct CleanupPreview {
  struct Rule {
    std::string id;
    RuleCount count;
    friend bool operator==(const Rule&, const Rule&) = default;
  };
  std::vector<Rule> rules;  // enabled rules in settings order
  RuleCount unmatched;      // items that follow the global retention
  std::uint64_t protected_items = 0;
  CleanupReport would_remove;
  bool storage_stays_exceeded = false;
};
[[nodiscard]] Result<CleanupPreview> cleanup_preview(SQLite::Database& db,
                                                     const CleanupPlace& place,
                                                     const settings::History& proposed);

// Removes the image files of a committed delete that no remaining item refers
// to; failures are logged at WARN as "<log_prefix> <name> failed: <error>".
// Answers the bytes those files held.
[[nodiscard]] Result<std::uint64_t> remove_unreferenced_files_of(SQLite::Database& db,
                                                                 const CleanupPlace& place,
                                                                 const db::DeleteSummary& summary,
                                                                 std::string_view log_target,
                                                                 std::string_view log_prefix);

// After a delete outside clean-up ("scoped", "missing files"): removes the
// files and logs "<label> cleanup removed <n> item(s)". Answers whether rows
// went (the caller then sends ClipboardCleaned with summary.count).
[[nodiscard]] Result<bool> finish_cleanup_deletions(SQLite::Database& db, const CleanupPlace& place,
                                                    const db::DeleteSummary& summary,
                                                    std::string_view label);

}  // namespace sv::core::retention
