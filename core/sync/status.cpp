/*
 * Builds the LAN sync status as one value from the settings, the peer store, the network
 * interfaces and, while a run exists, that run's tables. build_lan_sync_status takes the run's
 * three mutexes one after another, not together, so the parts can be from slightly different
 * moments. Without a run it still reports the paired devices and the device names.
 * refresh_pairing_code needs a run: it replaces the pairing state, announces the change and then
 * answers with a newly built status.
 */
#include "core/sync/status.h"

#include <algorithm>
#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <cctype>
#include <fmt/format.h>

#include "core/root/core_root.h"
#include "core/root/events.h"
#include "core/sync/local_device.h"
#include "core/sync/service.h"

namespace sv::core::sync {
namespace {

bool is_loopback_or_link_local(const Ipv4Bytes& a) {
  return a[0] == 127 || (a[0] == 169 && a[1] == 254);
}

// Matches fe80::/10: the mask keeps the top two bits of the second byte, so febf:: still counts
// and fec0:: does not.
bool is_link_local_v6(const Ipv6Bytes& a) { return a[0] == 0xfe && (a[1] & 0xc0) == 0x80; }

void sort_unique(std::vector<std::string>& texts) {
  std::sort(texts.begin(), texts.end());
  // std::unique drops only neighbouring duplicates, hence the sort before it.
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
}

}  // namespace

bool is_virtual_adapter(std::string_view name) {
  std::string lower(name);
  // Passing a negative char to tolower is undefined, so the cast is needed for names with
  // non-ASCII bytes.
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  constexpr std::string_view kMarks[] = {
      "vethernet",
      "wsl",
      "hyper-v",
      "vmware",
      "vmnet",
      "virtualbox",
      "vboxnet",
      // Linux bridges and container links.
      "docker",
      "veth",
      "virbr",
      "br-",
  };
  // A mark counts anywhere in the name, so "vEthernet (WSL)" matches. New marks must be lower
  // case, because only the name is lowered.
  return std::any_of(std::begin(kMarks), std::end(kMarks),
                     [&](std::string_view mark) { return lower.find(mark) != std::string::npos; });
}

std::vector<Ipv4Bytes> local_ipv4_addresses(const std::vector<InterfaceAddress>& interfaces,
                                            const std::optional<Ipv4Bytes>& default_route) {
  std::vector<Ipv4Bytes> real;
  std::vector<Ipv4Bytes> virtual_ones;
  for (const auto& entry : interfaces) {
    const auto* v4 = std::get_if<Ipv4Bytes>(&entry.address);
    if (v4 == nullptr || is_loopback_or_link_local(*v4)) continue;
    (is_virtual_adapter(entry.name) ? virtual_ones : real).push_back(*v4);
  }
  // Addresses of virtual adapters are used only when there are no others, so a machine with
  // nothing else still shows something.
  auto chosen = real.empty() ? std::move(virtual_ones) : std::move(real);
  std::stable_sort(chosen.begin(), chosen.end(), [&](const Ipv4Bytes& a, const Ipv4Bytes& b) {
    const bool a_route = default_route && a == *default_route;
    const bool b_route = default_route && b == *default_route;
    if (a_route != b_route) return a_route;
    return a < b;
  });
  chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
  return chosen;
}

std::optional<Ipv4Bytes> default_route_ipv4() {
  asio::io_context context;
  asio::ip::udp::socket socket(context);
  asio::error_code ec;
  socket.open(asio::ip::udp::v4(), ec);
  if (ec) return std::nullopt;
  // Connecting a UDP socket sends no packet. It only makes the system choose a route and with it
  // the local address read below; without a route it fails and there is no answer.
  socket.connect(asio::ip::udp::endpoint(asio::ip::make_address_v4("8.8.8.8"), 53), ec);
  if (ec) return std::nullopt;
  const auto local = socket.local_endpoint(ec);
  if (ec || !local.address().is_v4()) return std::nullopt;
  return local.address().to_v4().to_bytes();
}

std::vector<std::string> reachable_addresses(
    const Result<std::vector<InterfaceAddress>>& interfaces,
    const std::optional<Ipv4Bytes>& default_route) {
  std::vector<std::string> out;
  if (!interfaces) return out;
  for (const auto& a : local_ipv4_addresses(*interfaces, default_route)) {
    out.push_back(asio::ip::address_v4(a).to_string());
  }
  std::vector<std::string> global;
  std::vector<std::string> link_local;
  for (const auto& entry : *interfaces) {
    const auto* v6 = std::get_if<Ipv6Bytes>(&entry.address);
    // Unlike IPv4, there is no fallback to virtual adapters here.
    if (v6 == nullptr || is_virtual_adapter(entry.name)) continue;
    const asio::ip::address_v6 address(*v6);
    if (address.is_unspecified() || address.is_loopback()) continue;
    // Everything that is not link-local goes with the global ones, unique local addresses such as
    // fd00::1 included.
    if (!is_link_local_v6(*v6)) {
      global.push_back(address.to_string());
    } else if (entry.index) {
      // A link-local address means something only together with its interface, so one without an
      // index is left out. The address was built without a scope, so to_string adds no zone of its
      // own.
      link_local.push_back(fmt::format("{}%{}", address.to_string(), *entry.index));
    }
  }
  sort_unique(global);
  sort_unique(link_local);
  out.insert(out.end(), global.begin(), global.end());
  out.insert(out.end(), link_local.begin(), link_local.end());
  return out;
}

LanSyncStatus build_lan_sync_status(const root::CoreRoot& root) {
  const auto& service = root.lan_sync;
  const auto configured = root::settings_snapshot(root).sync.lan.device_name;
  // Read once, so that the sections below and the running flag all speak of the same run even if
  // it ends meanwhile.
  const auto state = service.current_state();

  LanSyncStatus status;
  status.last_error = service.last_error();
  // The peer record's address is the listener of its latest session.
  for (auto& peer : clone_trusted_peers(*service.peers)) {
    // The false is the connected flag, which stays so unless the session table below holds the
    // device.
    status.paired_devices.push_back(
        PairedDeviceStatus{std::move(peer.device_id), std::move(peer.name), peer.paired_at,
                           peer.last_seen_at, peer.platform, false, std::move(peer.address)});
  }
  if (state) {
    {
      std::lock_guard lock(state->sessions_mutex);
      for (auto& device : status.paired_devices) {
        device.connected = state->sessions.contains(device.device_id);
      }
    }
    {
      const auto now = std::chrono::steady_clock::now();
      std::lock_guard lock(state->pairing_mutex);
      if (pairing_offered(state->pairing, now)) {
        status.pairing_code = state->pairing.code;
        // The offer ends on the steady clock, which has no calendar time, so the time left is
        // added to the current UTC time: 90 seconds left at 12:00:00 gives 12:01:30.
        status.pairing_offered_until =
            time::now_utc() +
            std::chrono::duration_cast<time::UtcTime::duration>(state->pairing.offered_until - now);
      }
      // Filled in whether or not a code is on offer.
      status.pairing_attempts_left = state->pairing.attempts_left;
    }
    {
      std::lock_guard lock(state->nearby_mutex);
      status.nearby_devices =
          nearby_unpaired_devices(state->nearby, *state->peers, state->protocol);
    }
    // Sorted after the lock is released; devices with equal names keep the order they were listed
    // in.
    std::stable_sort(status.nearby_devices.begin(), status.nearby_devices.end(),
                     [](const auto& a, const auto& b) { return a.name < b.name; });
    status.device_id = state->identity.device_id;
    status.listen_port = state->listen_port;
  }
  status.device_name = lan_sync_device_name(configured);
  status.default_device_name = default_device_name();
  if (const auto control = service.control()) {
    if (control->loopback_only) {
      status.addresses = {"127.0.0.1", "::1"};
    } else {
      status.addresses = reachable_addresses(service.interfaces(), default_route_ipv4());
    }
  }
  status.running = state != nullptr;
  return status;
}

asio::awaitable<Result<LanSyncStatus>> lan_sync_status(std::shared_ptr<root::CoreRoot> root) {
  // The coroutine's own shared_ptr keeps the root alive until it has run.
  co_return build_lan_sync_status(*root);
}

Error sync_error_to_message(const root::CoreRoot& root, errors::UserError code) {
  return errors::user_error(root::settings_message_language(root), code);
}

Result<std::shared_ptr<LanSyncState>> require_lan_sync_running(const root::CoreRoot& root) {
  auto state = root.lan_sync.current_state();
  if (!state) return fail(sync_error_to_message(root, errors::UserError::LanSyncOff));
  return state;
}

asio::awaitable<Result<LanSyncStatus>> refresh_pairing_code(std::shared_ptr<root::CoreRoot> root) {
  {
    SV_CO_TRY(auto state, require_lan_sync_running(*root));
    // The code is generated before the lock is taken, so the mutex is held only for the swap.
    auto fresh = generate_pairing_code();
    fresh.offered_until = std::chrono::steady_clock::now() + kPairingOffer;
    std::lock_guard lock(state->pairing_mutex);
    // The whole pairing state is exchanged, the attempts left included. The old one ends up in
    // fresh, which is destroyed after the lock because it was declared before it.
    std::swap(state->pairing, fresh);
  }
  // The block above has ended, so pairing_mutex is free again; building the status locks it once
  // more.
  notify_lan_sync_changed(*root);
  co_return build_lan_sync_status(*root);
}

}  // namespace sv::core::sync
