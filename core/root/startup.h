#pragma once

// Starting the core: the start-up task builds the core root on the core
// runtime.
//
// In order: the settings store on the data directory's "config" folder
// (first-run defaults for the locale written at once), the item database,
// the image and icon folders under "resources", the window-state store of
// "state", the installed extensions; then the root is assembled and the
// background work that needs it is started. Only the settings store, the
// database and the data-directory folders can stop the start; every later
// problem is logged and the core runs in a reduced state.
//
// After a successful start the core host installs its host services and
// clipboard provider, then starts capture.

#include <asio/awaitable.hpp>
#include <memory>

#include "core/error.h"
#include "core/paths/app_paths.h"
#include "core/root/core_root.h"
#include "core/root/events.h"
#include "core/runtime/runtime.h"

namespace sv::core::root {

// The start-up task's body.
[[nodiscard]] asio::awaitable<Result<std::shared_ptr<CoreRoot>>> core_startup_task(
    runtime::RuntimeHandle runtime, paths::AppPaths paths, CoreOptions options,
    std::shared_ptr<CoreEventSink> events);

// Runs the start-up task on the runtime and awaits the new root. A thread
// outside the runtime waits with runtime.spawn(root_start(...)).wait().
[[nodiscard]] asio::awaitable<Result<std::shared_ptr<CoreRoot>>> root_start(
    runtime::RuntimeHandle runtime, paths::AppPaths paths, CoreOptions options,
    std::shared_ptr<CoreEventSink> events);

}  // namespace sv::core::root
