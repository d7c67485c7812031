#pragma once

// The read side of the item table: the filtered, searched and sorted list a
// page at a time, its count, the references of the whole filtered list, the
// lookups by id and by content hash, and the free space inside the file.
//
// Each operation runs on a connection that the caller holds (inside a
// transaction if it likes); the ones the core awaits also come as coroutines
// that run on a connection of the pool. Failures carry the operation's text
// ("failed to query clipboard items: <cause>"); a pool that cannot hand out a
// connection fails with its own error. Nothing here logs.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <asio/awaitable.hpp>

#include "core/db/item_search.h"
#include "core/db/models.h"
#include "core/db/pool.h"
#include "core/error.h"
#include "core/settings/content.h"
#include "core/time/rfc3339.h"

namespace sv::core::db {

// The list tab. Favorites lists favourites only, whatever ItemQuery::favorite
// says; Kind lists ItemQuery::kind (every item when it is empty). Image also
// takes a file list of one path with an image extension.
enum class ItemCategory : std::uint8_t { All, Text, Image, Files, Favorites, Kind };

// The list the panel asks for. Empty lists and empty optionals do not filter.
struct ItemQuery {
  std::vector<std::string> source_app_ids;  // items without an application never pass
  std::vector<ClipboardSubKind> sub_kinds;  // items without a sub-kind never pass
  std::optional<std::string> group_id;
  std::optional<std::string> search;  // as typed
  std::int64_t limit = 0;
  std::int64_t offset = 0;
  std::optional<time::UtcTime> since;  // created at or after
  bool include_image_text = false;     // the search also looks at recognised image text
  std::optional<bool> favorite;
  std::optional<bool> pinned;
  settings::SortOrder sort = settings::SortOrder::UpdatedAtDesc;
  std::optional<ClipboardKind> kind;
  ItemCategory category = ItemCategory::All;

  friend bool operator==(const ItemQuery&, const ItemQuery&) = default;
};

// A page of a search through the full-text index is first looked for among
// at most this many items at the top of the list (see db_query_items_page).
inline constexpr std::int64_t kSearchWindow = 10000;

// One page in list order. Text items come with an empty content and no search
// text (the list shows their summary); rows carry the source application's
// name and icon file. `search` is prepare_item_search(query.search).
[[nodiscard]] Result<std::vector<ClipboardItem>> db_query_items_page(SQLite::Database& db,
                                                                     const ItemQuery& query,
                                                                     const ItemSearch& search);
[[nodiscard]] asio::awaitable<Result<std::vector<ClipboardItem>>> db_query_items_page(
    Pool pool, ItemQuery query, ItemSearch search);

// How many items pass the same filters, regardless of paging.
[[nodiscard]] Result<std::int64_t> db_count_items_filtered(SQLite::Database& db,
                                                           const ItemQuery& query,
                                                           const ItemSearch& search);

// The failure of a count whose caller abandoned it.
inline constexpr std::string_view kCountAbandoned = "the count was abandoned";

// As above; `abandoned` is asked before the count starts and now and then
// while it runs, and once it answers true the count stops with
// kCountAbandoned.
[[nodiscard]] Result<std::int64_t> db_count_items_filtered(SQLite::Database& db,
                                                           const ItemQuery& query,
                                                           const ItemSearch& search,
                                                           const std::function<bool()>& abandoned);
[[nodiscard]] asio::awaitable<Result<std::int64_t>> db_count_items_filtered(Pool pool,
                                                                            ItemQuery query,
                                                                            ItemSearch search);

// As the count with `abandoned`, but answered without counting when this
// connection counted the same filters (the query but its page and order)
// and the history has not changed since: neither by the connection's own
// writes nor by another connection's commits. The list asks the count once
// per query, off the UI thread; a substring count reads every item, and
// asking it again (the same filters after a reload that changed nothing, a
// filter tried and left) costs nothing.
[[nodiscard]] Result<std::int64_t> db_count_items_remembered(
    SQLite::Database& db, const ItemQuery& query, const ItemSearch& search,
    const std::function<bool()>& abandoned);

// Every item that passes the filters, in list order, without paging.
[[nodiscard]] Result<std::vector<ClipboardItemRef>> db_list_item_refs(SQLite::Database& db,
                                                                      const ItemQuery& query);
[[nodiscard]] asio::awaitable<Result<std::vector<ClipboardItemRef>>> db_list_item_refs(
    Pool pool, ItemQuery query);

// The whole item (without the joined application columns), or none.
[[nodiscard]] Result<std::optional<ClipboardItem>> db_find_clipboard_item_by_id(
    SQLite::Database& db, std::string_view id);
[[nodiscard]] asio::awaitable<Result<std::optional<ClipboardItem>>> db_find_clipboard_item_by_id(
    Pool pool, std::string id);

// The id of the newest item with this content hash, or none.
[[nodiscard]] Result<std::optional<std::string>> db_find_item_id_by_content_hash(
    SQLite::Database& db, std::string_view content_hash);
[[nodiscard]] asio::awaitable<Result<std::optional<std::string>>> db_find_item_id_by_content_hash(
    Pool pool, std::string content_hash);

// Bytes of free pages inside the database file.
[[nodiscard]] Result<std::uint64_t> db_sqlite_free_bytes(SQLite::Database& db);
[[nodiscard]] asio::awaitable<Result<std::uint64_t>> db_sqlite_free_bytes(Pool pool);

}  // namespace sv::core::db
