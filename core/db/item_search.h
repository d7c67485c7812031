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

#include <SQLiteCpp/Database.h>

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

// How a condition finds the items whose recognised text matches: from every
// matching recognised text at once, which suits a statement that looks at
// most items or looks them up by rowid, or from each item's own recognised
// text, which suits a walk through the list that stops at the page's end.
enum class ImageTextLookup { AllMatches, PerItem };

// Appends the condition that an item matches the search (not None): its
// search text or note, and with `include_image_text` the finished
// recognised text of an image item, looked up as `lookup` says (a Match
// search always looks at every match: its items are looked up by rowid).
// Columns are qualified with "clipboard_items.".
void append_item_search_condition(SqlText& sql, const ItemSearch& search, bool include_image_text,
                                  ImageTextLookup lookup = ImageTextLookup::AllMatches);

// Appends a query of the rowids of the items that match a Match search, each
// once, read from the full-text indexes without touching the item rows (but
// those of the images whose recognised text matches, with
// `include_image_text`).
void append_item_search_rowids(SqlText& sql, const ItemSearch& search, bool include_image_text);

// Appends a query of the number of items that match a Match search: those
// that the full-text index finds by their search text or note, and with
// `include_image_text` the images whose recognised text matches while their
// own texts do not, each tested on its row; rather than gathering every
// match to drop the ones found twice.
void append_item_search_count(SqlText& sql, const ItemSearch& search, bool include_image_text);

// Appends a query of the rowids of the items whose search text or note
// match a Match search, from the full-text index, limited or ordered by
// `rowid_bound` (fixed SQL such as " AND rowid >= ..." or " ORDER BY rowid
// DESC ...", which the index applies as it reads).
void append_text_match_rowids(SqlText& sql, const ItemSearch& search, FixedSql rowid_bound);

// Appends the condition that the search text or note of the row of
// clipboard_items match a Match search, exactly as the full-text index says:
// decided by LIKE on the row where LIKE finds what the index does (words
// without a cased letter beyond ASCII, texts without a character that the
// tokenizer folds to an ASCII letter), else looked up in the index by the
// row's rowid. Cheap for each row that a walk meets, where reading every
// match of a common word from the index is not.
void append_item_text_match(SqlText& sql, const ItemSearch& search);

// How a Match search decides whether a recognised text matches: from every
// match in the text index, read once per statement, which suits a statement
// that meets many images; or on the text's own row, as
// append_item_text_match does for the item's texts, which suits a statement
// about one item or a walk that meets a few images.
enum class RecognisedTextLookup { AllMatches, OnItsRow };

// Appends the condition that the row of clipboard_items is an image whose
// finished recognised text matches the search, found by the item's id.
void append_item_image_text_match(SqlText& sql, const ItemSearch& search,
                                  RecognisedTextLookup lookup);

// A Like search of exactly two characters, which the trigram indexes find
// without reading every text: an item holds the two characters only if one of
// its trigrams begins with them or one of its texts ends with them.
struct TwoCharacterSearch {
  // The two characters with ASCII letters lowered: as the trigram tokenizer
  // folds them, and as lower() gives a text's end.
  std::string folded;
  // `folded` with its last byte raised: the trigram terms that begin with
  // the two characters lie from `folded` up to this, in byte order.
  std::string folded_next;
  friend bool operator==(const TwoCharacterSearch&, const TwoCharacterSearch&) = default;
};

// The two-character form of a Like search of two characters; none for any
// other search, and when a character beyond ASCII is not its own lower case
// (the tokenizer would fold it, and LIKE would not).
[[nodiscard]] std::optional<TwoCharacterSearch> two_character_search(const ItemSearch& search);

// Creates, on this connection, the temporary tables through which the
// trigram terms of the item and recognised-text indexes are read (fts5vocab
// "instance" tables), unless they exist. Throws like SQLiteCpp.
void ensure_trigram_term_tables(SQLite::Database& db);

// Appends a query of the rowids of the items whose search text or note may
// hold the two characters: those with a trigram that begins with them and
// those whose search text or note ends with them (through the ending
// indexes of query_indexes.h), and with `include_image_text` the image items
// whose finished recognised text may, found the same way. Every item that
// the Like search matches is among them. Needs ensure_trigram_term_tables.
void append_two_character_candidates(SqlText& sql, const TwoCharacterSearch& search,
                                     bool include_image_text);

// Whether the candidates are exactly the items that the Like search matches:
// unless one of the characters is an "s" or a "k", to which the tokenizer
// also folds "ſ" and the Kelvin sign (LIKE does not), a trigram that begins
// with the two folded characters holds them as LIKE finds them.
[[nodiscard]] bool candidates_are_matches(const TwoCharacterSearch& search);

}  // namespace sv::core::db
