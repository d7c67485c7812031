#pragma once

// Established sessions: the session table of a run, the session loop that
// owns a connection once the opening exchange is over, and forgetting a
// peer together with its session.
//
// A session registers under the peer's device id. Two connections between
// the same two devices (both dialed at once) leave one: the one dialed by
// the device whose id sorts first; a later connection in that direction
// replaces an earlier one.

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/runtime/bounded_channel.h"
#include "core/sync/noise.h"
#include "core/sync/transport.h"
#include "core/sync/wire.h"

namespace sv::core::sync {

struct LanSyncState;

enum class SessionDirection { Incoming, Outgoing };

// The timers of sessions and of the background dialer. A run copies them
// when it starts; tests shorten them.
struct LanSyncTimings {
  std::chrono::steady_clock::duration ping_interval = std::chrono::seconds(20);
  // A session closes when no whole message arrives for this long.
  std::chrono::steady_clock::duration idle_limit = std::chrono::seconds(60);
  std::chrono::steady_clock::duration write_limit = std::chrono::seconds(60);
  // How often the background dialer looks for trusted peers to reach.
  std::chrono::steady_clock::duration dial_period = std::chrono::seconds(15);
  // One second of the back-off schedule (5, 10, 20, 40, 80, then 120).
  std::chrono::steady_clock::duration backoff_second = std::chrono::seconds(1);
  // How long an incoming connection may take for its Noise handshake.
  std::chrono::steady_clock::duration handshake_limit = kHandshakeTimeout;
};

// A message waiting for a session's writer, with its attachment's bytes.
struct OutboundMessage {
  Message message;
  std::shared_ptr<const std::string> attachment;
};

inline constexpr std::size_t kOutboundQueueLen = 64;
using OutboundSender = runtime::BoundedSender<OutboundMessage>;

// A registered session in the session table.
struct SessionEntry {
  // Bookkeeping of the live push to this peer.
  std::optional<std::string> push_epoch;
  std::uint64_t push_watermark = 0;
  std::set<std::uint64_t> pending;
  bool lagging = false;
  OutboundSender outbound;  // the way to the session's writer
  std::stop_source stop;    // raising it ends the session
  std::uint64_t session_id = 0;
  std::uint64_t peer_attachment_limit = 0;
  bool outgoing = false;
};

// The registered sessions of a run, by the peer's device id.
using SessionTable = std::map<std::string, SessionEntry, std::less<>>;

// Whether a new session in `direction` stays registered beside an existing
// entry for the same peer (which it then replaces): only a session in the
// non-preferred direction gives way to one in the preferred direction. The
// preferred direction is outgoing when the local id sorts before the peer's.
[[nodiscard]] bool session_replaces_existing(std::string_view local_id, std::string_view peer_id,
                                             SessionDirection direction, bool existing_outgoing);

// Runs one established session until the connection closes or goes quiet,
// the peer unpairs this device, the session is replaced or stopped, or the
// run stops. A writer task sends what the queue holds and a ping every
// ping interval; the session asks the peer at once for the items it missed
// and records the progress of that catch-up in the peer's record.
asio::awaitable<void> session_loop(SyncWriter writer, SyncReader reader, DeviceInfo peer,
                                   asio::ip::tcp::endpoint peer_address, noise::PublicKey peer_key,
                                   std::shared_ptr<LanSyncState> state, SessionDirection direction);

// Queues `message` for a session's writer, waiting up to `limit` for room;
// false when it was dropped (no room in time, or the session ended).
asio::awaitable<bool> queue_outbound(OutboundSender& sender, OutboundMessage message,
                                     std::chrono::steady_clock::duration limit);

// Removes the trusted peer (it stays a former peer) under the session
// table's lock and answers the live session with it, if any; the entry
// stays in the table until that session ends.
std::optional<SessionEntry> forget_trusted_peer(LanSyncState& state, std::string_view device_id);

}  // namespace sv::core::sync
