/*
 * Puts a backup's database, resources and settings in place of the live ones, in two stages.
 * stage_backup_database copies the backup's database to a staging path and has prepare_staged_copy
 * check and migrate it there, so an unusable backup is refused before a live file moves.
 * swap_in_backup then closes the live pool and lets run_swap rename the files, while SwapProgress
 * records how far it got. On success the previous files are deleted; on failure the same record
 * decides what the rollback has to undo. read_backup_settings stands apart and only parses and
 * validates a settings file.
 */
#include "core/backup/restore.h"

#include <openssl/evp.h>

#include <algorithm>
#include <exception>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <fmt/format.h>

#include "core/backup/archive_db.h"
#include "core/backup/writer.h"
#include "core/db/init.h"
#include "core/db/migrations.h"
#include "core/fs/atomic_file.h"
#include "core/fs/file_copy.h"
#include "core/fs/path_text.h"
#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/json/node.h"
#include "core/settings/validate.h"
#include "core/time/rfc3339.h"

namespace sv::core::backup {

namespace fs = std::filesystem;

namespace {

// Two lower-case digits for each byte: the bytes 0a ff give "0aff". Both sides of the checksum
// comparisons below come from this function, so they compare as plain text.
std::string hex_of(const void* bytes, std::size_t size) {
  std::string hex;
  for (std::size_t i = 0; i < size; ++i) {
    hex += fmt::format("{:02x}", static_cast<const unsigned char*>(bytes)[i]);
  }
  return hex;
}

// SHA-384 yields 48 bytes, which is the size of the buffer, so the text has 96 digits.
std::string sha384_hex(std::string_view text) {
  unsigned char digest[48];
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha384(), nullptr);
  return hex_of(digest, size);
}

// Expects LF line ends only: "a\nb" becomes "a\r\nb", but a "\r\n" already present would become
// "\r\r\n". That is why accepted_checksums normalises the script first.
std::string to_crlf(std::string_view lf) {
  std::string out;
  for (char c : lf) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// For each version, the two forms a backup's ledger may hold: the digest of
// the script with LF and with CR LF line ends (one of them is this build's).
const std::map<std::int64_t, std::set<std::string>>& accepted_checksums() {
  // Built once, on the first call; the static keeps the returned reference valid for later
  // callers.
  static const auto table = [] {
    std::map<std::int64_t, std::set<std::string>> out;
    for (const db::Migration& migration : db::item_database_migrations()) {
      const std::string lf = with_lf_line_ends(migration.sql);
      out[migration.version] = {sha384_hex(lf), sha384_hex(to_crlf(lf))};
    }
    return out;
  }();
  return table;
}

using LedgerRows = std::vector<std::pair<std::int64_t, std::string>>;  // version, checksum hex

// The ledger's rows; none when the database has no ledger.
Result<LedgerRows> read_ledger(SQLite::Database& db) {
  const std::string ledger(db::kMigrationLedgerTable);
  try {
    SQLite::Statement exists(
        db, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?");
    // The name can be bound here because it is a value. In the query further down it is a table
    // name, which SQLite does not accept as a parameter, so it is formatted into the text.
    exists.bind(1, ledger);
    exists.executeStep();
    if (exists.getColumn(0).getInt64() == 0) return LedgerRows{};
  } catch (const std::exception& e) {
    return fail(Error(e.what()).context("failed to look up the migration ledger"));
  }
  LedgerRows rows;
  try {
    SQLite::Statement query(db, fmt::format("SELECT version, checksum FROM {}", ledger));
    while (query.executeStep()) {
      // The blob pointer is only valid until the statement steps again, so the bytes are turned
      // into text within the same round. An empty blob gives an empty text.
      auto checksum = query.getColumn(1);
      rows.emplace_back(query.getColumn(0).getInt64(),
                        hex_of(checksum.getBlob(), static_cast<std::size_t>(checksum.getBytes())));
    }
  } catch (const std::exception& e) {
    return fail(Error(e.what()).context("failed to read the migration ledger"));
  }
  return rows;
}

// Rewrites the ledger rows that carry the other platform's checksum of a
// known migration to this build's; answers how many.
Result<int> adopt_other_platform_checksums(SQLite::Database& db, const LedgerRows& rows) {
  // For example, with version 1 carrying this build's checksum, version 2 the one for the other
  // line ends and version 3 a version this build does not know, only row 2 is rewritten and the
  // answer is 1.
  int adopted = 0;
  for (const auto& [version, checksum] : rows) {
    const db::Migration* own = nullptr;
    for (const db::Migration& migration : db::item_database_migrations()) {
      if (migration.version == version) own = &migration;
    }
    if (own == nullptr) continue;
    if (checksum == hex_of(own->checksum.data(), own->checksum.size())) continue;
    // at() finds the version because the table is built from the same list of migrations in which
    // `own` was just found.
    const auto& accepted = accepted_checksums().at(version);
    if (!accepted.contains(checksum)) continue;  // the migration run refuses it
    try {
      SQLite::Statement update(db, fmt::format("UPDATE {} SET checksum = ? WHERE version = ?",
                                               db::kMigrationLedgerTable));
      // The ledger stores the raw digest bytes; the hex form exists only for comparing.
      update.bind(1, own->checksum.data(), static_cast<int>(own->checksum.size()));
      update.bind(2, version);
      update.exec();
    } catch (const std::exception& e) {
      return fail(Error(e.what()).context("failed to update the migration ledger"));
    }
    ++adopted;
  }
  return adopted;
}

// The schema is checked against the version the ledger records before
// anything is written (so no trigger of a crafted schema ever runs), and
// against the current one after the migrations.
// Answers the number of records the copy holds.
Result<std::uint64_t> prepare_staged_copy(const fs::path& staged) {
  SV_TRY(auto db, open_archive_database(staged, ArchiveAccess::ReadWrite));
  SV_TRY(auto rows, read_ledger(*db));
  // The highest version counts, whatever order the rows come in: 1, 3, 2 gives 3. An empty or
  // absent ledger gives 0.
  std::int64_t recorded = 0;
  for (const auto& row : rows) recorded = std::max(recorded, row.first);
  SV_TRY(check_item_database_schema(*db, recorded));
  // Has to come before the migrations, whose run refuses a ledger row with a checksum other than
  // its own.
  SV_TRY(auto adopted, adopt_other_platform_checksums(*db, rows));
  if (adopted > 0) {
    log::info(log::target::kBackup,
              "backup database: adopted {}, migration checksum(s) of the other platform", adopted);
  }
  auto migrated = db::run_migrations(*db, db::item_database_migrations());
  if (!migrated) {
    return fail(std::move(migrated.error()).context(std::string(kIncompatibleDatabase)));
  }
  SV_TRY(check_item_database_schema(*db));
  try {
    return static_cast<std::uint64_t>(
        db->execAndGet("SELECT COUNT(*) FROM clipboard_items").getInt64());
  } catch (const std::exception& e) {
    return fail(Error(e.what()).context("failed to count the backup's records"));
  }
}

// For cleanup steps: their failure is logged but must not replace the result of the operation they
// tidy up after.
void warn_on_failure(const Result<void>& result, std::string_view what) {
  if (!result) log::warn(log::target::kBackup, "{}{}", what, result.error().full());
}

// Both updates share one transaction, so the sequences are never cleared without the counter being
// kept. The optional lets the transaction outlive the try block that begins it; an early return
// destroys it uncommitted, which rolls it back.
Result<void> reset_sync_state(SQLite::Database& db, std::int64_t previous_counter) {
  std::optional<SQLite::Transaction> transaction;
  try {
    transaction.emplace(db);
  } catch (const std::exception& e) {
    return fail(Error(e.what()).context("failed to begin sync state reset"));
  }
  try {
    db.exec("UPDATE clipboard_items SET sync_seq = NULL WHERE sync_seq IS NOT NULL");
  } catch (const std::exception& e) {
    return fail(Error(e.what()).context("failed to clear imported sync sequences"));
  }
  try {
    // The larger value wins: an imported counter of 40 with a previous one of 75 becomes 75, while
    // an imported 90 stays 90.
    SQLite::Statement keep(
        db, "UPDATE sync_counter SET value = MAX(value, ?), updated_at = ? WHERE id = 1");
    keep.bind(1, previous_counter);
    keep.bind(2, time::format_rfc3339(time::now_utc(), time::UtcSuffix::PlusZero));
    keep.exec();
  } catch (const std::exception& e) {
    return fail(Error(e.what()).context("failed to keep the sync counter"));
  }
  try {
    transaction->commit();
  } catch (const std::exception& e) {
    return fail(Error(e.what()).context("failed to commit sync state reset"));
  }
  return {};
}

// A folder cannot be renamed onto a folder that has content, so callers clear the destination
// first.
Result<void> rename_path(const fs::path& from, const fs::path& to, std::string_view context) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec) return fail(Error(ec.message()).context(std::string(context)));
  return {};
}

Result<void> remove_tree_if_present(const fs::path& path, std::string_view context) {
  std::error_code ec;
  // Looks at the entry itself, so a link whose target is gone still counts as present and is
  // removed as a link.
  if (!fs::exists(fs::symlink_status(path, ec))) return {};
  fs::remove_all(path, ec);
  if (ec) return fail(Error(ec.message()).context(std::string(context)));
  return {};
}

// Does not follow links: a dangling link also occupies the path and has to be moved aside like a
// real folder.
bool path_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// What the swap has done so far, for the rollback.
struct SwapProgress {
  // Set when moving aside failed, even if no file had moved yet; moving back passes over files
  // that are not there.
  bool live_partly_moved = false;  // some of the live files are at the previous path
  bool live_moved_aside = false;   // all of them are
  // Set once the live path is free but before the staged folder is installed, so a failed install
  // still brings the previous folder back.
  bool resources_swapped = false;
  std::optional<db::Pool> new_pool;
};

// The steps that the rollback undoes, in order; each records its progress.
asio::awaitable<Result<void>> run_swap(RestoreSwap& swap, std::int64_t previous_counter,
                                       SwapProgress& progress) {
  const fs::path previous_db = previous_path(swap.live_db);
  const fs::path previous_resources = previous_path(swap.live_resources);
  // A "-wal" left from an earlier swap would otherwise end up beside the database set aside now,
  // and SQLite would take the two as belonging together after a rollback. If this step fails, no
  // flag is set and the rollback moves no live file.
  SV_CO_TRY(remove_database_files(previous_db));
  // Checked by hand instead of with the macro, because the partial move must be recorded before
  // leaving.
  auto aside = move_database_files(swap.live_db, previous_db);
  if (!aside) {
    progress.live_partly_moved = true;
    co_return aside;
  }
  // Set before the staged files move in, so that the rollback also clears a half-installed
  // database from the live path.
  progress.live_moved_aside = true;
  SV_CO_TRY(move_database_files(swap.staged_db, swap.live_db));
  SV_CO_TRY(auto opened, co_await db::db_open_item_database(swap.runtime, swap.live_db,
                                                            swap.max_db_connections));
  // Recorded before the sync state is reset: if the reset fails, the rollback must find this pool
  // to close it.
  progress.new_pool = opened;
  auto reset = [previous_counter](SQLite::Database& db) {
    return reset_sync_state(db, previous_counter);
  };
  SV_CO_TRY(co_await progress.new_pool->run(std::move(reset)));
  if (swap.staged_resources) {
    SV_CO_TRY(
        remove_tree_if_present(previous_resources, "failed to remove previous backup resources"));
    if (path_exists(swap.live_resources)) {
      SV_CO_TRY(rename_path(swap.live_resources, previous_resources,
                            "failed to retain current resources"));
    }
    progress.resources_swapped = true;
    SV_CO_TRY(rename_path(swap.staged_resources->path(), swap.live_resources,
                          "failed to install staged resources"));
    // The folder now sits at the live path, so the staging object gives up its old path.
    swap.staged_resources->release();
  }
  // Runs last: no later step can fail and leave the new settings beside the old database.
  if (swap.apply_settings) co_return swap.apply_settings();
  co_return Result<void>{};
}

}  // namespace

