#include "core/db/item_queries.h"

#include <optional>
#include <utility>

#include "core/db/stop_check.h"

namespace sv::core::db {

namespace {

using settings::SortOrder;

// A file list counts as an image when it holds one path (no line feed) that
// ends in an image extension; LIKE ignores ASCII case. The condition is its
// start (of the two forms, see append_list_filters) followed by the rest.
constexpr FixedSql kImageCategoryStart = " AND (clipboard_items.kind = 'image'";
constexpr FixedSql kOrderedImageCategoryStart = " AND (+clipboard_items.kind = 'image'";
constexpr FixedSql kImageCategoryCondition =
    " OR (clipboard_items.kind = 'files'"
    " AND instr(clipboard_items.content, char(10)) = 0 AND ("
    "clipboard_items.content LIKE '%.jpg' OR clipboard_items.content LIKE '%.jpeg'"
    " OR clipboard_items.content LIKE '%.png' OR clipboard_items.content LIKE '%.webp'"
    " OR clipboard_items.content LIKE '%.avif' OR clipboard_items.content LIKE '%.gif'"
    " OR clipboard_items.content LIKE '%.svg' OR clipboard_items.content LIKE '%.bmp'"
    " OR clipboard_items.content LIKE '%.ico' OR clipboard_items.content LIKE '%.tif'"
    " OR clipboard_items.content LIKE '%.tiff' OR clipboard_items.content LIKE '%.heic'"
    " OR clipboard_items.content LIKE '%.apng')))";

constexpr FixedSql kPageSelect =
    "SELECT clipboard_items.id, clipboard_items.kind, clipboard_items.sub_kind,"
    " clipboard_items.group_id, clipboard_items.source_app_id,"
    " CASE WHEN clipboard_items.kind = 'text' THEN '' ELSE clipboard_items.content END"
    " AS content, clipboard_items.content_hash,"
    " CASE WHEN clipboard_items.kind = 'text' THEN NULL ELSE clipboard_items.search_text END"
    " AS search_text, clipboard_items.summary, clipboard_items.file_types,"
    " clipboard_items.size, clipboard_items.width, clipboard_items.height,"
    " clipboard_items.use_count, clipboard_items.is_favorite, clipboard_items.is_pinned,"
    " clipboard_items.is_sensitive, clipboard_items.platform, clipboard_items.note,"
    " clipboard_items.created_at, clipboard_items.updated_at, clipboard_items.origin_device_id,"
    " clipboard_items.original_content IS NOT NULL AS has_original,"
    " clipboard_apps.name AS source_app_name, clipboard_apps.icon_file AS source_app_icon_file"
    " FROM clipboard_items"
    " LEFT JOIN clipboard_apps ON clipboard_apps.id = clipboard_items.source_app_id"
    " WHERE 1 = 1";

bool lists_favorites(const ItemQuery& query) {
  return query.category == ItemCategory::Favorites || query.favorite == true;
}

// Whether the query filters by anything but its search.
bool filters_beyond_search(const ItemQuery& query) {
  const bool by_category =
      query.category != ItemCategory::All && !(query.category == ItemCategory::Kind && !query.kind);
  return by_category || query.group_id || query.favorite || query.pinned ||
         !query.source_app_ids.empty() || !query.sub_kinds.empty() || query.since;
}

void append_kind(SqlText& sql, ClipboardKind kind) {
  sql.add(" AND clipboard_items.kind = ");
  sql.bind(kind);
}

void append_list_order(SqlText& sql, const ItemQuery& query) {
  sql.add(" ORDER BY clipboard_items.is_pinned DESC, clipboard_items.pin_order DESC, ");
  if (lists_favorites(query)) sql.add("clipboard_items.favorite_order DESC, ");
  switch (query.sort) {
    case SortOrder::CreatedAtDesc:
      sql.add("clipboard_items.created_at DESC");
      break;
    case SortOrder::UpdatedAtDesc:
      sql.add("clipboard_items.updated_at DESC, clipboard_items.created_at DESC");
      break;
    case SortOrder::UseCountDesc:
      sql.add("clipboard_items.use_count DESC, clipboard_items.created_at DESC");
      break;
  }
}

// Where a page of a full-text search is looked for first: among the first
// `items` items in list order. With many matches, reading all of them from
// the text index costs more than looking up the window's pinned items in it
// one by one (see append_search_in_window).
struct SearchWindow {
  std::int64_t items = kSearchWindow;
  bool many_matches = false;
};

// Matches from which a search counts as having many.
constexpr std::int64_t kManyMatches = 2000;

bool has_many_matches(SQLite::Database& db, const ItemSearch& search) {
  SqlText sql("SELECT count(*) FROM (");
  append_text_match_rowids(sql, search, " LIMIT ");
  sql.bind(kManyMatches);
  sql.add(")");
  SQLite::Statement statement = sql.prepare(db);
  statement.executeStep();
  return statement.getColumn(0).getInt64() >= kManyMatches;
}

// The search condition that looks only at the window's items, which come
// from the order's covering index. Items enter the history with rising
// rowids and the window holds mostly recent ones, so with many matches the
// text index is read only from the smallest rowid of the window's unpinned
// items on; pinned items lead the window however old they are, and each is
// looked up in the index by its rowid.
void append_search_in_window(SqlText& sql, const ItemQuery& query, const ItemSearch& search,
                             const SearchWindow& window) {
  sql.add(
      "clipboard_items.rowid IN (WITH list_window AS (SELECT clipboard_items.rowid AS rowid,"
      " clipboard_items.is_pinned AS is_pinned FROM clipboard_items");
  append_list_order(sql, query);
  sql.add(" LIMIT ");
  sql.bind(window.items);
  sql.add(") SELECT rowid FROM list_window WHERE ");
  if (!window.many_matches) {
    sql.add("rowid IN (");
    append_item_search_rowids(sql, search, query.include_image_text);
    sql.add("))");
    return;
  }
  sql.add("rowid IN (");
  append_text_match_rowids(
      sql, search, " AND rowid >= (SELECT min(rowid) FROM list_window WHERE NOT is_pinned)");
  sql.add(") OR is_pinned AND rowid IN (");
  append_text_match_rowids(sql, search, " AND rowid = list_window.rowid");
  sql.add(")");
  if (query.include_image_text) {
    sql.add(" OR rowid IN (");
    append_image_text_rowids(sql, search);
    sql.add(")");
  }
  sql.add(")");
}

// A word in a good part of the history fills the page among far fewer items
// than the window, and is read from a tenth of the text index there.
constexpr std::int64_t kNarrowSearchWindow = kSearchWindow / 10;

// Whether the newest items, as many as the narrow window, hold the rows of
// the page among their text matches, so that a narrow window likely fills
// it.
bool matches_densely(SQLite::Database& db, const ItemQuery& query, const ItemSearch& search) {
  const std::int64_t newest =
      db.execAndGet("SELECT COALESCE(MAX(rowid), 0) FROM clipboard_items").getInt64();
  SqlText sql("SELECT count(*) FROM (");
  append_text_match_rowids(sql, search, " AND rowid > ");
  sql.bind(newest - kNarrowSearchWindow);
  sql.add(" LIMIT ");
  sql.bind(query.offset + query.limit);
  sql.add(")");
  SQLite::Statement statement = sql.prepare(db);
  statement.executeStep();
  return statement.getColumn(0).getInt64() >= query.offset + query.limit;
}

// Whether a statement reads one page of the list, or every item that passes
// (the count, the references).
enum class Reading { Page, Everything };

// Appends the query's conditions, each as " AND ...", to a statement that
// ends in " WHERE 1 = 1"; with a window, the search only looks at the first
// `window` items in list order.
//
// For a page, the image category keeps the planner from gathering every
// image and file list through the kind index to sort them: the order's index
// is walked and the walk stops at the page's end. Reading everything is
// better served by the kind index.
void append_list_filters(SqlText& sql, const ItemQuery& query, const ItemSearch& search,
                         Reading reading, std::optional<SearchWindow> window = std::nullopt) {
  if (search.kind != ItemSearch::Kind::None) {
    sql.add(" AND ");
    if (window) {
      append_search_in_window(sql, query, search, *window);
    } else {
      append_item_search_condition(sql, search, query.include_image_text);
    }
  }
  switch (query.category) {
    case ItemCategory::All:
    case ItemCategory::Favorites:
      break;
    case ItemCategory::Text:
      append_kind(sql, ClipboardKind::Text);
      break;
    case ItemCategory::Image:
      sql.add(reading == Reading::Page ? kOrderedImageCategoryStart : kImageCategoryStart);
      sql.add(kImageCategoryCondition);
      break;
    case ItemCategory::Files:
      append_kind(sql, ClipboardKind::Files);
      break;
    case ItemCategory::Kind:
      if (query.kind) append_kind(sql, *query.kind);
      break;
  }
  if (query.group_id) {
    sql.add(" AND clipboard_items.group_id = ");
    sql.bind(*query.group_id);
  }
  if (query.category == ItemCategory::Favorites) {
    sql.add(" AND clipboard_items.is_favorite = ");
    sql.bind(true);
  } else if (query.favorite) {
    sql.add(" AND clipboard_items.is_favorite = ");
    sql.bind(*query.favorite);
  }
  if (query.pinned) {
    sql.add(" AND clipboard_items.is_pinned = ");
    sql.bind(*query.pinned);
  }
  if (!query.source_app_ids.empty()) {
    sql.add(" AND clipboard_items.source_app_id IN (");
    sql.bind_list(query.source_app_ids);
    sql.add(")");
  }
  if (!query.sub_kinds.empty()) {
    sql.add(" AND clipboard_items.sub_kind IN (");
    sql.bind_list(query.sub_kinds);
    sql.add(")");
  }
  if (query.since) {
    sql.add(" AND clipboard_items.created_at >= ");
    sql.bind(*query.since);
  }
}

std::vector<ClipboardItem> read_page(SQLite::Database& db, const ItemQuery& query,
                                     const ItemSearch& search, std::optional<SearchWindow> window) {
  SqlText sql(kPageSelect);
  append_list_filters(sql, query, search, Reading::Page, window);
  append_list_order(sql, query);
  sql.add(" LIMIT ");
  sql.bind(query.limit);
  sql.add(" OFFSET ");
  sql.bind(query.offset);
  SQLite::Statement statement = sql.prepare(db);
  return fetch_list(statement, decode_clipboard_item);
}

// A search through the full-text index reads every matching row to sort
// them, which for a common word in a long history is most of the time of a
// page. Such a page mostly lies among the first items in list order, so it
// is looked for there first, when the history is longer than the window
// (every sort order has a covering index; see query_indexes.h for use
// count). The window holds every row of the page when it fills the page.
bool search_in_window_first(SQLite::Database& db, const ItemQuery& query,
                            const ItemSearch& search) {
  if (search.kind != ItemSearch::Kind::Match || query.limit <= 0 || lists_favorites(query)) {
    return false;
  }
  return db.execAndGet("SELECT COALESCE(MAX(rowid), 0) FROM clipboard_items").getInt64() >
         kSearchWindow;
}

}  // namespace

Result<std::vector<ClipboardItem>> db_query_items_page(SQLite::Database& db, const ItemQuery& query,
                                                       const ItemSearch& search) {
  return with_context(
      "failed to query clipboard items", [&]() -> Result<std::vector<ClipboardItem>> {
        if (search_in_window_first(db, query, search)) {
          const bool many = has_many_matches(db, search);
          if (many && matches_densely(db, query, search)) {
            const SearchWindow narrow{.items = kNarrowSearchWindow, .many_matches = true};
            auto page = read_page(db, query, search, narrow);
            if (static_cast<std::int64_t>(page.size()) == query.limit) {
              return page;
            }
          }
          const SearchWindow window{.many_matches = many};
          auto page = read_page(db, query, search, window);
          if (static_cast<std::int64_t>(page.size()) == query.limit) return page;
        }
        return read_page(db, query, search, std::nullopt);
      });
}

asio::awaitable<Result<std::vector<ClipboardItem>>> db_query_items_page(Pool pool, ItemQuery query,
                                                                        ItemSearch search) {
  auto work = [query = std::move(query), search = std::move(search)](SQLite::Database& db) {
    return db_query_items_page(db, query, search);
  };
  return run_on_pool(std::move(pool), std::move(work));
}

Result<std::int64_t> db_count_items_filtered(SQLite::Database& db, const ItemQuery& query,
                                             const ItemSearch& search) {
  return with_context("failed to count filtered clipboard items", [&]() -> Result<std::int64_t> {
    SqlText sql;
    if (search.kind == ItemSearch::Kind::Match && !query.include_image_text &&
        !filters_beyond_search(query)) {
      // The full-text index knows the matching items without reading them.
      sql.add("SELECT COUNT(*) FROM (");
      append_item_search_rowids(sql, search, query.include_image_text);
      sql.add(")");
    } else {
      sql.add("SELECT COUNT(*) FROM clipboard_items WHERE 1 = 1");
      append_list_filters(sql, query, search, Reading::Everything);
    }
    SQLite::Statement statement = sql.prepare(db);
    statement.executeStep();
    return statement.getColumn(0).getInt64();
  });
}

Result<std::int64_t> db_count_items_filtered(SQLite::Database& db, const ItemQuery& query,
                                             const ItemSearch& search,
                                             const std::function<bool()>& abandoned) {
  if (abandoned()) return fail(std::string(kCountAbandoned));
  StopCheck check(db, abandoned);
  auto count = db_count_items_filtered(db, query, search);
  if (check.fired()) return fail(std::string(kCountAbandoned));
  return count;
}

asio::awaitable<Result<std::int64_t>> db_count_items_filtered(Pool pool, ItemQuery query,
                                                              ItemSearch search) {
  auto work = [query = std::move(query), search = std::move(search)](SQLite::Database& db) {
    return db_count_items_filtered(db, query, search);
  };
  return run_on_pool(std::move(pool), std::move(work));
}

Result<std::vector<ClipboardItemRef>> db_list_item_refs(SQLite::Database& db,
                                                        const ItemQuery& query) {
  return with_context(
      "failed to list clipboard item refs", [&]() -> Result<std::vector<ClipboardItemRef>> {
        SqlText sql(
            "SELECT clipboard_items.id, clipboard_items.is_favorite,"
            " clipboard_items.is_pinned FROM clipboard_items WHERE 1 = 1");
        append_list_filters(sql, query, prepare_item_search(query.search), Reading::Everything);
        append_list_order(sql, query);
        SQLite::Statement statement = sql.prepare(db);
        return fetch_list(statement, decode_clipboard_item_ref);
      });
}

asio::awaitable<Result<std::vector<ClipboardItemRef>>> db_list_item_refs(Pool pool,
                                                                         ItemQuery query) {
  auto work = [query = std::move(query)](SQLite::Database& db) {
    return db_list_item_refs(db, query);
  };
  return run_on_pool(std::move(pool), std::move(work));
}

Result<std::optional<ClipboardItem>> db_find_clipboard_item_by_id(SQLite::Database& db,
                                                                  std::string_view id) {
  return with_context("failed to find clipboard item by id",
                      [&]() -> Result<std::optional<ClipboardItem>> {
                        SQLite::Statement statement(
                            db,
                            "SELECT id, kind, sub_kind, group_id, source_app_id, content,"
                            " content_hash, search_text, summary, file_types, size, width,"
                            " height, use_count, is_favorite, is_pinned, is_sensitive, platform,"
                            " note, created_at, updated_at, origin_device_id,"
                            " original_content IS NOT NULL AS has_original"
                            " FROM clipboard_items WHERE id = ?");
                        statement.bind(1, std::string(id));
                        return fetch_optional(statement, decode_clipboard_item);
                      });
}

asio::awaitable<Result<std::optional<ClipboardItem>>> db_find_clipboard_item_by_id(Pool pool,
                                                                                   std::string id) {
  auto work = [id = std::move(id)](SQLite::Database& db) {
    return db_find_clipboard_item_by_id(db, id);
  };
  return run_on_pool(std::move(pool), std::move(work));
}

Result<std::optional<std::string>> db_find_item_id_by_content_hash(SQLite::Database& db,
                                                                   std::string_view content_hash) {
  return with_context(
      "failed to find clipboard item by content_hash", [&]() -> Result<std::optional<std::string>> {
        SQLite::Statement statement(db,
                                    "SELECT id FROM clipboard_items WHERE content_hash = ?"
                                    " ORDER BY created_at DESC LIMIT 1");
        statement.bind(1, std::string(content_hash));
        auto read_id = [](const Row& row) { return row.get<std::string>("id"); };
        return fetch_optional(statement, read_id);
      });
}

asio::awaitable<Result<std::optional<std::string>>> db_find_item_id_by_content_hash(
    Pool pool, std::string content_hash) {
  auto work = [content_hash = std::move(content_hash)](SQLite::Database& db) {
    return db_find_item_id_by_content_hash(db, content_hash);
  };
  return run_on_pool(std::move(pool), std::move(work));
}

Result<std::uint64_t> db_sqlite_free_bytes(SQLite::Database& db) {
  return with_context("failed to read sqlite free pages", [&]() -> Result<std::uint64_t> {
    const std::int64_t bytes = db.execAndGet(
                                     "SELECT (SELECT freelist_count FROM pragma_freelist_count())"
                                     " * (SELECT page_size FROM pragma_page_size())")
                                   .getInt64();
    return bytes < 0 ? 0 : static_cast<std::uint64_t>(bytes);
  });
}

asio::awaitable<Result<std::uint64_t>> db_sqlite_free_bytes(Pool pool) {
  auto work = [](SQLite::Database& db) { return db_sqlite_free_bytes(db); };
  return run_on_pool(std::move(pool), std::move(work));
}

}  // namespace sv::core::db
