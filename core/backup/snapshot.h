#pragma once

// The database copy that goes into a backup, and the item counts of its
// manifest.

#include <cstdint>
#include <filesystem>

#include <SQLiteCpp/Database.h>

#include "core/error.h"

namespace sv::core::backup {

struct ItemCounts {
  std::uint64_t items = 0;
  std::uint64_t text = 0;
  std::uint64_t image = 0;
  std::uint64_t files = 0;
  friend bool operator==(const ItemCounts&, const ItemCounts&) = default;
};

// A consistent copy of the database at `target` ("VACUUM INTO"), whole in
// one file without a write-ahead log, whatever writers do meanwhile. The copy
// leaves out the list query indexes (core/db/query_indexes.h), so that it has
// the migrated schema that earlier releases check on import, and gives their
// pages back; the store that opens it builds them again.
[[nodiscard]] Result<void> snapshot_database(SQLite::Database& db,
                                             const std::filesystem::path& target);

// All items, then those of kind "text", "image" and "files" ("failed to
// count backup items").
[[nodiscard]] Result<ItemCounts> count_backup_items(SQLite::Database& db);

}  // namespace sv::core::backup
