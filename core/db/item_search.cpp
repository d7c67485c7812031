#include "core/db/item_search.h"

#include <vector>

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

void append_item_search_condition(SqlText& sql, const ItemSearch& search, bool include_image_text) {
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
    sql.add(" OR clipboard_items.rowid IN (");
    append_image_text_rowids(sql, search);
    sql.add(")");
  }
  sql.add(")");
}

void append_item_search_rowids(SqlText& sql, const ItemSearch& search, bool include_image_text) {
  append_text_match_rowids(sql, search, "");
  if (include_image_text) {
    sql.add(" UNION ALL ");
    append_image_text_rowids(sql, search);
  }
}

void append_text_match_rowids(SqlText& sql, const ItemSearch& search, FixedSql rowid_bound) {
  sql.add("SELECT rowid FROM clipboard_items_fts WHERE clipboard_items_fts MATCH ");
  sql.bind(search.text);
  sql.add(rowid_bound);
}

void append_image_text_rowids(SqlText& sql, const ItemSearch& search) {
  // The matching recognised texts are few: CROSS JOIN makes them the outer
  // loop, joined to their items by id, and the unary plus keeps the planner
  // from walking every finished text instead. Either detour costs far more
  // than the search itself.
  sql.add(
      "SELECT clipboard_items.rowid FROM image_texts CROSS JOIN clipboard_items"
      " ON clipboard_items.id = image_texts.item_id"
      " WHERE clipboard_items.kind = 'image' AND +image_texts.status = 'done' AND ");
  switch (search.kind) {
    case ItemSearch::Kind::None:
      sql.add("0");
      return;
    case ItemSearch::Kind::Match:
      sql.add(
          "image_texts.rowid IN (SELECT rowid FROM image_texts_fts"
          " WHERE image_texts_fts MATCH ");
      sql.bind(search.text);
      sql.add(")");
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

}  // namespace sv::core::db
