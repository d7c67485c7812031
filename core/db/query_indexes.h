#pragma once

// Indexes that the item list's queries walk on top of the migrated schema.
//
// They are created when missing each time the item database opens, outside
// the migration ledger: the ledger stays as earlier releases wrote it, so an
// earlier release still opens the file (it refuses a ledger with versions it
// does not know), and SQLite keeps the extra indexes up to date for it.
// Creating them on a long history takes a moment once; after that, opening
// finds them and does nothing.

#include <span>
#include <string_view>

#include <SQLiteCpp/Database.h>

#include "core/error.h"

namespace sv::core::db {

struct QueryIndex {
  std::string_view name;
  std::string_view definition;  // the statement that creates it when missing
};

// The indexes, each with its "CREATE INDEX IF NOT EXISTS" statement.
[[nodiscard]] std::span<const QueryIndex> item_query_indexes();

// Creates the indexes that the database lacks, in one transaction.
// Blocking; the SQLite error becomes the cause of the returned error.
[[nodiscard]] Result<void> ensure_item_query_indexes(SQLite::Database& db);

}  // namespace sv::core::db
