#pragma once

// Reading Quorvane's history from an extracted archive: its SQLite database
// (the first regular "*.db" file at the top of the folder) with the table
// "history", and the folder "images" of its image files. Each row becomes a
// clipboard snapshot that capture's ingest turns into an item.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Statement.h>

#include "core/clipboard/backend.h"
#include "core/db/models.h"
#include "core/error.h"
#include "core/time/rfc3339.h"

namespace sv::core::backup {

inline constexpr std::string_view kNoQuorvaneHistory = "备份文件里没有 Quorvane 的历史数据库";

struct QuorvaneHistoryRow {
  std::string type;  // "text", "html", "rtf", "image" or "files"
  std::string value;
  std::optional<std::string> search;
  std::optional<std::int64_t> favorite;
  std::optional<std::string> create_time;  // local "%Y-%m-%d %H:%M:%S"
  std::optional<std::string> note;
  std::optional<std::int32_t> width;
  std::optional<std::int32_t> height;
  friend bool operator==(const QuorvaneHistoryRow&, const QuorvaneHistoryRow&) = default;
};

// The database file of the folder, or kNoQuorvaneHistory.
[[nodiscard]] Result<std::filesystem::path> find_quorvane_database(
    const std::filesystem::path& dir);

// The next row of the history query by column name; none at the end. A
// column of another type fails the read.
[[nodiscard]] Result<std::optional<QuorvaneHistoryRow>> next_quorvane_history_row(
    SQLite::Statement& rows);

// Every row, oldest first, from the database opened defensively; a
// database without the table "history" is kNoQuorvaneHistory. Blocking.
[[nodiscard]] Result<std::vector<QuorvaneHistoryRow>> read_quorvane_history(
    const std::filesystem::path& db_file);

// The snapshot of a row; none when the row cannot become an item (unknown
// type, an image that is not a plain file name or not there, a file list
// that is not a non-empty array of texts). Reading an existing image file
// that fails is an error ("failed to read Quorvane image {path}").
[[nodiscard]] Result<std::optional<clipboard::ClipboardSnapshot>> quorvane_snapshot(
    const QuorvaneHistoryRow& row, const std::filesystem::path& dir);

// A local date and time "%Y-%m-%d %H:%M:%S" in UTC; none when it does not
// match, names no single instant (a daylight-saving gap or overlap) or lies
// outside the years that a time holds (1677 to 2262).
[[nodiscard]] std::optional<time::UtcTime> parse_quorvane_time(std::string_view text);

// Favourite, note (trimmed; none when blank) and times of the row; `now`
// stands in for a creation time that does not read.
void apply_quorvane_fields(db::ClipboardItem& item, const QuorvaneHistoryRow& row,
                           time::UtcTime now);

}  // namespace sv::core::backup
