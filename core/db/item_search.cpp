#include "core/db/item_search.h"

#include <array>
#include <span>
#include <vector>

#include <unicode/uchar.h>

#include "core/text/utf8.h"

namespace sv::core::db {

namespace {

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  std::size_t word_start = std::string_view::npos;
  while (pos < text.size()) {
    const std::size_t at = pos;
    const auto scalar = text::decode_utf8(text, pos);
    if (!scalar) {  // not UTF-8: the byte belongs to the word
      ++pos;
    }
    const bool blank = scalar && text::is_unicode_whitespace(*scalar);
    if (blank && word_start != std::string_view::npos) {
      words.push_back(text.substr(word_start, at - word_start));
      word_start = std::string_view::npos;
    } else if (!blank && word_start == std::string_view::npos) {
      word_start = at;
    }
  }
  if (word_start != std::string_view::npos) words.push_back(text.substr(word_start));
  return words;
}

// Every token of the trigram index has exactly three characters, so the
// phrase of a word of three or more characters finds every text that holds
// the word, and a prefix marker would add nothing but cost (FTS5 gathers
// prefix matches in memory).
std::string fts_phrase(std::string_view word) {
  std::string phrase = "\"";
  for (char c : word) {
    if (c == '"') phrase += '"';
    phrase += c;
  }
  phrase += '"';
  return phrase;
}

std::string escape_like(std::string_view text) {
  std::string pattern;
  pattern.reserve(text.size());
  for (char c : text) {
    if (c == '%' || c == '_' || c == '\\') pattern += '\\';
    pattern += c;
  }
  return pattern;
}

std::string like_pattern(const ItemSearch& search) { return "%" + search.text + "%"; }

// The trigram tokenizer folds case as Unicode's simple case folding did when
// SQLite's tables were made ("ſ" to "s", "ς" to "σ"); a character that
// neither folds nor lowers today folded in no earlier version either.
bool folds_to_itself(char32_t c) {
  const auto code = static_cast<UChar32>(c);
  return u_foldCase(code, U_FOLD_CASE_DEFAULT) == code && u_tolower(code) == code;
}

// The words of a Match search, as typed.
std::vector<std::string> match_words(const ItemSearch& search) {
  std::vector<std::string> words;
  for (std::size_t at = 0; at < search.text.size(); ++at) {
    if (search.text[at] != '"') continue;
    std::string word;
    for (++at; at < search.text.size(); ++at) {
      if (search.text[at] == '"') {
        if (at + 1 < search.text.size() && search.text[at + 1] == '"') {
          word += '"';
          ++at;
          continue;
        }
        break;
      }
      word += search.text[at];
    }
    words.push_back(std::move(word));
  }
  return words;
}

// The tokenizer folds to an ASCII letter the ASCII capital, and beyond ASCII
// only "ſ" (to "s") and the Kelvin sign (to "k"); nothing folds to a
// character without case. LIKE ignores ASCII case: for words without a cased
// letter beyond ASCII, it finds in a text exactly what the index does, but
// where those two stand.
bool folds_beyond_like(const std::vector<std::string>& words) {
  for (const std::string& word : words) {
    std::size_t pos = 0;
    while (pos < word.size()) {
      const auto scalar = text::decode_utf8(word, pos);
      if (!scalar ||
          (*scalar >= 0x80 && u_hasBinaryProperty(static_cast<UChar32>(*scalar), UCHAR_CASED))) {
        return true;
      }
    }
  }
  return false;
}

// The texts of one row that a Match search reads, and the condition that
// one of them holds a character that the tokenizer folds to an ASCII letter.
struct RowTexts {
  std::span<const FixedSql> columns;
  FixedSql folds_to_ascii;
};

constexpr std::array<FixedSql, 2> kItemTextColumns = {"clipboard_items.search_text",
                                                      "clipboard_items.note"};
constexpr RowTexts kItemTexts{
    kItemTextColumns,
    "(instr(clipboard_items.search_text, '\u017f') OR instr(clipboard_items.search_text, "
    "'\u212a') OR instr(clipboard_items.note, '\u017f') OR instr(clipboard_items.note, "
    "'\u212a'))"};

constexpr std::array<FixedSql, 1> kRecognisedTextColumns = {"image_texts.text"};
constexpr RowTexts kRecognisedTexts{
    kRecognisedTextColumns,
    "(instr(image_texts.text, '\u017f') OR instr(image_texts.text, '\u212a'))"};

// Every word in one of the row's texts, as LIKE finds it.
void append_words_like(SqlText& sql, const std::vector<std::string>& words, const RowTexts& texts) {
  sql.add("(1");
  for (const std::string& word : words) {
    const std::string pattern = "%" + escape_like(word) + "%";
    sql.add(" AND (");
    bool first = true;
    for (const FixedSql column : texts.columns) {
      if (!first) sql.add(" OR ");
      first = false;
      sql.add(column);
      sql.add(" LIKE ");
      sql.bind(pattern);
      sql.add(" ESCAPE '\\'");
    }
    sql.add(")");
  }
  sql.add(")");
}

// The condition that the texts of one row match a Match search exactly as
// the full-text index says: decided by LIKE on the row where LIKE finds what
// the index does, else by `append_lookup`, which looks the row up in the
// index.
template <class Lookup>
void append_row_match(SqlText& sql, const ItemSearch& search, const RowTexts& texts,
                      const Lookup& append_lookup) {
  const std::vector<std::string> words = match_words(search);
  if (folds_beyond_like(words)) {
    append_lookup();
    return;
  }
  sql.add("(CASE WHEN ");
  sql.add(texts.folds_to_ascii);
  sql.add(" THEN ");
  append_lookup();
  sql.add(" ELSE ");
  append_words_like(sql, words, texts);
  sql.add(" END)");
}

// The condition that the recognised text of the row of image_texts matches
// the search. A Match search reads every match from the text index once, or
// decides on the row (append_row_match) as `lookup` says.
void append_recognised_text_match(SqlText& sql, const ItemSearch& search,
                                  RecognisedTextLookup lookup) {
  const auto append_index_match = [&](FixedSql rowid_bound) {
    sql.add(
        "image_texts.rowid IN (SELECT rowid FROM image_texts_fts"
        " WHERE image_texts_fts MATCH ");
    sql.bind(search.text);
    sql.add(rowid_bound);
    sql.add(")");
  };
  switch (search.kind) {
    case ItemSearch::Kind::None:
      sql.add("0");
      return;
    case ItemSearch::Kind::Match:
      if (lookup == RecognisedTextLookup::AllMatches) {
        append_index_match("");
      } else {
        append_row_match(sql, search, kRecognisedTexts,
                         [&] { append_index_match(" AND rowid = image_texts.rowid"); });
      }
      return;
    case ItemSearch::Kind::Like:
      sql.add("image_texts.text LIKE ");
      sql.bind(like_pattern(search));
      sql.add(" ESCAPE '\\'");
      return;
    case ItemSearch::Kind::Contains:
      sql.add("instr(lower(image_texts.text), ");
      sql.bind(search.text);
      sql.add(") > 0");
      return;
  }
}

// A query of the rowids of the image items whose finished recognised text
// matches the search; none for None.
void append_image_text_rowids(SqlText& sql, const ItemSearch& search) {
  // The matching recognised texts are few: CROSS JOIN makes them the outer
  // loop, joined to their items by id, and the unary plus keeps the planner
  // from walking every finished text instead. Either detour costs far more
  // than the search itself.
  sql.add(
      "SELECT clipboard_items.rowid FROM image_texts CROSS JOIN clipboard_items"
      " ON clipboard_items.id = image_texts.item_id"
      " WHERE clipboard_items.kind = 'image' AND +image_texts.status = 'done' AND ");
  append_recognised_text_match(sql, search, RecognisedTextLookup::AllMatches);
}

}  // namespace

