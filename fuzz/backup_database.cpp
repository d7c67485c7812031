// The SQLite database of a backup, as its import meets it: opened
// defensively and checked against this build's schema; then merged into a
// live database of a few items, or staged for a restore (copied, brought to
// this build's migrations and checked again). A merge is all or nothing and
// leaves the live database whole with its schema; a staged database has
// this build's schema. The rows a merge brought in are then read as the
// list reads them, through the item, reference, group and full-row
// decoders, and every item is presented as a list row.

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
#include "core/db/groups.h"
#include "core/db/item_queries.h"
#include "core/db/item_search.h"
#include "core/db/migrations.h"
#include "core/db/models.h"
#include "core/db/row.h"
#include "core/log/log.h"
#include "core/presenter/list_row.h"
#include "core/settings/settings.h"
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

// The merged rows as the list, the item reads and the presenter take them.
void present_merged(SQLite::Database& live) {
  namespace db = sv::core::db;
  namespace presenter = sv::core::presenter;
  static const presenter::ListPresentOptions options = presenter::list_present_options(
      sv::core::settings::Settings{},
      {.images_dir = folder / "images",
       .app_icons_dir = folder / "app-icons",
       .file_icons = {.dir = folder / "file-icons",
                      .source = [](const fs::path&) { return std::optional<std::string>(); }},
       .devices = {}});
  const auto page =
      db::db_query_items_page(live, db::ItemQuery{.limit = 100}, db::prepare_item_search({}));
  expect(page.has_value());
  for (const auto& row : *page) {
    (void)presenter::present_list_item(live, row, options);
    const auto item = db::db_find_clipboard_item_by_id(live, row.id);
    expect(item && item->has_value());
    (void)presenter::present_list_item(live, **item, options);
  }
  expect(db::db_list_item_refs(live, db::ItemQuery{}).has_value());
  expect(db::db_list_groups(live).has_value());
  SQLite::Statement full(live, "SELECT * FROM clipboard_items");
  (void)db::fetch_list(full, db::decode_clipboard_item_full_row);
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
    if (merged && merged->imported > 0) present_merged(live);
  }

  const fs::path staged = folder / "staged.db";
  if (backup::stage_backup_database(file, staged)) {
    auto again = backup::open_archive_database(staged, backup::ArchiveAccess::ReadOnly);
    expect(again && backup::check_item_database_schema(**again).has_value());
  }
  remove_database(staged);
  return 0;
}
