#pragma once

// Persisting a captured item: its source application is recorded, the
// auto-group rules give it a group, it is inserted or refreshes the item
// with the same content (taking the next sync counter value), it is handed
// to LAN sync and to the WeType companion, and the copy sound plays.

#include <asio/awaitable.hpp>
#include <memory>
#include <optional>

#include "core/clipboard/ingest.h"
#include "core/db/item_writes.h"
#include "core/db/models.h"
#include "core/error.h"
#include "core/runtime/async_rw_lock.h"

namespace sv::core::root {
class CoreRoot;
}

namespace sv::core::clipboard {

// A source application that cannot be recorded is logged ("clipboard source
// app upsert failed (<id>): ...") and the item is stored without one. A
// failure to store the item is the failure of the whole step; nothing after
// it runs then.
[[nodiscard]] asio::awaitable<Result<db::InsertOrBumpOutcome>> persist_captured_item(
    std::shared_ptr<root::CoreRoot> root, CaptureRecord record,
    std::optional<db::ClipboardAppRow> app);

// The watcher's task: persists the capture, logs a failure ("clipboard
// watcher: persist failed: ...") and releases the watcher's shared hold of
// the store lock when it ends.
[[nodiscard]] asio::awaitable<Result<void>> persist_capture_task(
    std::shared_ptr<root::CoreRoot> root, CaptureRecord record,
    std::optional<db::ClipboardAppRow> app, runtime::AsyncRwLock::SharedGuard store_guard);

}  // namespace sv::core::clipboard
