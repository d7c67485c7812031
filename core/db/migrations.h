#pragma once

// The schema of the item database, as ten embedded migrations applied in
// version order (the scripts are core/db/migrations/*.sql).
//
// A ledger table records each applied migration with its version,
// description, time, success, checksum (the SHA-384 digest of the script
// exactly as embedded) and how long it took. A database is refused when a
// migration is recorded as failed, when it records a migration this program
// does not have (it comes from a newer program), or when a recorded checksum
// differs from the embedded script's.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include <SQLiteCpp/Database.h>

#include "core/error.h"

namespace sv::core::db {

inline constexpr std::string_view kMigrationLedgerTable = "schema_migrations";

struct Migration {
  std::int64_t version;
  std::string_view description;
  std::string_view sql;
  std::array<unsigned char, 48> checksum;
};

// The embedded migrations, versions 1 to 10 in order.
[[nodiscard]] std::span<const Migration> item_database_migrations();

// Applies the migrations of `migrations` that the database has not recorded,
// each in a transaction of its own, after checking the recorded ones.
// Blocking; SQLite errors become the cause of the returned error.
[[nodiscard]] Result<void> run_migrations(SQLite::Database& db,
                                          std::span<const Migration> migrations);

}  // namespace sv::core::db
