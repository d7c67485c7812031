/*
 * Filters the discovery table down to devices that can still be paired, and marks whether each one
 * speaks a protocol version this device knows.
 */
#include "core/sync/nearby.h"

#include <algorithm>

#include "core/sync/socket_address.h"

namespace sv::core::sync {

bool protocol_ranges_overlap(const VersionRange& a, const VersionRange& b) {
  // Both ends count: 1-3 and 3-5 give 3 <= 3 and overlap, 1-2 and 3-4 give 3 <= 2 and do not.
  return std::max(a.min, b.min) <= std::min(a.max, b.max);
}

std::vector<NearbyUnpairedDevice> nearby_unpaired_devices(const NearbyDeviceTable& nearby,
                                                          PeerTable& peers,
                                                          const VersionRange& local) {
  std::vector<NearbyUnpairedDevice> out;
  for (const auto& [id, device] : nearby) {
    if (find_trusted_peer(peers, id)) continue;
    // Guards the front() call below.
    if (device.addresses.empty()) continue;
    out.push_back(NearbyUnpairedDevice{
        .device_id = id,
        .name = device.name,
        .address = format_socket_address(device.addresses.front()),
        .platform = device.platform,
        .compatible = protocol_ranges_overlap(device.protocol, local),
    });
  }
  return out;
}

}  // namespace sv::core::sync
