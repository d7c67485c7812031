/*
 * Finds resource files that no database row names, and compacts the database file. A sweep first
 * reads the referenced names into sets, then walks each resource folder against its set, adding to
 * one shared result. With `remove` off the same walk only counts, so a preview and a real sweep
 * select files by the same rules. The file-item functions are separate: one lists candidates, the
 * other decides from the stored content whether their files are gone.
 */
#include "core/retention/sweep.h"

#include <system_error>

#include <SQLiteCpp/Statement.h>

#include "core/db/statement.h"
#include "core/fs/path_text.h"
#include "core/text/utf8.h"

namespace sv::core::retention {

namespace fs = std::filesystem;

namespace {

void remove_empty_dir_if_deleting(const fs::path& folder, bool remove) {
  if (!remove) return;
  // Errors are swallowed on purpose: a folder that is already gone or cannot be removed does not
  // fail the sweep.
  std::error_code ignored;
  if (fs::is_empty(folder, ignored) && !ignored) fs::remove(folder, ignored);
}

Result<std::set<std::string>> text_set(SQLite::Database& db, const char* sql,
                                       std::string_view context) {
  return db::with_context(context, [&]() -> Result<std::set<std::string>> {
    std::set<std::string> names;
    SQLite::Statement statement(db, sql);
    while (statement.executeStep()) names.insert(statement.getColumn(0).getString());
    return names;
  });
}

Result<void> run_pragma(SQLite::Database& db, const char* sql, std::string_view context) {
  return db::with_context(context, [&]() -> Result<void> {
    SQLite::Statement statement(db, sql);
    // The rows are not used, but the statement must be stepped to its end: incremental_vacuum
    // frees pages as it is stepped, so stopping early would leave some behind.
    while (statement.executeStep()) {
    }
    return {};
  });
}

}  // namespace

Result<void> sweep_tree_unreferenced(const fs::path& folder,
                                     const std::set<std::string>& referenced, bool remove,
                                     SweepResult& result) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(folder, ec);
  // A missing folder counts as having nothing to sweep. The status is that of the entry itself, so
  // a link in place of the folder is not walked either.
  if (ec || !fs::is_directory(status)) return {};
  fs::directory_iterator it(folder, ec);
  if (ec) return fail(io_error(ec, "failed to read directory at " + core::fs::path_utf8(folder)));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::directory_entry& entry = *it;
    std::error_code type_ec;
    const fs::file_status own = entry.symlink_status(type_ec);
    // A link to a folder is not a directory by its own status, so it is treated like a file below:
    // the link may be removed, its target is not touched.
    if (fs::is_directory(own)) {
      SV_TRY(sweep_tree_unreferenced(entry.path(), referenced, remove, result));
      remove_empty_dir_if_deleting(entry.path(), remove);
      continue;
    }
    const std::string name = core::fs::path_utf8(entry.path().filename());
    // Only the bare file name is matched, at any depth, so "a/x.png" stays if "x.png" is
    // referenced. A name that is not valid UTF-8 cannot be compared reliably with the database
    // text and is kept.
    if (!text::is_valid_utf8(name) || referenced.contains(name)) continue;
    // Read before the removal, after which there would be no size to read.
    const std::uint64_t size = fs::is_regular_file(own) ? entry.file_size(type_ec) : 0;
    if (remove) {
      std::error_code remove_ec;
      fs::remove(entry.path(), remove_ec);
      if (remove_ec) {
        return fail(io_error(remove_ec,
                             "failed to remove cache file " + core::fs::path_utf8(entry.path())));
      }
    }
    ++result.files;
    // On failure file_size returns the largest value, so the error must be checked before adding.
    // The file still counts, with 0 bytes.
    result.bytes += type_ec ? 0 : size;
  }
  if (ec) return fail(io_error(ec, "failed to read entry under " + core::fs::path_utf8(folder)));
  remove_empty_dir_if_deleting(folder, remove);
  return {};
}

