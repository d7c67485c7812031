#pragma once

// Items that arrive from elsewhere, from a LAN peer or from the phone through
// the WeType companion: the marker that keeps a received item from
// travelling back, and the steps that check a received item, store it with
// the sending device as its origin and write it to the clipboard without
// capturing it again.

#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/clipboard/backend.h"
#include "core/db/models.h"
#include "core/error.h"
#include "core/runtime/runtime.h"
#include "core/sync/received_payload.h"
#include "core/sync/wire.h"

namespace sv::core::root {
class CoreRoot;
}  // namespace sv::core::root

namespace sv::core::sync {

struct LanSyncState;

// The last item exchanged with a peer and when.
struct RecentItem {
  std::string content_hash;
  std::chrono::steady_clock::time_point at;
};

// How long an exchanged item counts as recent (the limit itself included).
inline constexpr auto kRecentItemWindow = std::chrono::seconds(60);

// The received-item marker of a run, behind its own lock.
struct ReceivedMarker {
  std::mutex mutex;
  std::optional<RecentItem> last;
};

// Whether `remembered` holds `content_hash` from at most 60 seconds before
// `now`.
[[nodiscard]] bool recent_text_match(
    const RecentItem& remembered, std::string_view content_hash,
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

// Whether a captured item may be sent: false while the marker holds its
// hash from at most 60 seconds ago (the marker then stays); otherwise the
// marker becomes {hash, now} and the answer is true. The caller holds the
// marker's lock.
[[nodiscard]] bool check_recently_received(
    std::optional<RecentItem>& marker, std::string_view content_hash,
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

// Whether a received item is new (not the marker's hash of at most 60
// seconds ago); the marker becomes {hash, now} in every case. The caller
// holds the marker's lock.
[[nodiscard]] bool note_received_item(
    std::optional<RecentItem>& marker, std::string_view content_hash,
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

// The image step of a received item: an image over `limit` bytes is
// dropped (INFO), otherwise it is decoded on the blocking pool and one that
// does not decode is skipped (WARN). None when skipped.
[[nodiscard]] asio::awaitable<Result<std::optional<clipboard::ImageSnapshot>>>
received_image_payload(runtime::RuntimeHandle runtime, std::string bytes, std::uint64_t limit,
                       bool accept_jpeg);

// Where a received item comes from and what becomes of it once stored.
struct ReceivedItemSteps {
  std::string origin_device_id;
  db::Platform platform = db::Platform::Linux;
  // A live item is bumped when its content is stored already, noted in the
  // marker and may reach the clipboard. A catch-up answer (not live) is
  // stored only when its content is new and goes no further.
  bool live = true;
  ReceivedMarker* marker = nullptr;
  // Asked only for a live item that the marker did not hold already.
  std::function<bool()> write_clipboard;
};

// The steps that every received item goes through, whatever brought it:
// the capture ingest with the current settings (which may decline it), the
// insert-or-bump of the store without a sync sequence number, the received
// marker and the optional write to the clipboard. The error is a failure of
// the store or of a blocking job.
asio::awaitable<Result<void>> store_received_item(std::shared_ptr<root::CoreRoot> root,
                                                  clipboard::ClipboardSnapshot payload,
                                                  ReceivedItemSteps steps);

// Checks, stores and (when pushed live) writes to the clipboard one pushed
// item. Skipped items are logged where a reason is worth telling; the
// error is a failure of the store or of a blocking job, after which the
// session ends.
asio::awaitable<Result<void>> receive_pushed_item(std::shared_ptr<root::CoreRoot> root,
                                                  std::shared_ptr<LanSyncState> state,
                                                  WireItem item, bool live, std::string attachment,
                                                  std::string peer_device_id,
                                                  db::Platform peer_platform);

}  // namespace sv::core::sync
