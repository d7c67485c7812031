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
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/sync/noise.h"
#include "core/sync/transport.h"
#include "core/sync/wire.h"

namespace sv::core::sync {

struct LanSyncState;

enum class SessionDirection { Incoming, Outgoing };

// A registered session in the session table.
struct SessionEntry {
  std::stop_source stop;  // raising it ends the session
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

// Runs one established session until the connection closes, the peer
// unpairs this device, the session is replaced or stopped, or the run stops.
asio::awaitable<void> session_loop(SyncWriter writer, SyncReader reader, DeviceInfo peer,
                                   asio::ip::tcp::endpoint peer_address, noise::PublicKey peer_key,
                                   std::shared_ptr<LanSyncState> state, SessionDirection direction);

// Removes the trusted peer (it stays a former peer) under the session
// table's lock and answers the live session with it, if any; the entry
// stays in the table until that session ends.
std::optional<SessionEntry> forget_trusted_peer(LanSyncState& state, std::string_view device_id);

}  // namespace sv::core::sync
