#pragma once

// Shutting the core down: capture stops first, and the changes it has
// already begun to read are stored (within a limit); then, on the runtime,
// the WeType companion, text recognition and LAN sync stop; the clean-up
// worker is ended, the WAL is checkpointed into the database file and the
// pool closed.

#include <asio/awaitable.hpp>
#include <memory>

#include "core/error.h"
#include "core/root/core_root.h"

namespace sv::core::root {

// The part that runs on the runtime. A failed checkpoint is logged as
// "wal checkpoint before shutdown failed: " and the pool is closed anyway.
[[nodiscard]] asio::awaitable<Result<void>> shutdown_core_storage(std::shared_ptr<CoreRoot> root);

// Signals the clipboard watcher to stop (when it runs), then runs
// shutdown_core_storage on the runtime. Callers treat an error as a warning.
[[nodiscard]] asio::awaitable<Result<void>> root_shutdown(std::shared_ptr<CoreRoot> root);

}  // namespace sv::core::root
