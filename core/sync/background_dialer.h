#pragma once

// The background dialer of a run: every dial period, and whenever discovery
// raises the redial signal, it dials each trusted peer that has no session,
// is not being dialed and is not backing off, at the addresses discovery
// reports for it and then its stored address. A peer that answers that it
// no longer trusts this device is forgotten. Failures back off: 5, 10, 20,
// 40 and 80 seconds after the first five in a row, 120 from the sixth on;
// one success, or a session that the peer opens, resets the wait.

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/sync/peers.h"

namespace sv::core::sync {

struct LanSyncState;

// What the dialer remembers of one trusted peer.
struct DialState {
  std::optional<std::chrono::steady_clock::time_point> next_attempt;  // none: at once
  std::uint32_t failures = 0;                                         // saturating
  bool dialing = false;
};

using DialStateTable = std::map<std::string, DialState, std::less<>>;

// One peer to dial and its addresses, in the order to try them.
struct DialTarget {
  TrustedPeer peer;
  std::vector<asio::ip::tcp::endpoint> addresses;
};

// The wait after `failures` failures in a row, in seconds of the schedule:
// min(5 · 2^min(failures − 1, 5), 120).
[[nodiscard]] std::uint32_t backoff_seconds(std::uint32_t failures);

// Chooses the peers to dial now (marking them as being dialed) under the
// session, nearby-device and dial-state locks, in that order.
[[nodiscard]] std::vector<DialTarget> choose_dial_targets(
    LanSyncState& state, const std::vector<TrustedPeer>& peers,
    std::chrono::steady_clock::time_point now);

// Clears the back-off of a peer that has a dial state; creates none.
void reset_dial_backoff(LanSyncState& state, std::string_view device_id);

// Tries one target's addresses in turn and records the outcome.
asio::awaitable<void> dialer_session(DialTarget target, std::shared_ptr<LanSyncState> state);

// The dial loop of a run; ends when the run stops.
asio::awaitable<void> connection_task(std::shared_ptr<LanSyncState> state);

}  // namespace sv::core::sync
