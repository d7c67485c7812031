#pragma once

// The item operations of the list: the list page, one item, the number of
// items, persisting a capture on request and the word fragments of an
// image's recognised text.

#include <asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/clipboard/fragment.h"
#include "core/clipboard/ingest.h"
#include "core/db/image_text_flags.h"
#include "core/db/item_queries.h"
#include "core/db/item_writes.h"
#include "core/db/models.h"
#include "core/error.h"
#include "core/presenter/list_row.h"

namespace sv::core::root {
class CoreRoot;
}

namespace sv::core::ops {

// One row of the list page: the card of the item and, for images while
// text recognition is available, what it shows of the recognised text.
struct ListPageRow {
  presenter::ListRow item;
  db::ImageTextFlags image_text;
};

struct ListPage {
  std::vector<ListPageRow> rows;
  std::int64_t total = 0;  // items that pass the filters
  bool has_more = false;   // rows follow after this page
};

// One page of the list, presented as cards. The recognised text of images
// is searched exactly when text recognition is available, whatever the query
// asks; an image with recognised text then offers to copy it.
[[nodiscard]] asio::awaitable<Result<ListPage>> root_list_items_task(
    std::shared_ptr<root::CoreRoot> root, db::ItemQuery query);

// The rows of a page without the count, which can take much longer than the
// page on a long history: whether rows follow is read as one row past the
// page. Searches as root_list_items_task does.
struct ListRows {
  std::vector<ListPageRow> rows;
  bool has_more = false;
};
[[nodiscard]] asio::awaitable<Result<ListRows>> root_list_rows_task(
    std::shared_ptr<root::CoreRoot> root, db::ItemQuery query);

// The count of root_list_items_task on its own. `abandoned` is asked while
// the count runs (on a store thread); once it answers true the count stops
// with db::kCountAbandoned. A count of the same filters over an unchanged
// history is answered from the last one (db::db_count_items_remembered).
[[nodiscard]] asio::awaitable<Result<std::int64_t>> root_count_list_items_task(
    std::shared_ptr<root::CoreRoot> root, db::ItemQuery query, std::function<bool()> abandoned);

[[nodiscard]] asio::awaitable<Result<std::optional<db::ClipboardItem>>> root_get_item_task(
    std::shared_ptr<root::CoreRoot> root, std::string id);

// The row of one item as a list page shows it (text items without their
// content, with their source application's name and icon), presented with
// the settings as they are now; none when no item has the id.
[[nodiscard]] asio::awaitable<Result<std::optional<ListPageRow>>> root_get_list_item_task(
    std::shared_ptr<root::CoreRoot> root, std::string id);

// "SELECT COUNT(*) FROM clipboard_items".
[[nodiscard]] asio::awaitable<Result<std::int64_t>> root_count_items_task(
    std::shared_ptr<root::CoreRoot> root);

// Persists a capture the way the watcher does (root::persist_captured_item)
// and answers the outcome. For the history seeding task and the text
// recognition memory self-test, which store prepared captures.
[[nodiscard]] asio::awaitable<Result<db::InsertOrBumpOutcome>> root_persist_capture_task(
    std::shared_ptr<root::CoreRoot> root, clipboard::CaptureRecord record,
    std::optional<db::ClipboardAppRow> app);

// Captures one snapshot through the same ingest and persist as a copy;
// false when ingest left it out (a switch, a limit or a rule). For the
// self-tests that store prepared clipboard contents.
[[nodiscard]] asio::awaitable<Result<bool>> root_capture_snapshot_task(
    std::shared_ptr<root::CoreRoot> root, clipboard::ClipboardSnapshot snapshot);

// The recognised text of an image item split into word fragments; none when
// text recognition is not available, the item is gone or no image, or it has
// no recognised text.
[[nodiscard]] asio::awaitable<Result<std::optional<clipboard::FragmentList>>>
root_item_fragments_task(std::shared_ptr<root::CoreRoot> root, std::string id);

}  // namespace sv::core::ops