ItemSearch prepare_item_search(std::optional<std::string_view> text) {
  if (!text) return {};
  const std::string_view trimmed = text::trim_unicode_whitespace(*text);
  if (trimmed.empty()) return {};

  const std::vector<std::string_view> words = split_words(trimmed);
  bool all_long = true;
  for (std::string_view word : words) {
    if (text::count_scalars(word) < 3) all_long = false;
  }
  if (all_long) {
    std::string query;
    for (std::string_view word : words) {
      if (!query.empty()) query += ' ';
      query += fts_phrase(word);
    }
    return {ItemSearch::Kind::Match, std::move(query)};
  }

  std::string pattern = escape_like(trimmed);
  if (pattern.size() + 2 <= kMaxLikePatternBytes)
    return {ItemSearch::Kind::Like, std::move(pattern)};
  return {ItemSearch::Kind::Contains, text::ascii_lower(trimmed)};
}

void append_item_search_condition(SqlText& sql, const ItemSearch& search, bool include_image_text,
                                  ImageTextLookup lookup) {
  switch (search.kind) {
    case ItemSearch::Kind::None:
      sql.add("0");
      return;
    case ItemSearch::Kind::Match:
      sql.add("clipboard_items.rowid IN (");
      append_item_search_rowids(sql, search, include_image_text);
      sql.add(")");
      return;
    case ItemSearch::Kind::Like:
      sql.add("(clipboard_items.search_text LIKE ");
      sql.bind(like_pattern(search));
      sql.add(" ESCAPE '\\' OR clipboard_items.note LIKE ");
      sql.bind(like_pattern(search));
      sql.add(" ESCAPE '\\'");
      break;
    case ItemSearch::Kind::Contains:
      sql.add("(instr(lower(clipboard_items.search_text), ");
      sql.bind(search.text);
      sql.add(") > 0 OR instr(lower(clipboard_items.note), ");
      sql.bind(search.text);
      sql.add(") > 0");
      break;
  }
  if (include_image_text) {
    if (lookup == ImageTextLookup::PerItem) {
      sql.add(" OR ");
      append_item_image_text_match(sql, search, RecognisedTextLookup::OnItsRow);
    } else {
      sql.add(" OR clipboard_items.rowid IN (");
      append_image_text_rowids(sql, search);
      sql.add(")");
    }
  }
  sql.add(")");
}

