#pragma once

// The core's hooks into its background services: the WeType companion and
// LAN sync (core/sync/service.h). The companion lives in core/wetype.
// Text recognition lives in core/ocr.

#include <asio/awaitable.hpp>
#include <cstdint>
#include <optional>

#include "core/db/models.h"

namespace sv::core::root {

class CoreRoot;

// The WeType companion.

// Starts the companion when its extension is ready.
asio::awaitable<void> wetype_ensure_started(CoreRoot& root);
// Offers a persisted item to the paired phone; acts only when the item got a
// sync sequence number.
void wetype_capture_hook(CoreRoot& root, const db::ClipboardItem& item, bool sequence_assigned);
// Stops the companion service for good (core shutdown) and waits for it.
asio::awaitable<void> wetype_service_stop(CoreRoot& root);
// Whether the companion runs and is paired with a phone.
[[nodiscard]] bool wetype_paired_and_running(const CoreRoot& root);

// LAN sync.

// Brings LAN sync in line with the current settings (start, stop or
// rename) in a task of its own; nothing happens before the core started LAN
// sync or after the shutdown.
void restart_lan_sync(CoreRoot& root);
// Hands a persisted item to the running sync service's capture queue.
void enqueue_capture_for_sync(CoreRoot& root, const db::ClipboardItem& item,
                              std::optional<std::int64_t> sync_seq);
// Forgets LAN sync's start settings and stops the running service, waiting
// for it.
asio::awaitable<void> lan_sync_stop(CoreRoot& root);

}  // namespace sv::core::root
