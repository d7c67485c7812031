#pragma once

// Indexes that the item list's queries walk on top of the migrated schema.
//
// They are created when missing each time the item database opens, outside
// the migration ledger: the ledger stays as earlier releases wrote it, so an
// earlier release still opens the file (it refuses a ledger with versions it
// does not know), and SQLite keeps the extra indexes up to date for it.
// Creating them on a long history takes a while once (seconds at a million
// items), so the store opens without waiting for them and builds the missing
// ones in the background (core/root/query_index_build.h), one statement per
// index: a process ended in the middle loses nothing but the index being
// built, and the next start builds it again.

#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "core/error.h"

namespace sv::core::db {

// The items of the image tab: images, and file lists of one path (no line
// feed) that ends in an image extension; LIKE ignores ASCII case. The list
// queries write the condition exactly so, which lets SQLite count them
// through the image tab's index alone; the unary pluses keep it from
// gathering the two kinds through the kind index instead.
inline constexpr char kImageTabItems[] =
    "(+kind = 'image' OR (+kind = 'files' AND instr(content, char(10)) = 0 AND ("
    "content LIKE '%.jpg' OR content LIKE '%.jpeg' OR content LIKE '%.png'"
    " OR content LIKE '%.webp' OR content LIKE '%.avif' OR content LIKE '%.gif'"
    " OR content LIKE '%.svg' OR content LIKE '%.bmp' OR content LIKE '%.ico'"
    " OR content LIKE '%.tif' OR content LIKE '%.tiff' OR content LIKE '%.heic'"
    " OR content LIKE '%.apng')))";

// The indexes of the texts' last two characters that a two-character search
// needs (item_search.h).
inline constexpr std::string_view kSearchTextEndIndex = "idx_clipboard_items_search_text_end";
inline constexpr std::string_view kNoteEndIndex = "idx_clipboard_items_note_end";
inline constexpr std::string_view kImageTextEndIndex = "idx_image_texts_text_end";

struct QueryIndex {
  std::string_view name;
  std::string_view definition;  // the statement that creates it when missing
};

// The indexes, each with its "CREATE INDEX IF NOT EXISTS" statement.
[[nodiscard]] std::span<const QueryIndex> item_query_indexes();

// Whether the database has every one of these indexes (names of
// item_query_indexes()).
[[nodiscard]] Result<bool> has_item_query_indexes(SQLite::Database& db,
                                                  std::span<const std::string_view> names);

// The indexes that the database lacks, in the order of item_query_indexes().
[[nodiscard]] Result<std::vector<QueryIndex>> missing_item_query_indexes(SQLite::Database& db);

// Creates one index when it is missing, in one statement. Blocking; the
// SQLite error becomes the cause of the returned error.
[[nodiscard]] Result<void> create_item_query_index(SQLite::Database& db, const QueryIndex& index);

// What became of an index that was to be created.
enum class IndexCreation { Created, GaveWay };

// As above, unless `give_way` answers true, which it is asked before the
// statement starts and now and then while it runs: then the statement
// stops, the index stays missing and the answer is GaveWay.
[[nodiscard]] Result<IndexCreation> create_item_query_index(SQLite::Database& db,
                                                            const QueryIndex& index,
                                                            const std::function<bool()>& give_way);

// Creates the indexes that the database lacks, in one transaction. Blocking;
// failures as create_item_query_index.
[[nodiscard]] Result<void> ensure_item_query_indexes(SQLite::Database& db);

}  // namespace sv::core::db
