#pragma once

// Merging a backup's database into the live one: groups, applications and
// file-type icons whose key exists stay as they are; items whose kind and
// content hash are present already are skipped; an item whose id is taken
// gets a new one. Merged items have no sync sequence number and no origin
// device, and their times are stored in this program's form.

#include <cstdint>

#include <SQLiteCpp/Database.h>

#include "core/error.h"

namespace sv::core::backup {

struct MergeCounts {
  std::uint64_t imported = 0;
  std::uint64_t skipped = 0;
  friend bool operator==(const MergeCounts&, const MergeCounts&) = default;
};

// Copies the rows of `backup` (opened with open_archive_database and its
// schema checked) into `live` in one transaction: all or nothing.
[[nodiscard]] Result<MergeCounts> merge_backup_database(SQLite::Database& live,
                                                        SQLite::Database& backup);

}  // namespace sv::core::backup