void append_item_search_rowids(SqlText& sql, const ItemSearch& search, bool include_image_text) {
  append_text_match_rowids(sql, search, "");
  if (include_image_text) {
    sql.add(" UNION ");
    append_image_text_rowids(sql, search);
  }
}

void append_text_match_rowids(SqlText& sql, const ItemSearch& search, FixedSql rowid_bound) {
  sql.add("SELECT rowid FROM clipboard_items_fts WHERE clipboard_items_fts MATCH ");
  sql.bind(search.text);
  sql.add(rowid_bound);
}

void append_item_image_text_match(SqlText& sql, const ItemSearch& search,
                                  RecognisedTextLookup lookup) {
  // The item's own recognised text is found by its id; the unary plus keeps
  // the planner from reading the matching texts one by one instead.
  sql.add(
      "(clipboard_items.kind = 'image' AND EXISTS (SELECT 1 FROM image_texts"
      " WHERE image_texts.item_id = clipboard_items.id AND +image_texts.status = 'done' AND ");
  append_recognised_text_match(sql, search, lookup);
  sql.add("))");
}

std::optional<TwoCharacterSearch> two_character_search(const ItemSearch& search) {
  if (search.kind != ItemSearch::Kind::Like) return std::nullopt;
  std::string typed;
  for (std::size_t at = 0; at < search.text.size(); ++at) {
    if (search.text[at] == '\\' && at + 1 < search.text.size()) ++at;
    typed += search.text[at];
  }
  if (text::count_scalars(typed) != 2) return std::nullopt;
  // LIKE matches a character beyond ASCII only as typed, so the tokenizer
  // must leave it as typed too.
  std::size_t pos = 0;
  while (pos < typed.size()) {
    const auto scalar = text::decode_utf8(typed, pos);
    if (!scalar) return std::nullopt;
    if (*scalar >= 0x80 && !folds_to_itself(*scalar)) return std::nullopt;
  }
  TwoCharacterSearch two;
  two.folded = text::ascii_lower(typed);
  // No UTF-8 text holds the byte 0xFF, so raising the last byte bounds the
  // terms that begin with the two characters.
  two.folded_next = two.folded;
  two.folded_next.back() = static_cast<char>(static_cast<unsigned char>(two.folded.back()) + 1);
  return two;
}

void append_item_text_match(SqlText& sql, const ItemSearch& search) {
  append_row_match(sql, search, kItemTexts, [&] {
    sql.add("clipboard_items.rowid IN (");
    append_text_match_rowids(sql, search, " AND rowid = clipboard_items.rowid");
    sql.add(")");
  });
}

void append_item_search_count(SqlText& sql, const ItemSearch& search, bool include_image_text) {
  sql.add("SELECT (SELECT count(*) FROM (");
  append_text_match_rowids(sql, search, "");
  sql.add("))");
  if (include_image_text) {
    sql.add(" + (SELECT count(*) FROM (");
    append_image_text_rowids(sql, search);
    sql.add(" AND NOT COALESCE(");
    append_item_text_match(sql, search);
    sql.add(", 0)))");
  }
}

void ensure_trigram_term_tables(SQLite::Database& db) {
  db.exec(
      "CREATE VIRTUAL TABLE IF NOT EXISTS temp.clipboard_items_fts_terms"
      " USING fts5vocab(main, clipboard_items_fts, instance);"
      "CREATE VIRTUAL TABLE IF NOT EXISTS temp.image_texts_fts_terms"
      " USING fts5vocab(main, image_texts_fts, instance)");
}

void append_two_character_candidates(SqlText& sql, const TwoCharacterSearch& search,
                                     bool include_image_text) {
  sql.add("SELECT doc FROM temp.clipboard_items_fts_terms WHERE term >= ");
  sql.bind(search.folded);
  sql.add(" AND term < ");
  sql.bind(search.folded_next);
  sql.add(
      " UNION SELECT rowid FROM clipboard_items"
      " WHERE search_text IS NOT NULL AND lower(substr(search_text, -2)) = ");
  sql.bind(search.folded);
  sql.add(
      " UNION SELECT rowid FROM clipboard_items"
      " WHERE note IS NOT NULL AND lower(substr(note, -2)) = ");
  sql.bind(search.folded);
  if (!include_image_text) return;
  sql.add(
      " UNION SELECT clipboard_items.rowid FROM image_texts CROSS JOIN clipboard_items"
      " ON clipboard_items.id = image_texts.item_id"
      " WHERE clipboard_items.kind = 'image' AND +image_texts.status = 'done'"
      " AND image_texts.rowid IN (SELECT doc FROM temp.image_texts_fts_terms WHERE term >= ");
  sql.bind(search.folded);
  sql.add(" AND term < ");
  sql.bind(search.folded_next);
  sql.add(" UNION SELECT rowid FROM image_texts WHERE lower(substr(text, -2)) = ");
  sql.bind(search.folded);
  sql.add(")");
}

bool candidates_are_matches(const TwoCharacterSearch& search) {
  return search.folded.find_first_of("sk") == std::string::npos;
}

}  // namespace sv::core::db
