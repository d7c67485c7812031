// The SQLite database of a backup, as its import meets it: opened
// defensively and checked against this build's schema; then merged into a
// live database of a few items, or staged for a restore (copied, brought to
// this build's migrations and checked again). A merge is all or nothing and
// leaves the live database whole with its schema; a staged database has
// this build's schema.

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/backup/archive_db.h"
#include "core/backup/merge.h"
#include "core/backup/restore.h"
#include "core/db/migrations.h"
#include "core/log/log.h"
#include "fuzz/scratch.h"

namespace backup = sv::core::backup;
namespace fs = std::filesystem;

namespace {

fs::path folder;

void expect(bool condition) {
  if (!condition) std::abort();
}

std::int64_t item_count(SQLite::Database& db) {
  return db.execAndGet("SELECT count(*) FROM clipboard_items").getInt64();
}

// The live database every merge starts from: this build's schema and one
// item of its own.
void make_live_template(const fs::path& file) {
  SQLite::Database db(file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  expect(sv::core::db::run_migrations(db, sv::core::db::item_database_migrations()).has_value());
  db.exec(
      "INSERT INTO clipboard_items (id, kind, content, content_hash, platform, created_at, "
      "updated_at) VALUES ('i1', 'text', 'live', 'h1', 'linux', '2026-03-01 12:00:00.000', "
      "'2026-03-01 12:00:00.000')");
}

void remove_database(const fs::path& file) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    std::error_code ignored;
    fs::remove(file.string() + suffix, ignored);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sv::core::log::set_max_level(sv::core::log::Level::Error);
  folder = sv::fuzz::scratch_folder("backup-db");
  make_live_template(folder / "live-template.db");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path file = folder / "clipboard.db";
  remove_database(file);
  sv::fuzz::write_file(file, std::string_view(reinterpret_cast<const char*>(data), size));

  {
    auto source = backup::open_archive_database(file, backup::ArchiveAccess::ReadOnly);
    if (!source || !backup::check_item_database_schema(**source)) return 0;
    const fs::path live_file = folder / "live.db";
    remove_database(live_file);
    fs::copy_file(folder / "live-template.db", live_file);
    SQLite::Database live(live_file.string(), SQLite::OPEN_READWRITE);
    const std::int64_t before = item_count(live);
    const auto merged = backup::merge_backup_database(live, **source);
    const std::int64_t after = item_count(live);
    expect(merged ? after == before + static_cast<std::int64_t>(merged->imported)
                  : after == before);
    expect(live.execAndGet("PRAGMA integrity_check").getString() == "ok");
    expect(backup::check_item_database_schema(live).has_value());
  }

  const fs::path staged = folder / "staged.db";
  if (backup::stage_backup_database(file, staged)) {
    auto again = backup::open_archive_database(staged, backup::ArchiveAccess::ReadOnly);
    expect(again && backup::check_item_database_schema(**again).has_value());
  }
  remove_database(staged);
  return 0;
}
