/*
 * Makes the database copy that a backup carries and counts the records for its manifest. The two
 * functions do not depend on each other, and both turn SQLite exceptions into failed results.
 */
#include "core/backup/snapshot.h"

#include <exception>

#include <string>

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include "core/db/query_indexes.h"
#include "core/fs/path_text.h"

namespace sv::core::backup {

Result<void> snapshot_database(SQLite::Database& db, const std::filesystem::path& target) {
  try {
    // SQLite refuses to write into a target that already has content, so the path must be new or
    // an empty file.
    SQLite::Statement vacuum(db, "VACUUM INTO ?");
    vacuum.bind(1, core::fs::path_utf8(target));
    vacuum.exec();
    // A connection of its own, so the dropped indexes vanish from the copy alone.
    SQLite::Database copy(core::fs::path_utf8(target), SQLite::OPEN_READWRITE);
    {
      SQLite::Transaction transaction(copy);
      for (const db::QueryIndex& index : db::item_query_indexes()) {
        copy.exec("DROP INDEX IF EXISTS " + std::string(index.name));
      }
      transaction.commit();
    }
    // The item database vacuums incrementally, and so does its copy.
    copy.exec("PRAGMA incremental_vacuum");
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  return {};
}

Result<ItemCounts> count_backup_items(SQLite::Database& db) {
  try {
    ItemCounts counts;
    counts.items = static_cast<std::uint64_t>(
        db.execAndGet("SELECT COUNT(*) FROM clipboard_items").getInt64());
    SQLite::Statement of_kind(db, "SELECT COUNT(*) FROM clipboard_items WHERE kind = ?");
    for (auto [kind, count] : {std::pair{"text", &counts.text}, std::pair{"image", &counts.image},
                               std::pair{"files", &counts.files}}) {
      // One statement serves the three kinds and must be reset before it can be bound again.
      // Records of another kind would count only in `items`.
      of_kind.reset();
      of_kind.bind(1, kind);
      of_kind.executeStep();
      *count = static_cast<std::uint64_t>(of_kind.getColumn(0).getInt64());
    }
    return counts;
  } catch (const std::exception& e) {
    return fail(Error(e.what()).context("failed to count backup items"));
  }
}

}  // namespace sv::core::backup