// += extends the file name instead of adding a path component: "clipboard.db" becomes
// "clipboard.db.importing". The result stays in the live file's folder, so the swap is a rename
// within one folder.
fs::path staged_database_path(const fs::path& live) {
  fs::path out = live;
  out += ".importing";
  return out;
}

fs::path previous_path(const fs::path& live) {
  fs::path out = live;
  out += ".previous";
  return out;
}

Result<std::uint64_t> stage_backup_database(const fs::path& source, const fs::path& staged) {
  // A stale "-wal" or "-shm" must not be left beside the fresh copy, since SQLite would use it
  // when the copy is opened.
  SV_TRY(remove_database_files(staged));
  // Only the one file is copied, so the source has to be complete without a write-ahead log.
  const std::error_code ec = core::fs::copy_file_replacing(source, staged);
  if (ec) {
    return fail(Error(ec.message())
                    .context(fmt::format("failed to stage backup database at {}",
                                         core::fs::path_utf8(staged))));
  }
  auto prepared = prepare_staged_copy(staged);
  if (!prepared) {
    // The connection was local to prepare_staged_copy and is closed by now. The caller gets the
    // original error even if this removal fails.
    warn_on_failure(remove_database_files(staged), "remove staged backup database failed: ");
  }
  return prepared;
}

