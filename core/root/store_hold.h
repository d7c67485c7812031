#pragma once

// The holds of an operation that removes stored items or swaps the store as
// a whole (deletes, clears, clean-up runs, the data-directory move): first
// the text-recognition pause, then `store_lock` exclusively. They go in the
// reverse order when the hold is dropped.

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

}  // namespace sv::core::root
