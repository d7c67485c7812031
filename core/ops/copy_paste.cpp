/*
 * Moves content between the store and the system clipboard in both directions. Operations that
 * write stored items keep one order: load, write, then record the use, so a failed load or write
 * leaves no use recorded. Whether an item goes out as plain text depends on the operation, the
 * item's kind and the content settings. Quick and plain paste move the caller's guard into their
 * outcome; on their other exits it ends with the coroutine.
 */
#include "core/ops/copy_paste.h"

#include <algorithm>

#include "core/clipboard/ingest.h"
#include "core/clipboard/read_snapshot.h"
#include "core/clipboard/write.h"
#include "core/db/item_search.h"
#include "core/fs/path_text.h"
#include "core/root/apps_registry.h"
#include "core/root/capture.h"
#include "core/root/core_root.h"
#include "core/root/host_services.h"
#include "core/root/store_hold.h"

namespace sv::core::ops {
namespace {

using db::ClipboardKind;

// When a written item counts as plain, by operation.
bool copy_is_plain(const db::ClipboardItem& item, const settings::Content& content, bool plain) {
  // copyPlain concerns texts alone: copied files stay a file list unless the caller asks for
  // plain.
  return plain || (item.kind == ClipboardKind::Text && content.copy_plain);
}
bool quick_paste_is_plain(const db::ClipboardItem& item, const settings::Content& content) {
  // Each setting covers its own kind, so an image is never plain by settings. With
  // pasteFilesAsPath on, the files /tmp/a and /tmp/b go out as two lines of text.
  return (item.kind == ClipboardKind::Text && content.paste_plain) ||
         (item.kind == ClipboardKind::Files && content.paste_files_as_path);
}
bool paste_is_plain(const db::ClipboardItem& item, const settings::Content& content, bool plain) {
  // The flag can only add plainness: passing false does not switch off pastePlain.
  return plain || quick_paste_is_plain(item, content);
}

// Loads the item, writes it with the plain flag `plain_for` gives and records
// the use.
template <class PlainFor>
asio::awaitable<Result<settings::Content>> write_stored_item(std::shared_ptr<root::CoreRoot> root,
                                                             std::string id, PlainFor plain_for) {
  db::Pool pool = co_await root::db_pool(*root);
  SV_CO_TRY(auto item, co_await ops_load_item(pool, std::move(id)));
  // One snapshot both decides the plain flag and is returned, so a copy answers from the same
  // settings it was written with.
  const settings::Content content = root::settings_snapshot(*root).clipboard.content;
  SV_CO_TRY(ops_write_item_to_clipboard(*root, item, plain_for(item, content)));
  // Must follow the write. An error here is still returned, although the clipboard already holds
  // the item.
  SV_CO_TRY(co_await ops_touch_item(root, pool, item.id, item.kind));
  co_return content;
}

// A record read now, with the row of its source application.
struct CapturedWithApp {
  clipboard::CaptureRecord record;
  // Empty when no foreground application was reported; the record then gets no source id from this
  // read.
  std::optional<db::ClipboardAppRow> app;
};

}  // namespace

asio::awaitable<Result<bool>> ops_copy_item_task(std::shared_ptr<root::CoreRoot> root,
                                                 std::string id, bool plain) {
  auto plain_for = [plain](const db::ClipboardItem& item, const settings::Content& content) {
    return copy_is_plain(item, content, plain);
  };
  SV_CO_TRY(auto content, co_await write_stored_item(std::move(root), std::move(id), plain_for));
  co_return content.copy_then_hide_window;
}

asio::awaitable<Result<void>> ops_paste_item_task(std::shared_ptr<root::CoreRoot> root,
                                                  std::string id, bool plain) {
  auto plain_for = [plain](const db::ClipboardItem& item, const settings::Content& content) {
    return paste_is_plain(item, content, plain);
  };
  // The returned settings are dropped, since a paste does not answer whether the window should
  // hide.
  SV_CO_TRY(co_await write_stored_item(std::move(root), std::move(id), plain_for));
  co_return Result<void>{};
}

asio::awaitable<Result<std::optional<bool>>> ops_copy_merged_items_task(
    std::shared_ptr<root::CoreRoot> root, std::vector<std::string> ids, db::ItemQuery query,
    bool plain) {
  db::Pool pool = co_await root::db_pool(*root);
  SV_CO_TRY(auto merged, co_await ops_merge_items(root, pool, std::move(ids), std::move(query)));
  const MergePayload& payload = merged.payload;
  Result<void> written;
  switch (payload.kind) {
    // Leaves before anything is written or any use is recorded.
    case MergePayload::Kind::None:
      co_return std::optional<bool>();
    case MergePayload::Kind::Text:
      written = write_text_to_clipboard_guarded(*root, payload.text);
      break;
    case MergePayload::Kind::Files: {
      // Plain joins paths only when every merged item is a file list; a single image among them
      // keeps the result a file list.
      const bool all_file_lists = std::all_of(
          merged.items.begin(), merged.items.end(),
          [](const db::ClipboardItem& item) { return item.kind == ClipboardKind::Files; });
      written = plain && all_file_lists
                    ? write_text_to_clipboard_guarded(*root, join_lines(payload.files))
                    : write_files_to_clipboard_guarded(*root, payload.files);
      break;
    }
  }
  // The result of the switch is checked once here, so a failed write records no use.
  SV_CO_TRY(written);
  for (const db::ClipboardItem& item : merged.items) {
    // Items are recorded one after another: an error ends the loop with the earlier ones already
    // counted.
    SV_CO_TRY(co_await ops_touch_item(root, pool, item.id, item.kind));
  }
  co_return root::settings_snapshot(*root).clipboard.content.copy_then_hide_window;
}

asio::awaitable<Result<std::optional<PasteOutcome>>> ops_quick_paste_task(
    std::shared_ptr<root::CoreRoot> root, std::uint32_t slot, QuickPasteGuard guard) {
  using Answer = std::optional<PasteOutcome>;
  // The same snapshot picks the row and decides the plain flag, so a settings change midway cannot
  // mix the two.
  const settings::Content content = root::settings_snapshot(*root).clipboard.content;
  db::ItemQuery query;
  query.category = db::ItemCategory::All;
  // Left unset, the filter lets favorites and other items through alike.
  if (content.hide_favorites_in_all) query.favorite = false;
  query.sort = content.sort;
  query.limit = 1;
  // With a page of one row the slot is simply the offset: slot 2 skips two rows and takes the
  // third.
  query.offset = slot;
  db::Pool pool = co_await root::db_pool(*root);
  SV_CO_TRY(auto page,
            co_await db::db_query_items_page(pool, query, db::prepare_item_search(std::nullopt)));
  // A slot past the end of the list gives an empty page, not an error.
  if (page.empty()) co_return Answer();

  // List rows of texts carry no content: the whole item is read again.
  SV_CO_TRY(auto item, co_await db::db_find_clipboard_item_by_id(pool, page.front().id));
  // The row can be gone by now, as the page and the item are read by two separate queries.
  if (!item) co_return Answer();
  SV_CO_TRY(ops_write_item_to_clipboard(*root, *item, quick_paste_is_plain(*item, content)));
  SV_CO_TRY(co_await ops_touch_item(root, pool, item->id, item->kind));
  co_return PasteOutcome{item->id, item->kind, std::move(guard)};
}

asio::awaitable<Result<std::optional<PasteOutcome>>> ops_plain_paste_task(
    std::shared_ptr<root::CoreRoot> root, QuickPasteGuard guard) {
  using Answer = std::optional<PasteOutcome>;
  SV_CO_TRY(auto backend, root::open_clipboard_backend(*root));
  std::string text;
  ClipboardKind kind = ClipboardKind::Text;
  // Files are tried first, so a clipboard that holds both files and text yields the paths.
  if (backend->has(clipboard::ClipboardFormat::of(clipboard::ClipboardFormat::Kind::Files))) {
    SV_CO_TRY(auto files, backend->read_files());
    // Empty paths would become blank lines. If none remain, kind stays Text and the text below
    // still gets its chance.
    std::erase_if(files, [](const std::string& path) { return path.empty(); });
    if (!files.empty()) {
      text = join_lines(files);
      kind = ClipboardKind::Files;
    }
  }
  if (kind == ClipboardKind::Text &&
      backend->has(clipboard::ClipboardFormat::of(clipboard::ClipboardFormat::Kind::Text))) {
    SV_CO_TRY(auto read, backend->read_text());
    // Leading blanks are kept, and a text of nothing but blanks becomes empty and ends as nothing
    // to paste.
    text = std::string(clipboard::without_trailing_whitespace(read));
  }
  // Returns before the write, so the clipboard keeps what it held.
  if (text.empty()) co_return Answer();
  SV_CO_TRY(write_text_to_clipboard_guarded(*root, text));
  // No stored item stands behind this write, hence the fixed id and no recorded use. kind tells
  // what was found: it is Files for joined paths even though text was written.
  co_return PasteOutcome{"clipboard", kind, std::move(guard)};
}

asio::awaitable<Result<void>> ops_copy_image_file_task(std::shared_ptr<root::CoreRoot> root,
                                                       std::string id) {
  db::Pool pool = co_await root::db_pool(*root);
  SV_CO_TRY(auto item, co_await ops_load_item(pool, std::move(id)));
  // An item that is not an image fails here, before the clipboard is touched.
  SV_CO_TRY(auto path, image_item_file_path(*root, item));
  SV_CO_TRY(write_files_to_clipboard_guarded(*root, {core::fs::path_utf8(path)}));
  co_return co_await ops_touch_item(root, pool, item.id, item.kind);
}

asio::awaitable<Result<MergePayload>> ops_drag_out_payload_task(
    std::shared_ptr<root::CoreRoot> root, std::vector<std::string> ids, db::ItemQuery query) {
  db::Pool pool = co_await root::db_pool(*root);
  SV_CO_TRY(auto merged, co_await ops_merge_items(root, pool, std::move(ids), std::move(query)));
  // The payload is all that leaves; the merged items are dropped without recording a use.
  co_return std::move(merged.payload);
}

asio::awaitable<Result<std::optional<ReadNowOutcome>>> ops_read_clipboard_now_task(
    std::shared_ptr<root::CoreRoot> root) {
  using Answer = std::optional<ReadNowOutcome>;
  // Held until the coroutine ends, across read, ingest and persist, so work that needs the store
  // exclusively cannot come between an image being ingested and its row being stored.
  auto store_guard = co_await root::hold_store_shared(*root);
  auto services = root::core_host_services(*root);
  auto ask_foreground = [services]() -> Result<std::optional<root::AppInfo>> {
    return services->foreground_app();
  };
  // Asked before the clipboard is read, and on the blocking pool so that a slow host call does not
  // hold up the coroutine's executor.
  SV_CO_TRY(auto foreground, co_await root->runtime.spawn_blocking(std::move(ask_foreground)));

  const settings::Settings settings = root::settings_snapshot(*root);
  SV_CO_TRY(auto backend, root::open_clipboard_backend(*root));
  // The source application is resolved like a watcher capture's, through
  // the registry, here on the blocking pool since a new one's icon is
  // extracted; only a read that yields a record records its application.
  auto capture = [root, services, foreground = std::move(foreground), backend = std::move(backend),
                  settings]() -> Result<std::optional<CapturedWithApp>> {
    SV_TRY(auto snapshot, clipboard::read_clipboard_snapshot(*backend, settings.clipboard.capture));
    if (!snapshot) return std::optional<CapturedWithApp>();
    SV_TRY(auto record,
           clipboard::ingest_snapshot(
               root->clipboard_images_dir.get(), *snapshot, settings.clipboard.capture,
               settings.clipboard.sensitive.collect_secrets, settings.clipboard.content.copy_plain,
               *settings::compiled_custom_rules(settings.clipboard)));
    if (!record) return std::optional<CapturedWithApp>();
    CapturedWithApp captured{std::move(*record), std::nullopt};
    if (foreground) {
      captured.app = root::resolve_capture_source_app(root->app_icons_dir.get(),
                                                      root->apps_registry, *services, *foreground);
      // Takes the id from the resolved row, so the record refers to the very application row that
      // is persisted with it.
      captured.record.source_app_id = captured.app->id;
    }
    return captured;
  };
  SV_CO_TRY(auto captured, co_await root->runtime.spawn_blocking(std::move(capture)));
  if (!captured) co_return Answer();

  SV_CO_TRY(auto stored, co_await root::persist_captured_item(root, std::move(captured->record),
                                                              std::move(captured->app)));
  db::Pool pool = co_await root::db_pool(*root);
  // Read back after persisting, so a repeated copy is answered with the existing item and its
  // raised use count.
  SV_CO_TRY(auto item, co_await db::db_find_clipboard_item_by_id(pool, stored.id));
  if (!item) co_return Answer();
  co_return ReadNowOutcome{std::move(*item), stored.deduplicated};
}

}  // namespace sv::core::ops
