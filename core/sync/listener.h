#pragma once

// The listening end of LAN sync: the accept loop of one listening socket
// and the session of each accepted connection up to the hand-over to the
// session loop: Noise handshake as responder, the self check, the peer's
// hello, the version agreement, and admission by the hello's intent (a
// trusted peer's sync, pairing by code, or a reject).
//
// Accepted connections between accept and an established session are
// limited by the run's HandshakeGate; a connection it refuses is closed at
// once, before any handshake work.

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/sync/handshake_gate.h"
#include "core/sync/transport.h"
#include "core/sync/wire.h"

namespace sv::core::sync {

struct LanSyncState;

// Sends a reject; a failed send is only logged (DEBUG), since the caller
// ends the connection with its own error either way.
asio::awaitable<void> send_reject(SyncWriter& writer, RejectReason reason,
                                  std::optional<VersionRange> supported = std::nullopt);

// Accepts connections on `listener` until the run stops, which also closes
// the socket. An accept error pauses the loop for a second.
asio::awaitable<void> accept_loop(std::shared_ptr<LanSyncState> state,
                                  asio::ip::tcp::acceptor listener);

// One accepted connection; `ticket` is held until the session is
// established or the connection ends.
asio::awaitable<void> listener_session(asio::ip::tcp::socket stream,
                                       asio::ip::tcp::endpoint peer_address,
                                       std::shared_ptr<LanSyncState> state,
                                       HandshakeGate::Ticket ticket);

// Starts one accept loop for each listening socket of a run.
void start_accept_loops(const std::shared_ptr<LanSyncState>& state,
                        std::vector<asio::ip::tcp::acceptor> listeners);

}  // namespace sv::core::sync
