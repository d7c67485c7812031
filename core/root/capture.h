#pragma once

// Clipboard capture through the core root: the watcher's steps for each
// change (ingest under a shared hold of `store_lock`, the write-back guard,
// the WeType companion's own writes, the source application, a persist task
// that the watcher does not wait for), and the start of the watcher thread.

#include <memory>

#include "core/clipboard/watcher.h"
#include "core/error.h"
#include "core/root/core_root.h"

namespace sv::core::root {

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
