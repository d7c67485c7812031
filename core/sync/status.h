#pragma once

// The one snapshot of LAN sync that the views read, redrawn on every
// LanSyncChanged, and the guard that refuses an action while LAN sync is off.

#include <asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/item_kinds.h"
#include "core/error.h"
#include "core/errors/user_error.h"
#include "core/sync/nearby.h"
#include "core/sync/net_interfaces.h"
#include "core/time/rfc3339.h"

namespace sv::core::root {
class CoreRoot;
}  // namespace sv::core::root

namespace sv::core::sync {

struct LanSyncState;

struct PairedDeviceStatus {
  std::string device_id;
  std::string name;
  time::UtcTime paired_at{};
  std::optional<time::UtcTime> last_seen_at;
  db::Platform platform = db::Platform::Windows;
  bool connected = false;
  // Where its latest session reached it ("192.168.1.8:41573"), kept while
  // it is offline; none before a first session.
  std::optional<std::string> address;
  friend bool operator==(const PairedDeviceStatus&, const PairedDeviceStatus&) = default;
};

struct LanSyncStatus {
  bool running = false;
  bool supported = true;
  std::string device_name;
  std::string default_device_name;
  std::optional<std::string> device_id;
  std::optional<std::uint16_t> listen_port;
  // Where other devices can reach this one, without the port.
  std::vector<std::string> addresses;
  // Present while running and while the user offers a pairing with attempts
  // left; the offer ends at `pairing_offered_until`.
  std::optional<std::string> pairing_code;
  std::optional<time::UtcTime> pairing_offered_until;
  std::uint8_t pairing_attempts_left = 0;
  std::vector<PairedDeviceStatus> paired_devices;
  std::vector<NearbyUnpairedDevice> nearby_devices;  // sorted by name, byte order
  std::optional<std::string> last_error;
};

// Whether an adapter of that name is a virtual one (a VM's or container's
// switch) by its lower-cased name.
[[nodiscard]] bool is_virtual_adapter(std::string_view name);

// This machine's IPv4 addresses for other devices, best first: no loopback
// or link-local address, real adapters before virtual ones (virtual ones
// only when there is nothing else), the address of the default route first
// and the others in ascending order. `default_route` is that address, when
// known.
[[nodiscard]] std::vector<Ipv4Bytes> local_ipv4_addresses(
    const std::vector<InterfaceAddress>& interfaces, const std::optional<Ipv4Bytes>& default_route);
// The local address of the default route, found by connecting a UDP socket
// (no datagram is sent); nothing when there is no route.
[[nodiscard]] std::optional<Ipv4Bytes> default_route_ipv4();

// The addresses of the status for a listener bound to every interface: the
// IPv4 addresses as above, then the global IPv6 addresses and the
// link-local ones written with "%" and the interface index, each group
// sorted and without duplicates. An interface list that cannot be read
// yields no addresses from it.
[[nodiscard]] std::vector<std::string> reachable_addresses(
    const Result<std::vector<InterfaceAddress>>& interfaces,
    const std::optional<Ipv4Bytes>& default_route);

// The snapshot of this moment. Never fails.
[[nodiscard]] LanSyncStatus build_lan_sync_status(const root::CoreRoot& root);
// The snapshot as a core-root operation.
asio::awaitable<Result<LanSyncStatus>> lan_sync_status(std::shared_ptr<root::CoreRoot> root);

// The error of `code` in the interface language in force now.
[[nodiscard]] Error sync_error_to_message(const root::CoreRoot& root, errors::UserError code);

// The running state, or "Turn on LAN sync first" in the interface language.
[[nodiscard]] Result<std::shared_ptr<LanSyncState>> require_lan_sync_running(
    const root::CoreRoot& root);

// Replaces the pairing code with a fresh one with five attempts, offered for
// kPairingOffer, posts LanSyncChanged and answers the status;
// while LAN sync is off it fails with "Turn on LAN sync first" and changes
// nothing.
asio::awaitable<Result<LanSyncStatus>> refresh_pairing_code(std::shared_ptr<root::CoreRoot> root);

}  // namespace sv::core::sync
