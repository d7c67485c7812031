/*
 * Works out for one image row whether recognised text exists and matches the search, and cuts the
 * excerpt around the match. Both flags come from one SQL statement; the text itself is read only
 * after a match. Positions are worked out in decoded characters, on a lower-cased copy as long as
 * the original, and turned into byte offsets last. The pool overload runs the same synchronous
 * function on a pooled connection.
 */
#include "core/db/image_text_flags.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <utility>

#include "core/db/statement.h"
#include "core/text/utf8.h"

namespace sv::core::db {

namespace {

constexpr std::size_t kExcerptChars = 48;
constexpr std::size_t kCharsBeforeMatch = 10;
constexpr std::string_view kEllipsis = "\u2026";

using Chars = std::u32string;

Chars decoded(std::string_view text) {
  Chars out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto scalar = text::decode_utf8(text, pos);
    // On malformed UTF-8 the loop itself steps one byte on, so that it does not stick there, and
    // U+FFFD marks the place.
    if (!scalar) ++pos;
    out += scalar ? *scalar : U'\uFFFD';
  }
  return out;
}

// The scalars of `text` split at runs of white space: one vector per word.
std::vector<Chars> words_of(std::string_view text) {
  std::vector<Chars> words;
  Chars word;
  for (char32_t c : decoded(text)) {
    if (text::is_unicode_whitespace(c)) {
      // std::exchange leaves `word` empty for the next one; a plain move would leave it in an
      // unspecified state.
      if (!word.empty()) words.push_back(std::exchange(word, {}));
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

Chars joined(const std::vector<Chars>& words) {
  Chars out;
  for (const Chars& word : words) {
    if (!out.empty()) out += U' ';
    out += word;
  }
  return out;
}

// Each character replaced by the first character of its lower-case mapping,
// so positions stay those of the original.
Chars lowered(Chars chars) {
  // A full mapping can lengthen the text ("İ" becomes two scalars), which would shift all later
  // positions; u_tolower maps one to one.
  for (char32_t& c : chars) c = static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
  return chars;
}

std::string utf8(const Chars& chars, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) text::append_utf8(out, chars[i]);
  return out;
}

struct Highlight {
  std::size_t position = 0;
  std::size_t length = 0;
};

// The whole trimmed search first, then its words in order.
Highlight find_highlight(const Chars& lowered_text, std::string_view search) {
  std::vector<Chars> candidates{decoded(text::trim_unicode_whitespace(search))};
  for (Chars& word : words_of(search)) candidates.push_back(std::move(word));
  for (const Chars& candidate : candidates) {
    // An empty candidate, from a blank search, would be found at position 0.
    if (candidate.empty()) continue;
    const std::size_t at = lowered_text.find(lowered(candidate));
    if (at != Chars::npos) return {at, candidate.size()};
  }
  return {};
}

}  // namespace

std::optional<ImageTextExcerpt> image_text_excerpt(std::string_view recognised,
                                                   std::string_view search) {
  const Chars chars = joined(words_of(recognised));
  if (chars.empty()) return std::nullopt;
  const Highlight match = find_highlight(lowered(chars), search);

  const std::size_t length = chars.size();
  // A match at 40 of length 6 in 86 characters gives start0 30 and end0 78. One at 90 of length 3
  // in 93 gives 80 and 128; end then falls back to 93 and start to 45, so 48 characters still
  // show. A match longer than 38 can push end0 out to its own end. The comparison before the
  // subtraction keeps the unsigned value from wrapping.
  const std::size_t start0 =
      match.position > kCharsBeforeMatch ? match.position - kCharsBeforeMatch : 0;
  const std::size_t end0 = std::max(start0 + kExcerptChars, match.position + match.length);
  const std::size_t end = std::min(end0, length);
  const std::size_t start = std::min(start0, end > kExcerptChars ? end - kExcerptChars : 0);

  ImageTextExcerpt excerpt;
  if (start > 0) excerpt.text += kEllipsis;
  // start never exceeds match.position, so the range is valid. A leading ellipsis counts with its
  // 3 bytes.
  const std::size_t before_match = excerpt.text.size() + utf8(chars, start, match.position).size();
  excerpt.text += utf8(chars, start, end);
  if (end0 < length) excerpt.text += kEllipsis;
  if (match.length > 0) {
    excerpt.highlight_start = static_cast<std::uint32_t>(before_match);
    excerpt.highlight_end = static_cast<std::uint32_t>(
        before_match + utf8(chars, match.position, match.position + match.length).size());
  }
  return excerpt;
}

Result<ImageTextFlags> db_image_text_flags(SQLite::Database& db, std::string_view item_id,
                                           ClipboardKind kind, const ItemQuery& query) {
  if (!query.include_image_text || kind != ClipboardKind::Image) return ImageTextFlags{};
  return with_context("failed to read image text flags", [&]() -> Result<ImageTextFlags> {
    const ItemSearch search = prepare_item_search(query.search);
    SqlText sql(
        "SELECT EXISTS(SELECT 1 FROM image_texts WHERE item_id = clipboard_items.id"
        " AND status = 'done' AND text <> ''), ");
    append_item_image_text_match(sql, search, RecognisedTextLookup::OnItsRow);
    sql.add(" FROM clipboard_items WHERE id = ");
    sql.bind(item_id);
    SQLite::Statement flags = sql.prepare(db);
    // An existing item yields a row even when both flags are 0, so no row means that the id names
    // no item.
    if (!flags.executeStep()) return sv::fail("clipboard item not found");

    ImageTextFlags result;
    result.has_image_text = flags.getColumn(0).getInt64() != 0;
    result.image_text_matched = flags.getColumn(1).getInt64() != 0;
    if (result.image_text_matched && query.search) {
      SQLite::Statement text(db,
                             "SELECT text FROM image_texts WHERE item_id = ? AND status = 'done'");
      text.bind(1, std::string(item_id));
      if (text.executeStep())
        result.excerpt = image_text_excerpt(text.getColumn(0).getString(), *query.search);
    }
    return result;
  });
}

asio::awaitable<Result<ImageTextFlags>> db_image_text_flags(Pool pool, std::string item_id,
                                                            ClipboardKind kind, ItemQuery query) {
  // This function is no coroutine, so its parameters are gone once it returns the awaitable; the
  // work must own its id and query.
  auto work = [item_id = std::move(item_id), kind, query = std::move(query)](SQLite::Database& db) {
    return db_image_text_flags(db, item_id, kind, query);
  };
  return run_on_pool(std::move(pool), std::move(work));
}

void add_copy_image_text_action(std::vector<db::ListItemAction>& actions) {
  const auto save = std::find(actions.begin(), actions.end(), ListItemAction::SaveImage);
  // save + 1 may be the end, which insert accepts. A second call would add the action again.
  if (save != actions.end()) actions.insert(save + 1, ListItemAction::CopyImageText);
}

}  // namespace sv::core::db
