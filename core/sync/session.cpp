#include "core/sync/session.h"

#include <functional>
#include <mutex>
#include <type_traits>
#include <variant>

#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/root/core_root.h"
#include "core/sync/hex.h"
#include "core/sync/identity.h"
#include "core/sync/local_device.h"
#include "core/sync/service.h"
#include "core/sync/socket_address.h"

namespace sv::core::sync {
namespace {

namespace target = log::target;

// Room for a header of 16 MiB and its length word beside the attachment.
constexpr std::uint64_t kHeaderAllowance = 16'777'220;

void notify_changed(const LanSyncState& state) {
  if (const auto root = state.root.lock()) notify_lan_sync_changed(*root);
}

// Registers the session unless the peer is no longer trusted or a session
// in the preferred direction already stands.
bool register_session(LanSyncState& state, const std::string& device_id,
                      const std::string& key_text, SessionDirection direction, SessionEntry entry) {
  std::lock_guard lock(state.sessions_mutex);
  if (!lookup_trusted_peer(*state.peers, device_id, key_text)) return false;
  if (const auto existing = state.sessions.find(device_id); existing != state.sessions.end()) {
    if (!session_replaces_existing(state.identity.device_id, device_id, direction,
                                   existing->second.outgoing)) {
      return false;
    }
    existing->second.stop.request_stop();
    state.sessions.erase(existing);
  }
  state.sessions.emplace(device_id, std::move(entry));
  return true;
}

// The peer's name, platform and address as this connection shows them.
void refresh_peer_record(LanSyncState& state, const std::string& device_id, const DeviceInfo& peer,
                         asio::ip::tcp::endpoint address) {
  address.port(peer.listen_port);
  auto locked = lock_trusted_peers(*state.peers);
  auto& peers = locked.contents().peers;
  const auto found = std::find_if(peers.begin(), peers.end(),
                                  [&](const TrustedPeer& p) { return p.device_id == device_id; });
  if (found == peers.end()) return;
  found->name = peer.name;
  found->platform = peer.platform;
  found->address = format_socket_address(address);
  found->last_seen_at = time::now_utc();
  save_peers_file(locked);
}

}  // namespace

bool session_replaces_existing(std::string_view local_id, std::string_view peer_id,
                               SessionDirection direction, bool existing_outgoing) {
  const bool prefer_outgoing = local_id < peer_id;
  const bool new_preferred = (direction == SessionDirection::Outgoing) == prefer_outgoing;
  const bool existing_preferred = existing_outgoing == prefer_outgoing;
  return new_preferred || !existing_preferred;
}

asio::awaitable<void> session_loop(SyncWriter writer, SyncReader reader, DeviceInfo peer,
                                   asio::ip::tcp::endpoint peer_address, noise::PublicKey peer_key,
                                   std::shared_ptr<LanSyncState> state,
                                   SessionDirection direction) {
  const auto session_id = state->next_session_id.fetch_add(1);
  const auto device_id = derive_device_id(peer_key);
  const auto key_text = to_hex(peer_key);
  std::stop_source stop;
  if (!register_session(*state, device_id, key_text, direction,
                        SessionEntry{stop, session_id, peer.max_attachment_bytes,
                                     direction == SessionDirection::Outgoing})) {
    log::debug(target::kSyncService, "lan sync declined session registration for {}", device_id);
    co_return;
  }
  reader.set_max_message_len(local_attachment_allowance(state->root) + kHeaderAllowance);
  refresh_peer_record(*state, device_id, peer, peer_address);
  log::info(target::kSyncService, "lan sync connected to {} ({}) via {}", peer.name, device_id,
            format_socket_address(peer_address));
  notify_changed(*state);

  {
    // Either stop closes the connection, which ends the read under way.
    std::stop_callback<std::function<void()>> on_stop(stop.get_token(), reader.closer());
    std::stop_callback<std::function<void()>> on_run_stop(state->stop.get_token(), reader.closer());
    for (bool open = true; open;) {
      auto next = co_await decode_sync_message(reader);
      if (stop.stop_requested() || state->stop.stop_requested()) break;
      if (!next) {
        log::info(target::kSyncService, "lan sync connection to {} closed: {}", device_id,
                  next.error().full());
        break;
      }
      std::visit(
          [&](const auto& message) {
            using Kind = std::decay_t<decltype(message)>;
            if constexpr (std::is_same_v<Kind, Message::Ping>) {
            } else if constexpr (std::is_same_v<Kind, Message::Unpair>) {
              log::info(target::kSyncService, "lan sync peer {} removed this device", device_id);
              (void)forget_trusted_peer(*state, device_id);
              notify_changed(*state);
              open = false;
            } else if constexpr (std::is_same_v<Kind, Message::Unknown>) {
              log::debug(target::kSyncService, "lan sync skips a message it does not understand");
            } else {
              log::debug(target::kSyncService, "lan sync ignores unexpected {}",
                         message_kind_name(next->message));
            }
          },
          next->message.kind);
    }
  }

  stop.request_stop();
  {
    std::lock_guard lock(state->sessions_mutex);
    const auto entry = state->sessions.find(device_id);
    if (entry != state->sessions.end() && entry->second.session_id == session_id) {
      state->sessions.erase(entry);
    }
  }
  log::info(target::kSyncService, "lan sync disconnected from {} ({})", peer.name, device_id);
  notify_changed(*state);
  (void)writer;  // the connection's sending half closes with the session
}

std::optional<SessionEntry> forget_trusted_peer(LanSyncState& state, std::string_view device_id) {
  std::lock_guard lock(state.sessions_mutex);
  (void)remove_trusted_peer(*state.peers, device_id);
  const auto entry = state.sessions.find(device_id);
  if (entry == state.sessions.end()) return std::nullopt;
  return entry->second;
}

}  // namespace sv::core::sync
