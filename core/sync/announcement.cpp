/*
 * Translates between device data and the mDNS records of LAN sync, in both directions. Outgoing,
 * it builds the service name and the TXT properties, cutting the device name to fit. Incoming, it
 * turns a browse event into an announcement or a removal, and drops records it cannot read as well
 * as those of the local device. The functions keep no state; the last one grades a peer's address
 * against the local IPv4 addresses.
 */
#include "core/sync/announcement.h"

#include <algorithm>

#include "core/sync/socket_address.h"
#include "core/text/utf8.h"

namespace sv::core::sync {
namespace {

using asio::ip::tcp;

// What this build announces as "pf"; readers accept all three.
#ifdef _WIN32
constexpr std::string_view kLocalPlatform = "windows";
#else
constexpr std::string_view kLocalPlatform = "linux";
#endif

// Keys are matched by exact case and the first match wins. The pointer leads into txt and is valid
// only while txt is unchanged.
const std::string* find_property(const TxtProperties& txt, std::string_view key) {
  for (const auto& [k, v] : txt) {
    if (k == key) return &v;
  }
  return nullptr;
}

std::optional<std::uint16_t> parse_version(const std::string& text) {
  // The cast below relies on the 0xffff bound given here.
  const auto value = parse_decimal(text::trim_unicode_whitespace(text), 0xffff, true);
  if (!value) return std::nullopt;
  return static_cast<std::uint16_t>(*value);
}

std::optional<db::Platform> parse_platform(const std::string& text) {
  if (text == "macos") return db::Platform::Macos;
  if (text == "windows") return db::Platform::Windows;
  if (text == "linux") return db::Platform::Linux;
  return std::nullopt;
}

bool is_link_local(const asio::ip::address_v6& a) {
  const auto bytes = a.to_bytes();
  // Matches fe80::/10: 0xbf & 0xc0 is 0x80, so febf is still link-local, while fec0 gives 0xc0 and
  // is not.
  return bytes[0] == 0xfe && (bytes[1] & 0xc0) == 0x80;
}

// The socket address of an announced address, or nothing for one that no
// other device can use.
std::optional<tcp::endpoint> usable_address(const MdnsAddress& announced, std::uint16_t port) {
  if (const auto* v4 = std::get_if<Ipv4Bytes>(&announced.address)) {
    const asio::ip::address_v4 a(*v4);
    if (a.is_unspecified() || (*v4)[0] == 127) return std::nullopt;
    return tcp::endpoint(a, port);
  }
  asio::ip::address_v6 a(std::get<Ipv6Bytes>(announced.address));
  if (a.is_unspecified() || a.is_loopback()) return std::nullopt;
  if (is_link_local(a)) {
    // A link-local address means something only on one interface, so it is dropped when none is
    // named; index 0 names none.
    if (!announced.interface_index || *announced.interface_index == 0) return std::nullopt;
    a.scope_id(*announced.interface_index);
  }
  return tcp::endpoint(a, port);
}

std::optional<NearbyEvent> announcement_of(const MdnsResolved& record,
                                           std::string_view local_device_id) {
  auto device_id = device_id_from_fullname(record.full_name);
  if (!device_id) return std::nullopt;
  const auto* id = find_property(record.txt, "id");
  // The id must appear both in the service name and as a property, and the two must agree.
  if (id == nullptr || text::trim_unicode_whitespace(*id) != *device_id) return std::nullopt;
  const auto* v = find_property(record.txt, "v");
  if (v == nullptr) return std::nullopt;
  const auto max = parse_version(*v);
  if (!max) return std::nullopt;
  // Without "vmin" the range is the single version "v". A "vmin" above "v" is lowered to it, so 5
  // with a "v" of 3 gives 3 to 3 and the range is never inverted.
  auto min = *max;
  if (const auto* vmin = find_property(record.txt, "vmin")) {
    const auto parsed = parse_version(*vmin);
    if (!parsed) return std::nullopt;
    min = std::min(*parsed, *max);
  }
  const auto* pf = find_property(record.txt, "pf");
  if (pf == nullptr) return std::nullopt;
  const auto platform = parse_platform(*pf);
  if (!platform) return std::nullopt;

  std::vector<tcp::endpoint> addresses;
  for (const auto& announced : record.addresses) {
    const auto address = usable_address(announced, record.port);
    if (!address) continue;
    // Repeats are dropped and the announced order is kept. The scope id takes part in the
    // comparison, so one link-local address on two interfaces stays twice.
    if (std::find(addresses.begin(), addresses.end(), *address) == addresses.end()) {
      addresses.push_back(*address);
    }
  }
  if (addresses.empty()) return std::nullopt;
  if (*device_id == local_device_id) return std::nullopt;

  const auto* name = find_property(record.txt, "name");
  NearbyDevice device{
      .name = name != nullptr ? *name : *device_id,
      .platform = *platform,
      .protocol = VersionRange{min, *max},
      .addresses = std::move(addresses),
  };
  // The id is moved only now, because the own-device test and the fallback name above still read
  // it.
  return NearbyAnnouncement{std::move(*device_id), std::move(device)};
}

}  // namespace

std::string escape_instance_name(std::string_view device_id) {
  std::string out;
  out.reserve(device_id.size());
  for (const char c : device_id) {
    // The backslash is escaped too, so that one in the id cannot be taken for an escape: a.b\c
    // becomes a\.b\\c.
    if (c == '.' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::string lan_sync_full_name(std::string_view device_id) {
  return escape_instance_name(device_id) + "." + std::string(kLanSyncServiceType);
}

std::optional<std::string> device_id_from_fullname(std::string_view full_name) {
  const std::string suffix = "." + std::string(kLanSyncServiceType);
  // The suffix starts with the dot that ends the instance name. A name made of the suffix alone
  // gives an empty id, not nothing.
  if (full_name.size() < suffix.size() || !full_name.ends_with(suffix)) return std::nullopt;
  return std::string(full_name.substr(0, full_name.size() - suffix.size()));
}

std::string fit_txt_value(std::string_view key, std::string_view value) {
  // An entry is key, "=" and value, hence the extra 1. The comparison keeps the unsigned
  // subtraction from wrapping when the key alone fills the entry.
  const std::size_t room = kMaxTxtEntryBytes > key.size() ? kMaxTxtEntryBytes - key.size() - 1 : 0;
  if (value.size() <= room) return std::string(value);
  // The value is longer than room, so value[cut] exists. With room 11 and a character in bytes 9
  // to 11, cut goes back to 9 and the whole character is left out.
  std::size_t cut = room;
  // Step back over continuation bytes to the start of the cut character.
  while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xc0) == 0x80) --cut;
  return std::string(value.substr(0, cut));
}

TxtProperties lan_sync_txt_properties(std::string_view device_id, std::string_view device_name,
                                      const VersionRange& protocol) {
  return {
      {"id", std::string(device_id)},         {"name", fit_txt_value("name", device_name)},
      {"pf", std::string(kLocalPlatform)},    {"v", std::to_string(protocol.max)},
      {"vmin", std::to_string(protocol.min)},
  };
}

std::optional<NearbyEvent> nearby_event_of(const MdnsBrowseEvent& event,
                                           std::string_view local_device_id) {
  if (const auto* resolved = std::get_if<MdnsResolved>(&event)) {
    return announcement_of(*resolved, local_device_id);
  }
  if (const auto* removed = std::get_if<MdnsRemoved>(&event)) {
    auto device_id = device_id_from_fullname(removed->full_name);
    // The local device's own removal is dropped, just as its announcement is.
    if (!device_id || *device_id == local_device_id) return std::nullopt;
    return NearbyRemoval{std::move(*device_id)};
  }
  return std::nullopt;
}

int peer_address_rank(const tcp::endpoint& address, const std::vector<Ipv4Bytes>& local_ipv4) {
  const auto ip = address.address();
  if (ip.is_v4()) {
    const auto bytes = ip.to_v4().to_bytes();
    const bool same_subnet = std::any_of(local_ipv4.begin(), local_ipv4.end(), [&](const auto& l) {
      return l[0] == bytes[0] && l[1] == bytes[1] && l[2] == bytes[2];
    });
    return same_subnet ? 0 : 1;
  }
  return is_link_local(ip.to_v6()) ? 3 : 2;
}

}  // namespace sv::core::sync
