#pragma once

// The storage steps of restoring a backup over the live store. First, with
// the live store untouched, the backup's database is copied next to the
// live one, checked and brought to this build's schema there. Then the swap
// renames the files into place; any failure of the swap renames the
// previous files back and reopens them.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include <asio/awaitable.hpp>

#include "core/backup/staging_dir.h"
#include "core/db/state.h"
#include "core/error.h"
#include "core/runtime/runtime.h"
#include "core/settings/lenient.h"

namespace sv::core::backup {

// "<live>.importing" and "<live>.previous".
[[nodiscard]] std::filesystem::path staged_database_path(const std::filesystem::path& live);
[[nodiscard]] std::filesystem::path previous_path(const std::filesystem::path& live);

// Copies `source` to `staged` (a leftover there is removed first), opens the
// copy defensively with its integrity checked, adopts the migration
// checksums of the build for the other platform (same scripts with other
// line ends), runs this build's migrations, checks the schema and
// checkpoints the file; answers the number of records it holds. On failure
// the copy is removed. Blocking.
[[nodiscard]] Result<std::uint64_t> stage_backup_database(const std::filesystem::path& source,
                                                          const std::filesystem::path& staged);

struct RestoreSwap {
  runtime::RuntimeHandle runtime;
  db::DbState* db_state = nullptr;
  std::uint32_t max_db_connections = 3;
  std::filesystem::path live_db;
  std::filesystem::path staged_db;  // prepared by stage_backup_database
  std::filesystem::path live_resources;
  std::optional<core::fs::PrivateDir> staged_resources;  // none: the live resources stay
  // Replaces the settings once the files are in place; its failure is
  // rolled back like any other. None: the settings stay.
  std::function<Result<void>()> apply_settings;
};

// Swaps the prepared database (and resources) in. Items lose their sync
// sequence numbers and the sync counter never ends below the replaced
// database's. The caller holds the store lock exclusively and the storage
// operations lock; the database state is locked here.
[[nodiscard]] asio::awaitable<Result<void>> swap_in_backup(RestoreSwap swap);

// The backup's settings file, read as the start reads the settings file: a value
// that does not read (a hand-edited enumeration, a wrong type) keeps its
// default alone and is reported; only a file that is no JSON object, or of
// which nothing reads, is refused.
[[nodiscard]] Result<settings::LoadedSettings> read_backup_settings(
    const std::filesystem::path& file);

}  // namespace sv::core::backup
