#pragma once

// The search box of the item list: the typed text prepared for SQLite, and
// the SQL conditions that apply it to items and to the recognised text of
// images.
//
// Words of three or more characters go through the trigram full-text
// indexes (a trigram needs three characters); a text with a shorter word is
// looked up as a substring with LIKE. SQLite refuses LIKE patterns longer
// than kMaxLikePatternBytes, so a longer text is looked up with instr() over
// lower-cased columns, which matches exactly what LIKE would (both fold
// ASCII letters only).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/db/statement.h"

namespace sv::core::db {

// SQLite's limit on a LIKE pattern, in bytes (SQLITE_MAX_LIKE_PATTERN_LENGTH).
inline constexpr std::size_t kMaxLikePatternBytes = 50000;

struct ItemSearch {
  enum class Kind {
    None,      // no search
    Match,     // text: an FTS5 query, one quoted phrase per word
    Like,      // text: the LIKE pattern without its surrounding percent signs
    Contains,  // text: the search text with ASCII letters lowered
  };
  Kind kind = Kind::None;
  std::string text;

  friend bool operator==(const ItemSearch&, const ItemSearch&) = default;
};

// No text or only white space: None. Every white-space separated word of at
// least 3 characters: Match, each word as the phrase "word" (inner quotes
// doubled), joined by blanks (FTS5 reads them as AND). Otherwise the trimmed
// text as a whole, inner white space kept: Like with "%", "_" and "\"
// escaped by "\", or Contains when the bound pattern would be too long for
// LIKE.
[[nodiscard]] ItemSearch prepare_item_search(std::optional<std::string_view> text);

// Appends the condition that an item matches the search (not None): its
// search text or note, and with `include_image_text` the finished
// recognised text of an image item. Columns are qualified with
// "clipboard_items.".
void append_item_search_condition(SqlText& sql, const ItemSearch& search, bool include_image_text);

// Appends a query of the rowids of the items that match a Match search, read
// from the full-text indexes without touching the item rows (with
// `include_image_text`, an item may be listed twice).
void append_item_search_rowids(SqlText& sql, const ItemSearch& search, bool include_image_text);

// Appends a query of the rowids of the items whose search text or note
// match a Match search, from the full-text index, limited by `rowid_bound`
// (fixed SQL such as " AND rowid >= ...", which the index applies as it reads).
void append_text_match_rowids(SqlText& sql, const ItemSearch& search, FixedSql rowid_bound);

// Appends a query of the rowids of the image items whose finished recognised
// text matches the search; none for None.
void append_image_text_rowids(SqlText& sql, const ItemSearch& search);

}  // namespace sv::core::db
