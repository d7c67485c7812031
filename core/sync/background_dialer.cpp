/*
 * Runs a loop that picks the trusted peers due for a dial and starts one detached coroutine for
 * each, so a slow peer does not hold up the others. Loop and coroutines meet in the state's dial
 * table: choosing a peer sets its dialing flag, and the coroutine clears it when its attempts end
 * and records the result for later rounds. The dial mutex guards that table and is not held while
 * a dial is awaited.
 */
#include "core/sync/background_dialer.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/this_coro.hpp>
#include <functional>
#include <limits>
#include <mutex>
#include <stop_token>

#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/root/core_root.h"
#include "core/sync/dialer.h"
#include "core/sync/service.h"
#include "core/sync/session.h"
#include "core/sync/socket_address.h"

namespace sv::core::sync {
namespace {

namespace target = log::target;

std::string debug_form(const SyncPeerError& error) {
  return std::visit(
      [](const auto& kind) -> std::string {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, SyncPeerError::Unreachable>) {
          return "Unreachable(" + kind.error.full() + ")";
        } else if constexpr (std::is_same_v<Kind, SyncPeerError::Other>) {
          return "Other(" + kind.error.full() + ")";
        } else if constexpr (std::is_same_v<Kind, SyncPeerError::SelfConnection>) {
          return "SelfConnection";
        } else if constexpr (std::is_same_v<Kind, SyncPeerError::WrongCode>) {
          return "WrongCode";
        } else if constexpr (std::is_same_v<Kind, SyncPeerError::NotPaired>) {
          return "NotPaired";
        } else if constexpr (std::is_same_v<Kind, SyncPeerError::Rejected>) {
          // Indexed by the numeric value of RejectReason, so the names must match its order and a
          // new reason needs an entry here.
          static constexpr const char* kReasons[] = {"NotPaired", "PairingUnavailable", "WrongCode",
                                                     "Incompatible", "Unknown"};
          return std::string("Rejected(") + kReasons[static_cast<int>(kind.reason)] + ")";
        } else {
          // A new error kind without its own branch lands here and does not compile unless it also
          // has an optional `side`.
          return kind.side
                     ? (*kind.side == VersionMismatch::PeerOutdated ? "Incompatible(PeerOutdated)"
                                                                    : "Incompatible(SelfOutdated)")
                     : "Incompatible";
        }
      },
      error.kind);
}

}  // namespace

std::uint32_t backoff_seconds(std::uint32_t failures) {
  if (failures == 0) return 0;
  // Capping the exponent keeps the shift in range for huge counts. Five failures give 5 << 4 = 80;
  // six or more give 5 << 5 = 160, which the next line cuts to 120.
  const auto doublings = std::min<std::uint32_t>(failures - 1, 5);
  return std::min<std::uint32_t>(5u << doublings, 120);
}

std::vector<DialTarget> choose_dial_targets(LanSyncState& state,
                                            const std::vector<TrustedPeer>& peers,
                                            std::chrono::steady_clock::time_point now) {
  std::vector<DialTarget> targets;
  std::lock_guard sessions(state.sessions_mutex);
  std::lock_guard nearby(state.nearby_mutex);
  std::lock_guard dial(state.dial_mutex);
  for (const auto& peer : peers) {
    if (state.sessions.contains(peer.device_id)) continue;
    auto& dial_state = state.dial_states[peer.device_id];
    if (dial_state.dialing || (dial_state.next_attempt && now < *dial_state.next_attempt)) continue;
    std::vector<asio::ip::tcp::endpoint> addresses;
    if (const auto found = state.nearby.find(peer.device_id); found != state.nearby.end()) {
      addresses = found->second.addresses;
    }
    // The stored address goes last, and only if discovery did not already report it, so that it is
    // not tried twice in a round; text that does not parse is ignored.
    if (peer.address) {
      if (const auto stored = parse_socket_address(*peer.address);
          stored && std::find(addresses.begin(), addresses.end(), *stored) == addresses.end()) {
        addresses.push_back(*stored);
      }
    }
    // Must come before the flag is set: a peer without addresses gets no coroutine, so nothing
    // would clear its flag and it would not be dialed again.
    if (addresses.empty()) continue;
    dial_state.dialing = true;
    targets.push_back(DialTarget{peer, std::move(addresses)});
  }
  return targets;
}

void reset_dial_backoff(LanSyncState& state, std::string_view device_id) {
  std::lock_guard lock(state.dial_mutex);
  if (const auto found = state.dial_states.find(device_id); found != state.dial_states.end()) {
    // The dialing flag is left alone, since a dial under way clears it itself.
    found->second.failures = 0;
    found->second.next_attempt.reset();
  }
}

asio::awaitable<void> dialer_session(DialTarget target, std::shared_ptr<LanSyncState> state) {
  const DialPurpose purpose{DialPurpose::SyncExpected{target.peer.device_id}};
  bool connected = false;
  for (const auto& address : target.addresses) {
    auto outcome = co_await dial_peer_session(address, state, purpose);
    if (std::holds_alternative<std::string>(outcome)) {
      connected = true;
      break;
    }
    const auto& error = std::get<SyncPeerError>(outcome);
    // Only a Rejected error with this reason drops the peer and ends the round; the separate
    // NotPaired kind, like the other failures, moves on to the next address.
    if (const auto* rejected = std::get_if<SyncPeerError::Rejected>(&error.kind);
        rejected != nullptr && rejected->reason == RejectReason::NotPaired) {
      log::info(target::kSyncService, "{} no longer trusts this device, removing it",
                target.peer.name);
      (void)forget_trusted_peer(*state, target.peer.device_id);
      if (const auto root = state->root.lock()) notify_lan_sync_changed(*root);
      break;
    }
    log::debug(target::kSyncService, "lan sync dial {} at {} failed: {}", target.peer.name,
               format_socket_address(address), debug_form(error));
  }
  std::lock_guard lock(state->dial_mutex);
  auto& dial_state = state->dial_states[target.peer.device_id];
  dial_state.dialing = false;
  if (connected) {
    dial_state.failures = 0;
    dial_state.next_attempt.reset();
  } else {
    // One failure is counted for the whole round, however many addresses were tried. The count
    // stops at its maximum because wrapping to 0 would give a wait of 0 seconds.
    if (dial_state.failures < std::numeric_limits<std::uint32_t>::max()) ++dial_state.failures;
    dial_state.next_attempt = std::chrono::steady_clock::now() +
                              state->timings.backoff_second * backoff_seconds(dial_state.failures);
  }
}

asio::awaitable<void> connection_task(std::shared_ptr<LanSyncState> state) {
  const auto executor = co_await asio::this_coro::executor;
  // Wakes the loop when a stop is requested; otherwise it could sleep for up to a full dial period
  // before checking the token.
  std::stop_callback<std::function<void()>> on_stop(
      state->stop.get_token(), [redial = state->redial] { redial->notify_one(); });
  while (!state->stop.stop_requested()) {
    const auto peers = clone_trusted_peers(*state->peers);
    for (auto& target : choose_dial_targets(*state, peers, std::chrono::steady_clock::now())) {
      asio::co_spawn(executor, dialer_session(std::move(target), state), asio::detached);
    }
    (void)co_await state->redial->notified_within(state->timings.dial_period);
  }
}

}  // namespace sv::core::sync
