/*
 * Carries out three user actions on other devices as coroutines: pairing, connecting by address
 * and unpairing. Pairing and connecting first need the running sync state, then gather a list of
 * socket addresses and give them one by one to dial_peer_session, until one yields a device name
 * or an error that ends the action. Errors that concern a single address go to the log, while the
 * user gets one message at the end. Unpairing also works without a running state, by editing the
 * stored peers directly.
 */
#include "core/sync/device_actions.h"

#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <mutex>

#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/root/core_root.h"
#include "core/sync/dial_addresses.h"
#include "core/sync/dialer.h"
#include "core/sync/pairing.h"
#include "core/sync/service.h"
#include "core/sync/session.h"
#include "core/sync/socket_address.h"
#include "core/sync/status.h"

namespace sv::core::sync {

namespace target = log::target;
using asio::ip::tcp;

namespace {
// How long unpairing waits for room in the session's queue, and how long
// the session then has to send the message before it is stopped.
constexpr auto kUnpairQueueWait = std::chrono::seconds(1);
// Together with the queue wait, unpairing a device with a live session can hold the caller for
// about 1.3 seconds.
constexpr auto kUnpairGrace = std::chrono::milliseconds(300);
}  // namespace

asio::awaitable<Result<std::string>> pair_with_device(std::shared_ptr<root::CoreRoot> root,
                                                      PairTarget pair_target, std::string code) {
  // The state and the code are checked before any lookup or dial, so a mistyped code costs no
  // network traffic.
  SV_CO_TRY(auto state, require_lan_sync_running(*root));
  const auto normalized = normalize_pairing_code(code);
  if (!normalized) {
    co_return fail(sync_error_to_message(*root, errors::UserError::PairingCodeNotSixDigits));
  }

  std::vector<tcp::endpoint> addresses;
  if (auto* typed = std::get_if<PairTarget::Address>(&pair_target.kind)) {
    auto resolved = co_await resolve_dial_addresses(root->runtime, std::move(typed->text),
                                                    root->lan_sync.interfaces);
    if (!resolved) {
      co_return fail(sync_error_to_message(*root, errors::UserError::PeerAddressInvalid));
    }
    addresses = std::move(*resolved);
  } else {
    const auto& device_id = std::get<PairTarget::Nearby>(pair_target.kind).device_id;
    // The addresses are copied out under the lock, and the block ends before the first dial. No
    // co_await may be added while the lock is held, since the coroutine could resume on another
    // thread or block others for seconds.
    std::lock_guard lock(state->nearby_mutex);
    const auto found = state->nearby.find(device_id);
    if (found == state->nearby.end()) {
      co_return fail(sync_error_to_message(*root, errors::UserError::PeerNotNearby));
    }
    addresses = found->second.addresses;
  }

  // dial_peer_session takes the purpose by reference, so it has to live in this frame until the
  // last dial has finished.
  const DialPurpose purpose{DialPurpose::Pair{*normalized}};
  // The dials run in sequence, so silent addresses add up: two that never answer cost two connect
  // time-outs of 4 seconds, 8 in all, before a third is tried.
  for (const auto& address : addresses) {
    auto outcome = co_await dial_peer_session(address, state, purpose);
    if (auto* name = std::get_if<std::string>(&outcome)) {
      notify_lan_sync_changed(*root);
      co_return std::move(*name);
    }
    const auto& error = std::get<SyncPeerError>(outcome);
    if (const auto* down = std::get_if<SyncPeerError::Unreachable>(&error.kind)) {
      log::info(target::kSyncService, "lan sync pairing could not reach {}: {}",
                format_socket_address(address), down->error.full());
    } else if (const auto* failed = std::get_if<SyncPeerError::Other>(&error.kind)) {
      // This branch has to come before the last one, which would otherwise end the action for an
      // Other error as well, because rejected is null for it.
      log::info(target::kSyncService, "lan sync pairing with {} failed: {}",
                format_socket_address(address), failed->error.full());
    } else if (const auto* rejected = std::get_if<SyncPeerError::Rejected>(&error.kind);
               rejected == nullptr || rejected->reason != RejectReason::NotPaired) {
      // A wrong code or a connection to this device itself lands here. With three addresses and a
      // wrong code at the second, the third is not dialled.
      co_return fail(sync_error_to_message(*root, sync_error_message_id(error)));
    }
  }
  co_return fail(sync_error_to_message(*root, errors::UserError::PeerUnreachable));
}

asio::awaitable<Result<std::string>> connect_by_address(std::shared_ptr<root::CoreRoot> root,
                                                        std::string typed) {
  SV_CO_TRY(auto state, require_lan_sync_running(*root));
  auto addresses =
      co_await resolve_dial_addresses(root->runtime, std::move(typed), root->lan_sync.interfaces);
  if (!addresses) {
    co_return fail(sync_error_to_message(*root, errors::UserError::PeerAddressInvalid));
  }
  // Any trusted device will do, because a typed address does not say which device is expected
  // there.
  const DialPurpose purpose{DialPurpose::SyncAnyTrusted{}};
  for (const auto& address : *addresses) {
    auto outcome = co_await dial_peer_session(address, state, purpose);
    if (auto* name = std::get_if<std::string>(&outcome)) {
      notify_lan_sync_changed(*root);
      co_return std::move(*name);
    }
    const auto& error = std::get<SyncPeerError>(outcome);
    // Points into outcome, so it is valid only within this round of the loop.
    const Error* cause = nullptr;
    if (const auto* down = std::get_if<SyncPeerError::Unreachable>(&error.kind)) {
      cause = &down->error;
    } else if (const auto* failed = std::get_if<SyncPeerError::Other>(&error.kind)) {
      cause = &failed->error;
    } else {
      // Unlike in pairing, a "not paired" result also ends the action here, whether this side
      // found it or the peer sent it as a rejection.
      co_return fail(sync_error_to_message(*root, sync_error_message_id(error)));
    }
    log::info(target::kSyncService, "lan sync connect to {} failed: {}",
              format_socket_address(address), cause->full());
  }
  co_return fail(sync_error_to_message(*root, errors::UserError::PeerUnreachable));
}

asio::awaitable<Result<void>> unpair_device(std::shared_ptr<root::CoreRoot> root,
                                            std::string device_id) {
  if (auto state = root->lan_sync.current_state()) {
    // Trust is withdrawn before the message is sent, so the device is forgotten even if the peer
    // never hears of it. Without a live session there is nobody to tell and the waits are skipped.
    if (auto session = forget_trusted_peer(*state, device_id)) {
      OutboundMessage unpair{Message{Message::Unpair{}}, nullptr};
      (void)co_await queue_outbound(session->outbound, std::move(unpair), kUnpairQueueWait);
      asio::steady_timer grace(co_await asio::this_coro::executor, kUnpairGrace);
      asio::error_code ignored;
      // The error goes into a variable because use_awaitable would otherwise throw it, and the
      // stop request below would be skipped.
      co_await grace.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
      session->stop.request_stop();
    }
  } else {
    (void)remove_trusted_peer(*root->lan_sync.peers, device_id);
  }
  notify_lan_sync_changed(*root);
  co_return Result<void>();
}

}  // namespace sv::core::sync
