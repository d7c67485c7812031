#pragma once

// Deleting and clearing items in the running core: one item, a selection,
// the whole history, or the plain-listed items of one category or source
// application; and the item references the panel turns a whole-list
// selection into.
//
// Every delete holds the text-recognition pause and `store_lock`
// exclusively, then works on one pool connection. The image files of the
// deleted rows go afterwards when no remaining item refers to them; a file
// that cannot be removed is only logged (the unreferenced-file sweep can
// collect it later).

#include <asio/awaitable.hpp>
#include <memory>
#include <string>
#include <vector>

#include "core/db/item_queries.h"
#include "core/db/item_writes.h"
#include "core/db/models.h"
#include "core/error.h"
#include "core/retention/deletion.h"

namespace sv::core::root {
class CoreRoot;
}

namespace sv::core::ops {

// Deletes the item whatever its flags; an unknown id deletes nothing and
// succeeds. Sends no event.
[[nodiscard]] asio::awaitable<Result<void>> ops_delete_item_task(
    std::shared_ptr<root::CoreRoot> root, std::string id);

// Deletes the selected items; favourites (pinned items) among them stay
// unless their flag is set. Sends no event.
[[nodiscard]] asio::awaitable<Result<db::DeleteSummary>> ops_delete_items_task(
    std::shared_ptr<root::CoreRoot> root, std::vector<std::string> ids, bool delete_favorites,
    bool delete_pinned);

// Clears the history; favourites (pinned items) stay unless their flag is
// set. Sends ClipboardCleaned with the number deleted.
[[nodiscard]] asio::awaitable<Result<db::DeleteSummary>> ops_clear_items_task(
    std::shared_ptr<root::CoreRoot> root, bool delete_favorites, bool delete_pinned);

// Clears one scope of the storage overview; favourites and pinned items
// always stay. Logs "scoped cleanup removed <n> item(s)" and sends
// ClipboardCleaned when rows went.
[[nodiscard]] asio::awaitable<Result<db::DeleteSummary>> db_clear_items_in_scope_task(
    std::shared_ptr<root::CoreRoot> root, retention::ClearScope scope);

// The references of every item the panel's query lists, in list order; the
// recognised text of images is searched exactly when recognition is
// available.
[[nodiscard]] asio::awaitable<Result<std::vector<db::ClipboardItemRef>>> ops_list_item_refs_task(
    std::shared_ptr<root::CoreRoot> root, db::ItemQuery query);

}  // namespace sv::core::ops
