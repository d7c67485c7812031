#pragma once

// The devices that discovery reports on the local network, and those of them
// that can still be paired.

#include <map>
#include <string>
#include <vector>

#include <asio/ip/tcp.hpp>

#include "core/db/item_kinds.h"
#include "core/sync/peers.h"
#include "core/sync/wire.h"

namespace sv::core::sync {

// A device that discovery currently reports (its device id is its key in
// the table).
struct NearbyDevice {
  std::string name;
  db::Platform platform = db::Platform::Windows;
  VersionRange protocol;  // the range it announced
  // Its socket addresses in the order to dial them.
  std::vector<asio::ip::tcp::endpoint> addresses;
};

// The nearby-device table, by device id.
using NearbyDeviceTable = std::map<std::string, NearbyDevice>;

// A nearby device that is not paired with this one.
struct NearbyUnpairedDevice {
  std::string device_id;
  std::string name;
  std::string address;  // its first address: "192.168.1.8:41573", "[fe80::1%12]:41573"
  db::Platform platform = db::Platform::Windows;
  bool compatible = false;  // its protocol range and the local one overlap
  friend bool operator==(const NearbyUnpairedDevice&, const NearbyUnpairedDevice&) = default;
};

// Whether two protocol ranges share a version.
[[nodiscard]] bool protocol_ranges_overlap(const VersionRange& a, const VersionRange& b);

// The devices of the table, in its order, that are no trusted peer and have
// an address. The caller holds the nearby table's lock; the peer table's is
// taken for each device.
[[nodiscard]] std::vector<NearbyUnpairedDevice> nearby_unpaired_devices(
    const NearbyDeviceTable& nearby, PeerTable& peers, const VersionRange& local);

}  // namespace sv::core::sync
