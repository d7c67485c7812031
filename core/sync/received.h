#pragma once

// Items that arrive from a peer: the marker that keeps a received item from
// travelling back, and the steps that check a pushed item, store it with
// the sending device as its origin and, when pushed live, write it to the
// clipboard without capturing it again.

#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/clipboard/backend.h"
#include "core/db/models.h"
#include "core/error.h"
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

// The largest side and the largest pixel count of a received image.
inline constexpr std::uint32_t kReceivedImageMaxSide = 16'384;
inline constexpr std::uint64_t kReceivedImageMaxPixels = 67'108'864;

// The capture input of a received text: rich texts (HTML, RTF) give their
// search text as the plain text and keep their content as the rich form;
// other texts give their content. "received text is empty" when the text is
// blank.
[[nodiscard]] Result<clipboard::TextSnapshot> received_text_payload(const WireItem& item);

// A received image as capture takes it: a PNG within the size limits, kept
// as it came, without decoding its pixels. LAN sync takes PNG only, so
// anything else fails with "received image must be PNG or JPEG".
[[nodiscard]] Result<clipboard::ImageSnapshot> decode_received_image(std::string attachment);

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
