#pragma once

// The unreferenced-file sweep over the "resources" folder and the pieces of
// compaction: file-list items whose files are all gone, and giving the
// database's free pages back.
//
// The sweep compares file names only (not relative paths) with the names the
// database refers to; links are never followed, so nothing behind a link is
// judged or deleted.

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "core/error.h"
#include "core/retention/storage_usage.h"

namespace sv::core::retention {

struct SweepResult {
  std::uint64_t files = 0;  // unreferenced (and deleted when deleting)
  std::uint64_t bytes = 0;
  friend bool operator==(const SweepResult&, const SweepResult&) = default;
};

// Walks one folder: every file whose name is not in `referenced` is counted
// and, when deleting, removed; emptied folders are removed when deleting.
[[nodiscard]] Result<void> sweep_tree_unreferenced(const std::filesystem::path& folder,
                                                   const std::set<std::string>& referenced,
                                                   bool remove, SweepResult& result);

// The five swept folders under `resources_dir` against the names the
// database refers to.
[[nodiscard]] Result<SweepResult> sweep_unreferenced_files(
    SQLite::Database& db, const std::filesystem::path& resources_dir, bool remove);

// What compaction freed.
struct CompactionReport {
  StorageUsage usage;  // measured after compaction
  std::uint64_t removed_files = 0;
  std::uint64_t removed_file_bytes = 0;
  std::uint64_t database_freed_bytes = 0;  // database file bytes before minus after, at least 0
};

// A file-list item that is neither favourite nor pinned.
struct FileListItem {
  std::string id;
  std::string content;  // one path per line
};
[[nodiscard]] Result<std::vector<FileListItem>> db_list_unprotected_file_items(
    SQLite::Database& db);

// Whether no line of the content names an existing path (links followed).
// A path whose existence cannot be decided counts as present.
[[nodiscard]] bool file_list_is_missing(const std::string& content);

// Releases the free pages: incremental vacuum when the database uses
// incremental auto-vacuum, else switches it on through a full VACUUM; then
// truncates the write-ahead log.
[[nodiscard]] Result<void> compact_database(SQLite::Database& db);

}  // namespace sv::core::retention
