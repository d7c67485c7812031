#pragma once

// The dialing end of LAN sync: one outgoing connection to one address, for
// one purpose, carried up to a running session. TCP connect (4 s), Noise
// handshake as initiator (10 s), the self check, then either a sync hello
// answered by welcome or the dialer's side of pairing by code; each answer
// is awaited 10 s at most. On success the session runs in a task of its
// own and the dial answers the peer's name; on failure nothing is sent to
// the peer, nothing is stored and the connection is closed.

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <chrono>
#include <memory>
#include <string>
#include <variant>

#include "core/error.h"
#include "core/sync/peer_error.h"

namespace sv::core::sync {

struct LanSyncState;

// What one dial is for.
struct DialPurpose {
  // Reaching one trusted device again, named by its id.
  struct SyncExpected {
    std::string device_id;
  };
  // Whatever trusted device answers at the address.
  struct SyncAnyTrusted {};
  // Pairing with the six digits the other device shows.
  struct Pair {
    std::string code;
  };
  std::variant<SyncExpected, SyncAnyTrusted, Pair> kind;
};

inline constexpr std::chrono::seconds kConnectTimeout{4};

// One TCP connection within `deadline`: "connect timed out" when it passes
// first, the system's error when the connection fails.
asio::awaitable<Result<asio::ip::tcp::socket>> connect_with_timeout(
    asio::ip::tcp::endpoint address, std::chrono::steady_clock::duration deadline);

// The peer's device name, or why the dial failed.
asio::awaitable<std::variant<std::string, SyncPeerError>> dial_peer_session(
    asio::ip::tcp::endpoint address, std::shared_ptr<LanSyncState> state,
    const DialPurpose& purpose);

}  // namespace sv::core::sync
