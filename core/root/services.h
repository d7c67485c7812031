#pragma once

// The core's hooks into its background services: text recognition, the
// WeType companion and LAN sync. None of these services runs in this build
// yet, so every hook returns at once and does nothing; the reads of stored
// recognised text work on the database.

#include <asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>

#include "core/db/models.h"
#include "core/db/pool.h"
#include "core/error.h"

namespace sv::core::root {

class CoreRoot;

// Text recognition.

// Starts a recognition session when the extension is installed and none runs.
void ocr_session_start(CoreRoot& root);
// The settings were reset: recognition drops its current work and the
// application is told (OcrChanged).
void ocr_settings_reset(CoreRoot& root);
// Stops the recognition service and waits for its worker.
asio::awaitable<void> ocr_service_stop(CoreRoot& root);
// Keeps text recognition paused while it lives, so that no recognition reads
// an image file that a delete, a clean-up or a move is about to take away.
struct OcrPause {};
// Raises the recognition pause and waits until no recognition runs.
[[nodiscard]] asio::awaitable<OcrPause> ocr_kick(CoreRoot& root);
// The finished recognised text of an image item, if there is one.
[[nodiscard]] asio::awaitable<Result<std::optional<std::string>>> image_text_for_item(
    db::Pool pool, std::string item_id);

// The WeType companion.

// Starts the companion when its extension is ready.
asio::awaitable<void> wetype_ensure_started(CoreRoot& root);
// Offers a persisted item to the paired phone; acts only when the item got a
// sync sequence number.
void wetype_capture_hook(CoreRoot& root, const db::ClipboardItem& item, bool sequence_assigned);
// Stops the companion service and waits for it.
asio::awaitable<void> wetype_service_stop(CoreRoot& root);
// Whether the companion runs and is paired with a phone.
[[nodiscard]] bool wetype_paired_and_running(const CoreRoot& root);

// LAN sync.

// Restarts the running sync service with the current settings; nothing
// happens when it does not run.
void restart_lan_sync(CoreRoot& root);
// Hands a persisted item to the running sync service's capture queue.
void enqueue_capture_for_sync(CoreRoot& root, const db::ClipboardItem& item,
                              std::optional<std::int64_t> sync_seq);
// Stops the running sync service and waits for it.
asio::awaitable<void> lan_sync_stop(CoreRoot& root);

}  // namespace sv::core::root
