#pragma once

// Clipboard capture through the core root: the watcher's steps for each
// change (ingest under a shared hold of `store_lock`, the write-back guard,
// the WeType companion's own writes, the source application, a persist task
// that the watcher does not wait for), persisting a captured item, and the
// start of the watcher thread.

#include <asio/awaitable.hpp>
#include <memory>
#include <optional>

#include "core/clipboard/ingest.h"
#include "core/clipboard/watcher.h"
#include "core/db/item_writes.h"
#include "core/db/models.h"
#include "core/error.h"
#include "core/root/core_root.h"
#include "core/runtime/async_rw_lock.h"

namespace sv::core::root {

// Persists a captured item: its source application is recorded, the
// auto-group rules give it a group, it is inserted or refreshes the item
// with the same content (taking the next sync counter value), it is handed
// to LAN sync and to the WeType companion, and the copy sound plays. A
// source application that cannot be recorded is logged and the item is
// stored without one (clipboard::record_capture_source_app). A failure to
// store the item is the failure of the whole step; nothing after it runs
// then.
[[nodiscard]] asio::awaitable<Result<db::InsertOrBumpOutcome>> persist_captured_item(
    std::shared_ptr<CoreRoot> root, clipboard::CaptureRecord record,
    std::optional<db::ClipboardAppRow> app);

// The watcher's task: finds the row of the source application `app` (its
// icon looked up on the blocking pool the first time the application is
// seen: that reads desktop entries and icon files, which must never hold up
// the watcher's thread), persists the capture, logs a failure ("clipboard
// watcher: persist failed: ...") and releases the watcher's shared hold of
// the store lock and the hold of the change (which the core's shutdown waits
// for) when it ends.
[[nodiscard]] asio::awaitable<Result<void>> persist_capture_task(
    std::shared_ptr<CoreRoot> root, clipboard::CaptureRecord record, std::optional<AppInfo> app,
    runtime::AsyncRwLock::SharedGuard store_guard, clipboard::ChangeHold change);

// The watcher's steps on a root the watcher does not keep alive: once the
// root is gone, changes are ignored.
[[nodiscard]] std::shared_ptr<clipboard::CaptureSteps> root_capture_steps(
    std::weak_ptr<CoreRoot> root);

// Starts the thread "clipboard-watcher" on the devices and puts its stop
// handle into `watcher_stop_slot`, where root_shutdown finds it. The caller
// keeps the watcher: dropping it stops the thread and waits for it, which it
// does after the core has shut down.
[[nodiscard]] Result<std::unique_ptr<clipboard::ClipboardWatcher>> start_capture(
    const std::shared_ptr<CoreRoot>& root, clipboard::WatcherDevicesFactory devices,
    clipboard::WatcherTimings timings = {});

}  // namespace sv::core::root
