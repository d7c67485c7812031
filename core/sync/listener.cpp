/*
 * Turns incoming LAN connections into running sync sessions. start_accept_loops spawns an
 * accept_loop for each listening socket; the loop gets a ticket from the handshake gate and spawns
 * a detached listener_session, which has admit check the peer and then passes the connection to
 * session_loop. A pairing request takes a detour through pair_as_listener and ends in the same
 * kind of session. The sessions share one LanSyncState with its peer table, its stop source and
 * the current pairing, which pairing_mutex guards. Failures inside admit come back as a Result and
 * are logged in listener_session.
 */
#include "core/sync/listener.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>
#include <functional>
#include <mutex>

#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/root/core_root.h"
#include "core/root/events.h"
#include "core/sync/hex.h"
#include "core/sync/identity.h"
#include "core/sync/local_device.h"
#include "core/sync/pairing.h"
#include "core/sync/peer_error.h"
#include "core/sync/service.h"
#include "core/sync/session.h"
#include "core/sync/socket_address.h"
#include "core/sync/spake2.h"

namespace sv::core::sync {
namespace {

namespace target = log::target;
using asio::ip::tcp;
using namespace std::chrono_literals;

// A connection that passed the opening exchange.
struct Admitted {
  HandshakeResult connection;
  DeviceInfo peer;
};

// Whether a paired peer was last seen at `address`.
bool is_paired_peer_address(PeerTable& peers, const asio::ip::address& address) {
  auto locked = lock_trusted_peers(peers);
  for (const auto& peer : locked.contents().peers) {
    // A peer with no stored address, or one that does not parse, is skipped. Only the IP is
    // compared, because a dialer usually connects from a port its system picks: a peer stored with
    // port 4000 still matches when it arrives from port 51000.
    if (!peer.address) continue;
    const auto known = parse_socket_address(*peer.address);
    if (known && known->address() == address) return true;
  }
  return false;
}

// Takes one attempt of the current code, or nothing when none is left or the
// user is not offering a pairing.
std::optional<std::string> take_pairing_attempt(LanSyncState& state) {
  std::optional<std::string> code;
  {
    // The check and the decrement share one lock, so two sessions cannot spend the same attempt.
    // The code is copied out because another session may replace the pairing once the lock is
    // released.
    std::lock_guard lock(state.pairing_mutex);
    if (pairing_offered(state.pairing, std::chrono::steady_clock::now())) {
      --state.pairing.attempts_left;
      code = state.pairing.code;
    }
  }
  if (const auto root = state.root.lock()) notify_lan_sync_changed(*root);
  return code;
}

// The listener's side of pairing by code, after the version agreement.
asio::awaitable<Result<void>> pair_as_listener(LanSyncState& state, HandshakeResult& connection,
                                               const Message::Hello& hello,
                                               const Intent::Pair& intent,
                                               const tcp::endpoint& peer_address,
                                               std::uint16_t version) {
  // The attempt is spent before the dialer's message is looked at and is not given back, so a
  // malformed message or a dropped connection costs one just like a wrong code.
  auto code = take_pairing_attempt(state);
  if (!code) {
    co_await send_reject(connection.writer, RejectReason::PairingUnavailable);
    co_return fail("pairing attempts used up");
  }
  auto spake = Spake2::start(SpakeSide::B, *code);
  const auto dialer_message = decode_hex(intent.spake);
  if (!dialer_message) {
    // A malformed message is a failed exchange like any other: the dialer
    // is told the code did not work instead of seeing the line drop.
    co_await send_reject(connection.writer, RejectReason::WrongCode);
    co_return fail(dialer_message.error());
  }
  // A key here does not mean the codes match: with different codes each side still gets a key,
  // just not the same one, and that shows only when the confirmation value is compared below.
  auto key = spake.finish(*dialer_message);
  if (!key) {
    co_await send_reject(connection.writer, RejectReason::WrongCode);
    co_return fail(key.error().context("invalid spake message"));
  }
  // Until the dialer has proved the code it learns no host name and no
  // version of this device.
  DeviceInfo unproven = local_device_info(state);
  unproven.name.clear();
  unproven.app_version.clear();
  Message challenge{Message::PairChallenge{std::move(unproven), version, to_hex(spake.message())}};
  SV_CO_TRY(co_await send_sync_message(connection.writer, std::move(challenge)));

  SV_CO_TRY(auto reply, co_await await_peer_reply(connection.reader));
  const auto* confirm = std::get_if<Message::PairConfirm>(&reply.message.kind);
  if (confirm == nullptr) co_return fail("expected pairing confirmation");
  // Both confirmation values take the dialer's key first and the listener's second, and the dialer
  // has to use the same order. The handshake hash ties them to this connection, so a value from
  // another one does not fit, and the role keeps one side's value from passing as the other's.
  const auto& dialer_key = connection.peer_static_key;
  const auto& listener_key = state.identity.public_key;
  const auto& hash = connection.handshake_hash;
  if (!mac_matches_hex(
          pairing_confirmation_mac(*key, PairingRole::Dialer, hash, dialer_key, listener_key),
          confirm->mac)) {
    co_await send_reject(connection.writer, RejectReason::WrongCode);
    co_return fail("wrong pairing code from " + format_socket_address(peer_address));
  }
  const auto done =
      pairing_confirmation_mac(*key, PairingRole::Listener, hash, dialer_key, listener_key);
  Message done_message{Message::PairDone{to_hex(done), local_device_info(state)}};
  SV_CO_TRY(co_await send_sync_message(connection.writer, std::move(done_message)));

  // The peer becomes trusted only after PairDone was sent without an error. Its key is the one
  // from the handshake; the hello adds the descriptive details.
  auto record = paired_peer_record(dialer_key, hello.device, peer_address);
  const auto device_id = record.device_id;
  record_trusted_peer(*state.peers, std::move(record));
  {
    // A successful pairing uses up the code, so the whole pairing state is replaced, attempts
    // included. The new one is generated before locking, which keeps the locked part down to the
    // swap.
    auto fresh = generate_pairing_code();
    std::lock_guard lock(state.pairing_mutex);
    std::swap(state.pairing, fresh);
  }
  log::info(target::kSyncService, "lan sync paired with {} ({})", hello.device.name, device_id);
  if (const auto root = state.root.lock()) {
    root::emit_core_event(*root, root::core_event::LanDevicePaired{hello.device.name});
  }
  co_return Result<void>();
}

// `given_way`: a newer connection from the same address has taken this one's
// slot, which closes the connection at any step.
asio::awaitable<Result<Admitted>> admit(tcp::socket stream, const tcp::endpoint& peer_address,
                                        LanSyncState& state, std::stop_token given_way) {
  SV_CO_TRY(auto connection,
            co_await noise_handshake_with_timeout(std::move(stream), state.identity.private_key,
                                                  false, state.timings.handshake_limit, given_way));
  // The handshake watches given_way itself; this callback covers the steps after it. A stop
  // requested in between is not lost, since a stop_callback built on a stopped token runs at once.
  // It is removed when admit returns, so it no longer closes an admitted connection.
  std::stop_callback<std::function<void()>> close_on_giving_way(given_way,
                                                                connection.reader.closer());
  const auto device_id = derive_device_id(connection.peer_static_key);
  if (device_id == state.identity.device_id) co_return fail("connected to itself");

  SV_CO_TRY(auto first, co_await await_peer_reply(connection.reader));
  auto* hello = std::get_if<Message::Hello>(&first.message.kind);
  if (hello == nullptr) co_return fail("expected hello");

  const auto version = agree_protocol_version(state.protocol, hello->device.protocol);
  if (!version) {
    co_await send_reject(connection.writer, RejectReason::Incompatible, state.protocol);
    co_return fail(
        fmt::format("no common protocol version with VersionRange {{ min: {}, max: {} }}",
                    hello->device.protocol.min, hello->device.protocol.max));
  }

  if (std::holds_alternative<Intent::Sync>(hello->intent.kind)) {
    if (!lookup_trusted_peer(*state.peers, device_id, to_hex(connection.peer_static_key))) {
      co_await send_reject(connection.writer, RejectReason::NotPaired);
      co_return fail("unpaired device " + device_id + " asked to sync");
    }
    Message welcome{Message::Welcome{local_device_info(state), *version}};
    SV_CO_TRY(co_await send_sync_message(connection.writer, std::move(welcome)));
  } else if (const auto* pair = std::get_if<Intent::Pair>(&hello->intent.kind)) {
    // Pairing sends no Welcome: PairDone has already carried this device's details, and the
    // connection goes on as a sync session without a second dial.
    SV_CO_TRY(co_await pair_as_listener(state, connection, *hello, *pair, peer_address, *version));
  } else {
    co_await send_reject(connection.writer, RejectReason::Incompatible, state.protocol);
    co_return fail("unknown intent from " + device_id);
  }
  co_return Admitted{std::move(connection), std::move(hello->device)};
}

}  // namespace

asio::awaitable<void> send_reject(SyncWriter& writer, RejectReason reason,
                                  std::optional<VersionRange> supported) {
  Message reject{Message::Reject{reason, supported}};
  auto sent = co_await send_sync_message(writer, std::move(reject));
  if (!sent) {
    log::debug(target::kSyncService, "lan sync reject not delivered: {}", sent.error().full());
  }
}

asio::awaitable<void> listener_session(tcp::socket stream, tcp::endpoint peer_address,
                                       std::shared_ptr<LanSyncState> state,
                                       HandshakeGate::Ticket ticket) {
  auto admitted = co_await admit(std::move(stream), peer_address, *state, ticket.given_way());
  if (!admitted) {
    // When the gate has taken the slot away, admit only sees its connection fail, so the real
    // reason replaces that error in the log.
    const std::string why = ticket.given_way().stop_requested()
                                ? "too many pending handshakes from this address"
                                : admitted.error().full();
    log::info(target::kSyncService, "lan sync incoming connection from {} ended: {}",
              format_socket_address(peer_address), why);
    co_return;
  }
  { [[maybe_unused]] auto established = std::move(ticket); }
  // The ticket ended with the block above, so a session does not count as a pending handshake
  // however long it runs.
  co_await session_loop(std::move(admitted->connection.writer),
                        std::move(admitted->connection.reader), std::move(admitted->peer),
                        peer_address, admitted->connection.peer_static_key, std::move(state),
                        SessionDirection::Incoming);
}

asio::awaitable<void> accept_loop(std::shared_ptr<LanSyncState> state, tcp::acceptor listener) {
  // The loop runs on a strand, where the stop also closes the socket, so the
  // close never overlaps an accept being started.
  const auto strand = co_await asio::this_coro::executor;
  // Shared with the posted close, which may run after the loop has returned and dropped its own
  // reference.
  auto socket = std::make_shared<tcp::acceptor>(std::move(listener));
  std::stop_callback<std::function<void()>> on_stop(state->stop.get_token(), [strand, socket] {
    asio::post(strand, [socket] {
      asio::error_code ignored;
      socket->close(ignored);
    });
  });
  while (!state->stop.stop_requested()) {
    asio::error_code ec;
    auto stream = co_await socket->async_accept(asio::redirect_error(asio::use_awaitable, ec));
    // Tested before ec: the stop closes the socket, which ends a waiting accept with an error that
    // should be neither logged nor followed by the pause.
    if (state->stop.stop_requested()) break;
    if (ec) {
      log::warn(target::kSyncService, "lan sync accept failed: {}", ec.message());
      // A lasting error, such as running out of file descriptors, would otherwise fail again at
      // once and spin. The stop does not cancel this timer, so the loop may take up to a second to
      // end.
      asio::steady_timer pause(strand, 1s);
      co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      continue;
    }
    const auto peer_address = stream.remote_endpoint(ec);
    if (ec) continue;  // the peer is already gone
    auto ticket = state->handshakes.admit(
        peer_address.address(), is_paired_peer_address(*state->peers, peer_address.address()));
    if (!ticket) {
      log::warn(target::kSyncService, "lan sync drops {}: too many pending handshakes",
                format_socket_address(peer_address));
      stream.close(ec);
      continue;
    }
    // Read before the call, because the order in which arguments are evaluated is not fixed and
    // the stream is moved among them. It is the acceptor's executor, not the strand, so sessions
    // are not serialized with the loop.
    auto executor = stream.get_executor();
    asio::co_spawn(executor,
                   listener_session(std::move(stream), peer_address, state, std::move(*ticket)),
                   asio::detached);
  }
}

void start_accept_loops(const std::shared_ptr<LanSyncState>& state,
                        std::vector<tcp::acceptor> listeners) {
  for (auto& listener : listeners) {
    // The strand is made before the listener is moved into its loop; separate strands let the
    // loops run independently.
    auto strand = asio::make_strand(listener.get_executor());
    asio::co_spawn(strand, accept_loop(state, std::move(listener)), asio::detached);
  }
}

}  // namespace sv::core::sync
