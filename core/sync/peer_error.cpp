/*
 * Turns failures to reach a peer into the user error shown for them, and limits how long a reply
 * may take. check_protocol_overlap classifies a peer's reject as a SyncPeerError, which
 * sync_error_message_id can then map to one user error. await_peer_reply races a read against a
 * timer; the two share an atomic flag that tells a timeout from another failed read.
 */
#include "core/sync/peer_error.h"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <atomic>
#include <memory>

namespace sv::core::sync {
namespace {

using errors::UserError;

// Inherits the call operator of every lambda given, so std::visit picks one by the alternative's
// type; an alternative that no lambda takes fails to compile.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

UserError reason_message_id(RejectReason reason) {
  switch (reason) {
    case RejectReason::NotPaired:
      return UserError::PeerNotPaired;
    case RejectReason::PairingUnavailable:
      return UserError::PairingCodeExpired;
    case RejectReason::WrongCode:
      return UserError::PairingCodeIncorrect;
    case RejectReason::Incompatible:
      return UserError::PeerIncompatible;
    case RejectReason::Unknown:
      break;
  }
  return UserError::PeerUnreachable;
}

}  // namespace

UserError sync_error_message_id(const SyncPeerError& error) {
  return std::visit(
      Overload{
          [](const SyncPeerError::Unreachable&) { return UserError::PeerUnreachable; },
          [](const SyncPeerError::SelfConnection&) { return UserError::PairWithSelf; },
          [](const SyncPeerError::WrongCode&) { return UserError::PairingCodeIncorrect; },
          [](const SyncPeerError::NotPaired&) { return UserError::PeerNotPaired; },
          [](const SyncPeerError::Rejected& r) { return reason_message_id(r.reason); },
          [](const SyncPeerError::Incompatible& i) {
            if (!i.side) return UserError::PeerIncompatible;
            return *i.side == VersionMismatch::PeerOutdated ? UserError::PeerOutdated
                                                            : UserError::LocalOutdated;
          },
          [](const SyncPeerError::Other&) { return UserError::PeerUnreachable; },
      },
      error.kind);
}

SyncPeerError check_protocol_overlap(const VersionRange& local, RejectReason reason,
                                     const std::optional<VersionRange>& supported) {
  if (reason != RejectReason::Incompatible) return {SyncPeerError::Rejected{reason}};
  // Both tests are strict, so ranges that share one version overlap. With local {2, 3}, a peer's
  // {1, 1} gives PeerOutdated as 1 < 2, {4, 5} gives SelfOutdated as 3 < 4, and {3, 4} names no
  // side.
  if (supported && supported->max < local.min) {
    return {SyncPeerError::Incompatible{VersionMismatch::PeerOutdated}};
  }
  if (supported && local.max < supported->min) {
    return {SyncPeerError::Incompatible{VersionMismatch::SelfOutdated}};
  }
  return {SyncPeerError::Incompatible{}};
}

asio::awaitable<Result<DecodedMessage>> await_peer_reply(
    SyncReader& reader, std::chrono::steady_clock::duration deadline) {
  // Shared ownership, because the timer's handler may still run after this coroutine's locals are
  // gone.
  auto timed_out = std::make_shared<std::atomic<bool>>(false);
  asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
  auto expire = [close = reader.closer(), timed_out](const asio::error_code& ec) {
    if (ec) return;  // cancelled: the message came first
    // Set before the close, so that a read broken off by it finds the flag already true.
    timed_out->store(true);
    close();
  };
  timer.async_wait(expire);
  auto message = co_await decode_sync_message(reader);
  timer.cancel();
  if (!message && timed_out->load()) co_return fail("peer did not answer in time");
  co_return message;
}

}  // namespace sv::core::sync
