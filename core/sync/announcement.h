#pragma once

// The DNS-SD announcement of LAN sync: the instance and full names, the TXT
// properties this device announces, and what a browsed record of another
// device says, checked. Outside input: a record that does not describe a
// usable device is dropped, never trusted in part.

#include <asio/ip/tcp.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/sync/mdns.h"
#include "core/sync/nearby.h"
#include "core/sync/net_interfaces.h"
#include "core/sync/wire.h"

namespace sv::core::sync {

inline constexpr std::string_view kLanSyncServiceType = "_skelvoran._tcp.local.";

// The instance name of a device id: "." and "\" preceded by "\".
[[nodiscard]] std::string escape_instance_name(std::string_view device_id);
// The instance name, ".", and the service type.
[[nodiscard]] std::string lan_sync_full_name(std::string_view device_id);
// The device id of a full name: the name without "." + the service type;
// nothing when it does not end so.
[[nodiscard]] std::optional<std::string> device_id_from_fullname(std::string_view full_name);

// `value` cut at a UTF-8 character boundary so that key, "=" and value fit
// one TXT entry.
[[nodiscard]] std::string fit_txt_value(std::string_view key, std::string_view value);

// The TXT properties of the announcement, in order: id, name (cut to fit),
// pf, v, vmin.
[[nodiscard]] TxtProperties lan_sync_txt_properties(std::string_view device_id,
                                                    std::string_view device_name,
                                                    const VersionRange& protocol);

// A nearby device as an announcement describes it, with its id.
struct NearbyAnnouncement {
  std::string device_id;
  NearbyDevice device;  // addresses in the announced order
};
struct NearbyRemoval {
  std::string device_id;
};
using NearbyEvent = std::variant<NearbyAnnouncement, NearbyRemoval>;

// The nearby-device event of a browse event, or nothing for an event to
// ignore: a malformed announcement (id not matching the instance, unreadable
// version, unknown platform, no usable address), the local device's own, or
// one that is neither resolved nor removed.
[[nodiscard]] std::optional<NearbyEvent> nearby_event_of(const MdnsBrowseEvent& event,
                                                         std::string_view local_device_id);

// 0: IPv4 in the /24 of a local IPv4 address; 1: other IPv4; 2: IPv6 outside
// fe80::/10; 3: IPv6 link-local.
[[nodiscard]] int peer_address_rank(const asio::ip::tcp::endpoint& address,
                                    const std::vector<Ipv4Bytes>& local_ipv4);

}  // namespace sv::core::sync
