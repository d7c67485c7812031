#pragma once

// The history clean-up the user starts: clean up now, and the preview of
// proposed history settings. Both hold `store_lock` exclusively; clean up
// now also pauses text recognition first (the worker that runs on its own
// lives with the root, core/root/cleanup_worker.h).

#include <asio/awaitable.hpp>
#include <memory>

#include "core/error.h"
#include "core/retention/cleanup.h"
#include "core/settings/history.h"

namespace sv::core::root {
class CoreRoot;
}

namespace sv::core::ops {

// Clean up now: one full run (maximum count and storage limit included) that
// also runs while automatic clean-up is paused; publishes the status.
[[nodiscard]] asio::awaitable<Result<retention::CleanupReport>> run_history_cleanup(
    std::shared_ptr<root::CoreRoot> root);

// What a run with the proposed history settings would remove now; changes
// nothing and publishes nothing.
[[nodiscard]] asio::awaitable<Result<retention::CleanupPreview>> root_cleanup_preview_task(
    std::shared_ptr<root::CoreRoot> root, settings::History proposed);

}  // namespace sv::core::ops
