#pragma once

// The holds of `store_lock` for operations that a person waits on.
//
// An operation that removes stored items (deletes, clears, clean-up runs,
// compaction) holds first the text-recognition pause, then `store_lock`
// exclusively; they go in the reverse order when the hold is dropped. An
// item edit, a capture and a read-now hold `store_lock` shared. While such a
// request waits, a list query index build gives way to it
// (query_index_build.h): the edit does not wait seconds for the index.

#include <asio/awaitable.hpp>

#include "core/root/core_root.h"
#include "core/ocr/service.h"
#include "core/runtime/async_rw_lock.h"

namespace sv::core::root {

struct ExclusiveStoreHold {
  ocr::OcrPause ocr_pause;
  runtime::AsyncRwLock::ExclusiveGuard store;  // declared last, so released first
};

// Waits until recognition is idle and every capture, sync apply and backup
// export in flight has finished; new ones wait until the hold is dropped.
[[nodiscard]] asio::awaitable<ExclusiveStoreHold> hold_store_exclusively(CoreRoot& root);

// Waits until no operation holds `store_lock` exclusively.
[[nodiscard]] asio::awaitable<runtime::AsyncRwLock::SharedGuard> hold_store_shared(CoreRoot& root);

}  // namespace sv::core::root
