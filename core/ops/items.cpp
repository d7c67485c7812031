/*
 * Turns clipboard items into list pages, single rows, counts and word fragments, and stores
 * captures. The page tasks take the database pool and a settings snapshot from the root, query the
 * items, and pass them to present_rows as one job on the pool. A single row goes through
 * find_list_row first, which shapes a lookup by id like a page row, and then through the same
 * present_rows, so both routes build the same card. Jobs given to the pool own their inputs
 * through their captures, and failures come back as a Result.
 */
#include "core/ops/items.h"

#include <SQLiteCpp/Statement.h>

#include "core/db/statement.h"
#include "core/ops/presenter.h"
#include "core/root/capture.h"
#include "core/root/core_root.h"
#include "core/ocr/operations.h"
#include "core/settings/clipboard.h"

namespace sv::core::ops {
namespace {

// Presents the rows of a page; presenting reads files and the database, so
// the whole page runs on one connection of the blocking pool.
Result<std::vector<ListPageRow>> present_rows(SQLite::Database& db,
                                              const std::vector<db::ClipboardItem>& items,
                                              const presenter::ListPresentOptions& options,
                                              const db::ItemQuery& query) {
  std::vector<ListPageRow> rows;
  rows.reserve(items.size());
  for (const db::ClipboardItem& item : items) {
    // The first item that can't be presented ends the whole page with its error; rows already
    // built are dropped. On success there is exactly one row per item, in the same order, which
    // the single-row task relies on.
    SV_TRY(auto card, presenter::present_list_item(db, item, options));
    ListPageRow row{std::move(card), {}};
    // Other kinds, and images while the query leaves recognised text out, keep the default flags
    // and cost no further database read.
    if (query.include_image_text && item.kind == db::ClipboardKind::Image) {
      SV_TRY(auto flags, db::db_image_text_flags(db, item.id, item.kind, query));
      row.image_text = std::move(flags);
      if (row.image_text.has_image_text) {
        // The card was moved into the row above, so the action has to be added to row.item; card
        // is no longer usable here.
        db::add_copy_image_text_action(row.item.available_actions);
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// The item of `id` in the form of a page row.
Result<std::optional<db::ClipboardItem>> find_list_row(SQLite::Database& db,
                                                       const std::string& id) {
  SV_TRY(auto item, db::db_find_clipboard_item_by_id(db, id));
  // An unknown id is a success with an empty optional, not an error.
  if (!item) return item;
  // The lookup by id loads the full text, which a page row does not carry, so it is dropped before
  // presenting. Other kinds keep their content: for an image it is what the path of its file is
  // built from.
  if (item->kind == db::ClipboardKind::Text) {
    item->content.clear();
    item->search_text.reset();
  }
  // The application's name and icon live in another table and need a second read. If
  // clipboard_apps has no row for the id, both fields stay as the lookup left them.
  if (item->source_app_id) {
    SQLite::Statement app(db, "SELECT name, icon_file FROM clipboard_apps WHERE id = ?");
    app.bind(1, *item->source_app_id);
    if (app.executeStep()) {
      item->source_app_name = app.getColumn(0).getString();
      // A NULL icon would read as an empty string; the check keeps "no icon" apart from an icon
      // with an empty name.
      if (!app.getColumn(1).isNull()) item->source_app_icon_file = app.getColumn(1).getString();
    }
  }
  return item;
}

}  // namespace

asio::awaitable<Result<std::optional<ListPageRow>>> root_get_list_item_task(
    std::shared_ptr<root::CoreRoot> root, std::string id) {
  db::Pool pool = co_await root::db_pool(*root);
  const settings::Settings settings = root::settings_snapshot(*root);
  db::ItemQuery query;
  query.include_image_text = extensions::ocr_extension_installed(root->extensions);
  auto work = [id = std::move(id), query,
               options = presenter::list_present_options(settings, presenter_context(*root))](
                  SQLite::Database& db) -> Result<std::optional<ListPageRow>> {
    // Only the lookup runs under this context text; errors from presenting below are passed on
    // without it.
    auto found = db::with_context("failed to find clipboard item (list view) by id",
                                  [&] { return find_list_row(db, id); });
    SV_TRY(auto item, std::move(found));
    if (!item) return std::optional<ListPageRow>();
    SV_TRY(auto rows, present_rows(db, {std::move(*item)}, options, query));
    // front() is valid because one item went in and present_rows either failed above or answered
    // one row for it.
    return std::optional<ListPageRow>(std::move(rows.front()));
  };
  co_return co_await pool.run(std::move(work));
}

asio::awaitable<Result<ListPage>> root_list_items_task(std::shared_ptr<root::CoreRoot> root,
                                                       db::ItemQuery query) {
  db::Pool pool = co_await root::db_pool(*root);
  const settings::Settings settings = root::settings_snapshot(*root);
  // Set before the query is used or copied, so that the page, the count and the presenting job all
  // work with the same flag.
  query.include_image_text = extensions::ocr_extension_installed(root->extensions);
  const db::ItemSearch search = db::prepare_item_search(query.search);
  SV_CO_TRY(auto items, co_await db::db_query_items_page(pool, query, search));
  // Page and count share the query and the prepared search, so the total is over the same filters
  // as the rows.
  SV_CO_TRY(auto total, co_await db::db_count_items_filtered(pool, query, search));

  auto present = [items = std::move(items), query,
                  options = presenter::list_present_options(settings, presenter_context(*root))](
                     SQLite::Database& db) { return present_rows(db, items, options, query); };
  SV_CO_TRY(auto rows, co_await pool.run(std::move(present)));
  ListPage page;
  // Counts the rows up to the end of this page against the total. With 3 matches, offset 0 and 2
  // rows give 2 < 3, so more follow; offset 2 and 1 row give 3 < 3, so this is the last page.
  page.has_more = query.offset + static_cast<std::int64_t>(rows.size()) < total;
  page.total = total;
  page.rows = std::move(rows);
  co_return page;
}

asio::awaitable<Result<ListRows>> root_list_rows_task(std::shared_ptr<root::CoreRoot> root,
                                                      db::ItemQuery query) {
  db::Pool pool = co_await root::db_pool(*root);
  const settings::Settings settings = root::settings_snapshot(*root);
  query.include_image_text = extensions::ocr_extension_installed(root->extensions);
  const db::ItemSearch search = db::prepare_item_search(query.search);
  const std::int64_t limit = query.limit;
  db::ItemQuery with_next = query;
  // Asks for one row more than the page holds. With limit 2 and 3 matches the query asks for 3 and
  // gets 3, so more follow; with limit 3 it asks for 4 and gets 3, so the page is the last. A
  // limit of zero or less is passed on unchanged, and has_more then stays false.
  if (limit > 0) ++with_next.limit;
  SV_CO_TRY(auto items, co_await db::db_query_items_page(pool, std::move(with_next), search));
  ListRows page;
  if (limit > 0 && static_cast<std::int64_t>(items.size()) > limit) {
    page.has_more = true;
    // Cut before presenting, so no card is built for the extra row and the caller never sees more
    // than limit rows.
    items.resize(static_cast<std::size_t>(limit));
  }
  auto present = [items = std::move(items), query,
                  options = presenter::list_present_options(settings, presenter_context(*root))](
                     SQLite::Database& db) { return present_rows(db, items, options, query); };
  SV_CO_TRY(page.rows, co_await pool.run(std::move(present)));
  co_return page;
}

asio::awaitable<Result<std::int64_t>> root_count_list_items_task(
    std::shared_ptr<root::CoreRoot> root, db::ItemQuery query, std::function<bool()> abandoned) {
  db::Pool pool = co_await root::db_pool(*root);
  query.include_image_text = extensions::ocr_extension_installed(root->extensions);
  // The job runs on the pool, so it takes over both the query and the callback instead of
  // referring to this coroutine's parameters. No settings are read because no row is presented.
  auto count = [query = std::move(query), abandoned = std::move(abandoned)](SQLite::Database& db) {
    return db::db_count_items_remembered(db, query, db::prepare_item_search(query.search),
                                         abandoned);
  };
  co_return co_await pool.run(std::move(count));
}

asio::awaitable<Result<std::optional<db::ClipboardItem>>> root_get_item_task(
    std::shared_ptr<root::CoreRoot> root, std::string id) {
  db::Pool pool = co_await root::db_pool(*root);
  co_return co_await db::db_find_clipboard_item_by_id(pool, std::move(id));
}

asio::awaitable<Result<std::int64_t>> root_count_items_task(std::shared_ptr<root::CoreRoot> root) {
  db::Pool pool = co_await root::db_pool(*root);
  auto count = [](SQLite::Database& db) -> Result<std::int64_t> {
    SQLite::Statement statement(db, "SELECT COUNT(*) FROM clipboard_items");
    // COUNT(*) without grouping yields one row even for an empty table, so the result of the step
    // needs no check.
    statement.executeStep();
    return statement.getColumn(0).getInt64();
  };
  co_return co_await pool.run(std::move(count));
}

asio::awaitable<Result<db::InsertOrBumpOutcome>> root_persist_capture_task(
    std::shared_ptr<root::CoreRoot> root, clipboard::CaptureRecord record,
    std::optional<db::ClipboardAppRow> app) {
  co_return co_await root::persist_captured_item(std::move(root), std::move(record),
                                                 std::move(app));
}

asio::awaitable<Result<bool>> root_capture_snapshot_task(std::shared_ptr<root::CoreRoot> root,
                                                         clipboard::ClipboardSnapshot snapshot) {
  const settings::Settings settings = root::settings_snapshot(*root);
  // Declared outside the block so that the record outlives the lease: the shared lock is given
  // back at the closing brace, before persisting begins.
  std::optional<clipboard::CaptureRecord> record;
  {
    // Ingest writes the image files under the store's shared lock, as a
    // capture does.
    auto lease = co_await root->store_lock.lock_shared();
    SV_CO_TRY(record, clipboard::ingest_snapshot(
                          root->clipboard_images_dir.get(), snapshot, settings.clipboard.capture,
                          settings.clipboard.sensitive.collect_secrets,
                          settings.clipboard.content.copy_plain,
                          *settings::compiled_custom_rules(settings.clipboard)));
  }
  if (!record) co_return false;
  // No application row is passed, so the item is stored without a source. The outcome is dropped:
  // true says that persisting succeeded, not whether a new row came of it.
  SV_CO_TRY(co_await root_persist_capture_task(root, std::move(*record), std::nullopt));
  co_return true;
}

asio::awaitable<Result<std::optional<clipboard::FragmentList>>> root_item_fragments_task(
    std::shared_ptr<root::CoreRoot> root, std::string id) {
  using Answer = std::optional<clipboard::FragmentList>;
  // Checked first, so that without the extension the task answers none before it asks for the
  // pool.
  if (!extensions::ocr_extension_installed(root->extensions)) co_return Answer();
  db::Pool pool = co_await root::db_pool(*root);
  // The id is copied here because the text lookup below still needs it; that one is the last use
  // and may move it.
  SV_CO_TRY(auto item, co_await db::db_find_clipboard_item_by_id(pool, id));
  if (!item || item->kind != db::ClipboardKind::Image) co_return Answer();
  SV_CO_TRY(auto text, co_await ocr::image_text_for_item(pool, std::move(id)));
  // An empty text is answered like a missing one, so a caller that gets a list knows it came from
  // a non-empty text.
  if (!text || text->empty()) co_return Answer();
  co_return clipboard::segment_text(*text);
}

}  // namespace sv::core::ops
