#pragma once

// The live push: captured items handed to LAN sync without waiting, turned
// into pushes by the sync engine and fanned out to every session, and the
// watermark each session moves as the capture sequence numbers it covered
// close their gaps.

#include <asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/db/models.h"
#include "core/error.h"
#include "core/runtime/bounded_channel.h"
#include "core/sync/session.h"
#include "core/sync/wire.h"

namespace sv::core::root {
class CoreRoot;
}  // namespace sv::core::root

namespace sv::core::sync {

struct LanSyncState;

// One entry of the capture queue.
struct CaptureForSync {
  bool has_sequence = false;
  std::int64_t sequence = 0;
  // A copy of the stored item when it may be pushed live.
  std::optional<db::ClipboardItem> item;
  // The largest attachment this device sends.
  std::uint64_t attachment_limit = 0;
};

inline constexpr std::size_t kCaptureQueueLen = 64;
using CaptureSender = runtime::BoundedSender<CaptureForSync>;
using CaptureReceiver = runtime::BoundedReceiver<CaptureForSync>;

// The largest text push header that is sent.
inline constexpr std::uint64_t kMaxPushHeaderLen = 16'777'216;

// A push ready to be queued: the wire item and its attachment, shared by
// every session it goes to.
struct BuiltPush {
  WireItem item;
  std::shared_ptr<const std::string> attachment;
};

// The push of a stored item, or nothing when it is not sent (a file list, a
// text whose header is too long, an image that is missing, badly named or
// over `attachment_limit`). Image files are read on the blocking pool.
asio::awaitable<Result<std::optional<BuiltPush>>> build_push_message(
    std::shared_ptr<root::CoreRoot> root, db::ClipboardItem item, std::uint64_t attachment_limit);

// Hands a persisted capture to the running service's queue; never waits.
// Nothing happens while LAN sync is off or no session exists. A full queue
// drops the entry with a warning and marks every session lagging.
void enqueue_capture_for_sync(root::CoreRoot& root, const db::ClipboardItem& item,
                              std::optional<std::int64_t> sequence);

// Turns capture entries into pushes, in queue order, until the run stops,
// the queue closes or the core root is gone.
asio::awaitable<void> sync_engine_task(std::shared_ptr<LanSyncState> state,
                                       CaptureReceiver captures);

// Offers `push` (when given) to every session without waiting and records
// the sequence number, moving each session's live watermark.
void broadcast_to_sessions(LanSyncState& state, bool has_sequence, std::int64_t sequence,
                           const std::optional<BuiltPush>& push);

// Moves the entry's push watermark over the pending numbers that follow it
// without a gap; the page that tells the peer, when it moved. Nothing for a
// lagging entry or one whose first catch-up has not finished. Runs under the
// session table's lock.
[[nodiscard]] std::optional<Message> advance_live_watermark(SessionEntry& entry);

// Marks every session lagging: its watermark no longer moves live.
void mark_sessions_lagging(LanSyncState& state);

}  // namespace sv::core::sync
