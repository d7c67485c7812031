#pragma once

// Storing a captured or received item in the running core.

#include <asio/awaitable.hpp>
#include <memory>

#include "core/db/item_writes.h"
#include "core/db/models.h"
#include "core/error.h"

namespace sv::core::root {

class CoreRoot;

// Stores an item through the insert-or-bump of the item store, serialised by
// `storage_ops_lock` with the other writers of stored content. After a
// success: a new row is noted for the history clean-up and, for an image
// while text recognition is available, starts recognition; then
// ClipboardUpserted is sent.
[[nodiscard]] asio::awaitable<Result<db::InsertOrBumpOutcome>> insert_or_bump_item(
    std::shared_ptr<CoreRoot> root, db::ClipboardItem item, db::SyncSequence sync);

}  // namespace sv::core::root