asio::awaitable<Result<void>> swap_in_backup(RestoreSwap swap) {
  db::Pool live_pool = co_await db::db_pool(*swap.db_state);
  auto read_counter = [](SQLite::Database& db) -> Result<std::int64_t> {
    try {
      return db.execAndGet("SELECT value FROM sync_counter WHERE id = 1").getInt64();
    } catch (const std::exception& e) {
      return fail(Error(e.what()).context("failed to read the sync counter"));
    }
  };
  // Must happen while the live pool is still open. A failure here, including a missing counter
  // row, ends the restore with the live store untouched.
  auto counter = co_await live_pool.run(std::move(read_counter));
  if (!counter) {
    warn_on_failure(remove_database_files(swap.staged_db),
                    "remove staged backup database failed: ");
    co_return fail(std::move(counter.error()));
  }

  // Held to the end, so the pool is closed and its successor put in place under the same lock.
  auto access = co_await swap.db_state->lock();
  // Open connections would keep working on the renamed files, so they have to end before the first
  // rename.
  co_await access.pool().close();

  const fs::path previous_db = previous_path(swap.live_db);
  const fs::path previous_resources = previous_path(swap.live_resources);
  SwapProgress progress;
  auto swapped = co_await run_swap(swap, *counter, progress);

  if (swapped) {
    // The new database is already in use at this point, so failing to delete the old files is only
    // logged. The next swap clears leftovers at the previous paths before it uses them.
    if (progress.resources_swapped) {
      warn_on_failure(
          remove_tree_if_present(previous_resources, "failed to remove previous resources"),
          "remove previous resources after backup overwrite failed: ");
    }
    warn_on_failure(remove_database_files(previous_db),
                    "remove previous database after backup overwrite failed: ");
    access.pool() = std::move(*progress.new_pool);
    co_return Result<void>{};
  }

  log::error(log::target::kBackup,
             "swap in the imported database failed, restoring the previous one: {}",
             swapped.error().full());
  // The new pool has the files at the live path open; it must be closed before they are deleted.
  if (progress.new_pool) co_await progress.new_pool->close();
  if (progress.resources_swapped) {
    SV_CO_TRY(remove_tree_if_present(swap.live_resources,
                                     "failed to remove imported resources during rollback"));
    if (path_exists(previous_resources)) {
      SV_CO_TRY(rename_path(previous_resources, swap.live_resources,
                            "failed to restore previous resources"));
    }
  }
  // Only when every live file was moved aside does the live path hold nothing but imported files.
  // After a partial move, say the main file moved and the "-wal" not, that "-wal" is still the
  // user's own and must stay.
  if (progress.live_moved_aside) {
    SV_CO_TRY(remove_database_files(swap.live_db));
  }
  // Covers both cases, since the move skips each file that is absent at the previous path.
  if (progress.live_moved_aside || progress.live_partly_moved) {
    SV_CO_TRY(move_database_files(previous_db, swap.live_db));
  }
  warn_on_failure(remove_database_files(swap.staged_db), "remove staged backup database failed: ");
  SV_CO_TRY(auto reopened, co_await db::db_open_item_database(swap.runtime, swap.live_db,
                                                              swap.max_db_connections));
  access.pool() = std::move(reopened);
  // The old store is open again, but the answer is still the swap's error, so that the caller
  // learns the restore did not happen.
  co_return swapped;
}

Result<settings::LoadedSettings> read_backup_settings(const std::filesystem::path& file) {
  auto text = core::fs::read_file(file);
  if (!text) {
    return fail(Error(text.error().message())
                    .context(fmt::format("failed to read {}", core::fs::path_utf8(file))));
  }
  auto value = core::json::parse_document(*text);
  if (!value) return fail(fmt::format("invalid settings file: {}", value.error().full()));
  auto loaded = settings::settings_from_value_reported(std::move(*value));
  if (!loaded) return fail(fmt::format("invalid settings file: {}", loaded.error().full()));
  // The settings of a backup never quietly reset every setting.
  if (loaded->all_defaults) return fail("invalid settings file: no value of it could be read");
  // A value can be readable and still be refused here, so this check comes on top of the lenient
  // reading.
  SV_TRY(settings::settings_validate(loaded->settings));
  return loaded;
}

}  // namespace sv::core::backup
