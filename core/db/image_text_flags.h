#pragma once

// What a list row of an image shows of its recognised text: whether there is
// any, whether the current search matched it, and an excerpt around the
// match with the matched bytes marked.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <asio/awaitable.hpp>

#include "core/db/item_kinds.h"
#include "core/db/item_queries.h"
#include "core/db/models.h"
#include "core/db/pool.h"
#include "core/error.h"

namespace sv::core::db {

// Some 48 characters of recognised text around a match. The highlight is a
// byte range of `text` (its ellipses included); 0 to 0 without a match.
struct ImageTextExcerpt {
  std::string text;
  std::uint32_t highlight_start = 0;
  std::uint32_t highlight_end = 0;
  friend bool operator==(const ImageTextExcerpt&, const ImageTextExcerpt&) = default;
};

struct ImageTextFlags {
  bool has_image_text = false;      // finished recognition with a non-empty text
  bool image_text_matched = false;  // the query's search matched that text
  std::optional<ImageTextExcerpt> excerpt;
  friend bool operator==(const ImageTextFlags&, const ImageTextFlags&) = default;
};

// The excerpt of `recognised` (white-space runs joined to one blank) around
// the first place where the whole trimmed search, or else one of its words
// in order, occurs regardless of case: 10 characters before it, 48 characters
// in all where the text allows, always the whole match, and "…" where text
// was cut off. None for an empty text.
[[nodiscard]] std::optional<ImageTextExcerpt> image_text_excerpt(std::string_view recognised,
                                                                 std::string_view search);

// The flags of the list row of item `item_id`. Rows that are not images, and
// every row of a query without include_image_text, get no flags. The excerpt
// is read only when the query's search matched the recognised text.
[[nodiscard]] Result<ImageTextFlags> db_image_text_flags(SQLite::Database& db,
                                                         std::string_view item_id,
                                                         ClipboardKind kind,
                                                         const ItemQuery& query);
[[nodiscard]] asio::awaitable<Result<ImageTextFlags>> db_image_text_flags(Pool pool,
                                                                          std::string item_id,
                                                                          ClipboardKind kind,
                                                                          ItemQuery query);

// Offers "copyImageText" right after the first "saveImage" of a row's actions
// (nothing when the row has no "saveImage"); for rows with recognised text.
void add_copy_image_text_action(std::vector<db::ListItemAction>& actions);

}  // namespace sv::core::db
