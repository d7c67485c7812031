/*
 * Carries one outgoing connection from TCP connect to a running session. dial_peer_session
 * connects, runs the handshake, derives the peer's id from its static key and then hands over to
 * pair_as_dialer or sync_as_dialer. Either one returns the peer's device info or a typed error.
 * Only with device info is the session loop started, as a task of its own. The error type matters
 * to callers: some kinds let them try another address, others end the whole action.
 */
#include "core/sync/dialer.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>

#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/sync/hex.h"
#include "core/sync/identity.h"
#include "core/sync/local_device.h"
#include "core/sync/pairing.h"
#include "core/sync/service.h"
#include "core/sync/session.h"
#include "core/sync/socket_address.h"
#include "core/sync/spake2.h"

namespace sv::core::sync {
namespace {

namespace target = log::target;
using asio::ip::tcp;
using DialResult = std::variant<std::string, SyncPeerError>;

// For failures of the connection itself: connecting, the handshake, sending a message or waiting
// for a reply.
SyncPeerError unreachable(Error error) { return {SyncPeerError::Unreachable{std::move(error)}}; }
// For a peer that was reached but gave an unusable answer or turned out to be the wrong device.
SyncPeerError other(Error error) { return {SyncPeerError::Other{std::move(error)}}; }

// Only the kind of the message goes into the text, not its contents.
SyncPeerError unexpected_reply(const Message& message) {
  return other(Error(fmt::format("unexpected reply {}", message_kind_name(message))));
}

// Both ends count: a range of 2 to 4 accepts 2, 3 and 4.
bool within(const VersionRange& range, std::uint16_t version) {
  return range.min <= version && version <= range.max;
}

SyncPeerError unsupported_protocol(std::uint16_t version) {
  return other(Error(fmt::format("peer chose unsupported protocol {}", version)));
}

// Sync dial after the self check: the peer's identity, hello, welcome.
asio::awaitable<std::variant<DeviceInfo, SyncPeerError>> sync_as_dialer(
    LanSyncState& state, HandshakeResult& connection, const std::string& device_id,
    const tcp::endpoint& address, const DialPurpose& purpose) {
  // Trust is looked up by id and static key together, and the key comes from the handshake, not
  // from anything the peer says about itself.
  const bool trusted =
      lookup_trusted_peer(*state.peers, device_id, to_hex(connection.peer_static_key));
  if (const auto* expected = std::get_if<DialPurpose::SyncExpected>(&purpose.kind)) {
    // A known address may have passed to another device, so being trusted is not enough when a
    // particular device was expected.
    if (device_id != expected->device_id || !trusted) {
      co_return other(Error(format_socket_address(address) + " now belongs to another device"));
    }
  } else if (!trusted) {
    // Decided on this side before the hello goes out, so an unknown device does not receive this
    // device's info.
    co_return SyncPeerError{SyncPeerError::NotPaired{}};
  }
  Message hello{Message::Hello{local_device_info(state), Intent{Intent::Sync{}}}};
  auto sent = co_await send_sync_message(connection.writer, std::move(hello));
  if (!sent) co_return unreachable(std::move(sent).error());
  auto reply = co_await await_peer_reply(connection.reader);
  if (!reply) co_return unreachable(std::move(reply).error());
  if (auto* welcome = std::get_if<Message::Welcome>(&reply->message.kind)) {
    // The peer picks the version, so its choice is checked against our own range before the
    // session may start.
    if (!within(state.protocol, welcome->protocol))
      co_return unsupported_protocol(welcome->protocol);
    co_return std::move(welcome->device);
  }
  if (const auto* reject = std::get_if<Message::Reject>(&reply->message.kind)) {
    // The peer's supported range is passed on with its reason, so the error can reflect whether
    // the two ranges overlap.
    co_return check_protocol_overlap(state.protocol, reject->reason, reject->supported);
  }
  co_return unexpected_reply(reply->message);
}

// The dialer's side of pairing by code.
asio::awaitable<std::variant<DeviceInfo, SyncPeerError>> pair_as_dialer(
    LanSyncState& state, HandshakeResult& connection, const std::string& device_id,
    const tcp::endpoint& address, const std::string& code) {
  // The exchange object holds our half of the key agreement and has to live until finish() gets
  // the listener's half. The code itself is not put into a message, only what the exchange derives
  // from it.
  auto spake = start_spake2_exchange(code);
  Message hello{
      Message::Hello{local_device_info(state), Intent{Intent::Pair{to_hex(spake.message())}}}};
  auto sent = co_await send_sync_message(connection.writer, std::move(hello));
  if (!sent) co_return unreachable(std::move(sent).error());

  auto reply = co_await await_peer_reply(connection.reader);
  if (!reply) co_return unreachable(std::move(reply).error());
  if (const auto* reject = std::get_if<Message::Reject>(&reply->message.kind)) {
    co_return check_protocol_overlap(state.protocol, reject->reason, reject->supported);
  }
  // Points into reply, and its device info may still be needed at the very end, so reply must not
  // be overwritten before then.
  auto* challenge = std::get_if<Message::PairChallenge>(&reply->message.kind);
  if (challenge == nullptr) co_return unexpected_reply(reply->message);
  if (!within(state.protocol, challenge->protocol)) {
    co_return unsupported_protocol(challenge->protocol);
  }
  const auto listener_message = decode_hex(challenge->spake);
  if (!listener_message) co_return other(listener_message.error());
  const auto key = spake.finish(*listener_message);
  // A failure to derive the key is reported as a wrong code, the same as a failed proof further
  // down.
  if (!key) co_return SyncPeerError{SyncPeerError::WrongCode{}};

  const auto& dialer_key = state.identity.public_key;
  const auto& listener_key = connection.peer_static_key;
  const auto& hash = connection.handshake_hash;
  // The proof covers the shared key, this connection's handshake hash and both static keys, which
  // ties it to this one connection. The role makes the two sides' proofs differ, so sending ours
  // back does not pass as the listener's. The dialer's key comes first in both computations,
  // whichever side is proving.
  const auto mine =
      pairing_confirmation_mac(*key, PairingRole::Dialer, hash, dialer_key, listener_key);
  Message confirm{Message::PairConfirm{to_hex(mine)}};
  sent = co_await send_sync_message(connection.writer, std::move(confirm));
  if (!sent) co_return unreachable(std::move(sent).error());

  // Kept in a new variable because challenge still points into the first reply.
  auto done_reply = co_await await_peer_reply(connection.reader);
  if (!done_reply) co_return unreachable(std::move(done_reply).error());
  if (const auto* reject = std::get_if<Message::Reject>(&done_reply->message.kind)) {
    co_return check_protocol_overlap(state.protocol, reject->reason, reject->supported);
  }
  const auto* done = std::get_if<Message::PairDone>(&done_reply->message.kind);
  if (done == nullptr) co_return unexpected_reply(done_reply->message);
  // The listener has to prove that it knows the code too. Until this passes, nothing about the
  // peer is stored.
  if (!mac_matches_hex(
          pairing_confirmation_mac(*key, PairingRole::Listener, hash, dialer_key, listener_key),
          done->mac)) {
    co_return SyncPeerError{SyncPeerError::WrongCode{}};
  }
  // A listener that tells its name and version only after the proof sends
  // them with its confirmation.
  DeviceInfo peer = done->device ? *done->device : std::move(challenge->device);
  // Stored before the caller starts the session, and under the static key from the handshake. The
  // dialled address is recorded with it.
  record_trusted_peer(*state.peers, paired_peer_record(listener_key, peer, address));
  log::info(target::kSyncService, "lan sync paired with {} ({})", peer.name, device_id);
  co_return peer;
}

}  // namespace

asio::awaitable<Result<tcp::socket>> connect_with_timeout(
    tcp::endpoint address, std::chrono::steady_clock::duration deadline) {
  const auto executor = co_await asio::this_coro::executor;
  // The socket and the flag are shared with the timer handler, which can still run after this
  // coroutine has ended, since a cancelled wait also calls its handler.
  auto socket = std::make_shared<tcp::socket>(executor);
  auto timed_out = std::make_shared<std::atomic<bool>>(false);
  asio::steady_timer timer(executor, deadline);
  timer.async_wait([socket, timed_out](const asio::error_code& ec) {
    if (ec) return;  // cancelled: the connection came first
    // Set before the close, because closing makes the pending connect finish with an error, and
    // the code after it reads this flag.
    timed_out->store(true);
    asio::error_code ignored;
    socket->close(ignored);
  });
  asio::error_code ec;
  co_await socket->async_connect(address, asio::redirect_error(asio::use_awaitable, ec));
  timer.cancel();
  // Tested before ec: after a time-out ec holds only the error caused by closing the socket, which
  // would hide the real reason.
  if (timed_out->load()) co_return fail("connect timed out");
  if (ec) {
    co_return fail(
        Error(ec.message()).context("failed to connect to " + format_socket_address(address)));
  }
  co_return std::move(*socket);
}

// The purpose is a reference, so the caller has to keep it alive until this coroutine finishes.
// Awaiting the call directly, with the purpose in a local variable, is enough.
asio::awaitable<DialResult> dial_peer_session(tcp::endpoint address,
                                              std::shared_ptr<LanSyncState> state,
                                              const DialPurpose& purpose) {
  auto stream = co_await connect_with_timeout(address, kConnectTimeout);
  if (!stream) co_return unreachable(std::move(stream).error());
  auto handshake =
      co_await noise_handshake_with_timeout(std::move(*stream), state->identity.private_key, true);
  if (!handshake) co_return unreachable(std::move(handshake).error());
  auto& connection = *handshake;
  const auto device_id = derive_device_id(connection.peer_static_key);
  // Several of the gathered addresses may lead back to this machine. The check comes before any
  // hello, so the device cannot pair or sync with itself.
  if (device_id == state->identity.device_id)
    co_return SyncPeerError{SyncPeerError::SelfConnection{}};

  std::variant<DeviceInfo, SyncPeerError> outcome;
  if (const auto* pair = std::get_if<DialPurpose::Pair>(&purpose.kind)) {
    outcome = co_await pair_as_dialer(*state, connection, device_id, address, pair->code);
  } else {
    outcome = co_await sync_as_dialer(*state, connection, device_id, address, purpose);
  }
  // The reader and writer still belong to this frame here, so returning drops the connection.
  if (auto* failed = std::get_if<SyncPeerError>(&outcome)) co_return std::move(*failed);

  auto peer = std::get<DeviceInfo>(std::move(outcome));
  // Copied first, because peer is moved into the session below.
  auto name = peer.name;
  const auto executor = co_await asio::this_coro::executor;
  // Detached so that the caller gets the name at once and does not wait for the session to end.
  // From here on the session task owns the reader and writer.
  asio::co_spawn(
      executor,
      session_loop(std::move(connection.writer), std::move(connection.reader), std::move(peer),
                   address, connection.peer_static_key, state, SessionDirection::Outgoing),
      asio::detached);
  co_return name;
}

}  // namespace sv::core::sync