Result<SweepResult> sweep_unreferenced_files(SQLite::Database& db, const fs::path& resources_dir,
                                             bool remove) {
  const fs::path images_dir = resources_dir / "clipboard-images";
  // All three queries must succeed before the first folder is walked. Going on with an empty set
  // after a failure would make every image or icon look unreferenced.
  SV_TRY(auto images, text_set(db, "SELECT content FROM clipboard_items WHERE kind = 'image'",
                               "failed to query referenced image files"));
  SV_TRY(auto app_icons,
         text_set(db, "SELECT DISTINCT icon_file FROM clipboard_apps WHERE icon_file IS NOT NULL",
                  "failed to query referenced app icon files"));
  SV_TRY(auto file_icons, text_set(db, "SELECT DISTINCT icon_file FROM file_type_icons",
                                   "failed to query referenced file icon files"));

  // An empty set references nothing, so each file with a valid UTF-8 name in that folder is swept.
  const std::set<std::string> none;
  const std::pair<fs::path, const std::set<std::string>*> folders[] = {
      {images_dir / "origin", &images},
      {images_dir / "thumbnails", &images},
      {images_dir / "file-thumbnails", &none},
      {resources_dir / "app-icons", &app_icons},
      {resources_dir / "file-icons", &file_icons},
  };
  SweepResult result;
  for (const auto& [folder, referenced] : folders) {
    SV_TRY(sweep_tree_unreferenced(folder, *referenced, remove, result));
  }
  return result;
}

Result<std::vector<FileListItem>> db_list_unprotected_file_items(SQLite::Database& db) {
  return db::with_context("failed to list file items", [&]() -> Result<std::vector<FileListItem>> {
    SQLite::Statement statement(db,
                                "SELECT id, content FROM clipboard_items WHERE kind = 'files' AND "
                                "is_favorite = 0 AND is_pinned = 0");
    std::vector<FileListItem> items;
    while (statement.executeStep()) {
      items.push_back({statement.getColumn(0).getString(), statement.getColumn(1).getString()});
    }
    return items;
  });
}

// True only when none of the listed paths exists; one that does, or one that cannot be checked,
// makes it false. Paths are separated by line feeds and empty lines are skipped, so content
// without any path gives true. For "a\nb" (size 3) the first line ends at 1 and the next starts at
// 2; after it `start` is 4 and the loop ends.
bool file_list_is_missing(const std::string& content) {
  std::size_t start = 0;
  while (start <= content.size()) {
    std::size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    const std::string line = content.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    std::error_code ec;
    const fs::file_status status = fs::status(fs::u8path(line), ec);
    if (fs::exists(status)) return false;
    // Only a path that is plainly not there counts as gone.
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
      return false;
    }
  }
  return true;
}

Result<void> compact_database(SQLite::Database& db) {
  SV_TRY(auto mode,
         db::with_context("failed to read sqlite auto_vacuum mode", [&]() -> Result<std::int64_t> {
           return db.execAndGet("PRAGMA auto_vacuum").getInt64();
         }));
  // 2 is SQLite's incremental mode, where free pages can be released without rebuilding the file.
  if (mode == 2) {
    SV_TRY(run_pragma(db, "PRAGMA incremental_vacuum", "failed to release sqlite free pages"));
  } else {
    // The mode must be set before VACUUM, because a database created without auto_vacuum takes it
    // on only when the file is rebuilt. VACUUM also drops the free pages, and it fails inside an
    // open transaction.
    SV_TRY(run_pragma(db, "PRAGMA auto_vacuum = INCREMENTAL",
                      "failed to switch sqlite auto_vacuum mode"));
    SV_TRY(run_pragma(db, "VACUUM", "failed to vacuum sqlite database"));
  }
  // In WAL mode the compacted pages may still sit in the log; the checkpoint writes them to the
  // main file and cuts the log to zero length.
  return run_pragma(db, "PRAGMA wal_checkpoint(TRUNCATE)", "failed to checkpoint sqlite wal");
}

}  // namespace sv::core::retention
