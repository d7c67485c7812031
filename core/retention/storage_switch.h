#pragma once

// Switching the live store to another data directory: the pool is closed,
// the moved entries are copied, the manifest is pointed at the target and the
// database is opened there. When any of that fails, the manifest is pointed
// back, the partial target is cleaned and the database is opened again in
// the current directory, so the store keeps working where it was.
//
// The caller holds the text-recognition pause, the store lock exclusively and
// the storage-operations lock; the database state is locked here while the
// pool is swapped.

#include <cstdint>
#include <filesystem>

#include <asio/awaitable.hpp>

#include "core/db/state.h"
#include "core/error.h"
#include "core/paths/app_paths.h"
#include "core/runtime/runtime.h"

namespace sv::core::retention {

struct StorageSwitch {
  runtime::RuntimeHandle runtime;
  paths::AppPaths paths;
  db::DbState* db_state = nullptr;
  std::uint32_t max_db_connections = 3;
};

// Copies to `target` and switches to it; answers the failure after a
// rollback. A failure to point the manifest back leaves the closed pool in
// place (no usable database until the next start).
[[nodiscard]] asio::awaitable<Result<void>> switch_data_directory(StorageSwitch store,
                                                                  std::filesystem::path current,
                                                                  std::filesystem::path target,
                                                                  bool target_existed);

}  // namespace sv::core::retention
