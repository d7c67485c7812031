// Browsed DNS-SD records of other devices: any record gives a device or
// nothing, and a device always has a usable, duplicate-free address list, a
// sane protocol range and the id of its instance name. The name cut keeps
// a prefix that fits a TXT entry and stays valid UTF-8.
//
// Input: one byte with the number of addresses (at most 7), each address as
// a family byte (even: IPv4, odd: IPv6), an interface byte and 16 address
// bytes, then the port (2 bytes, big-endian), then length-prefixed strings:
// the full name, then the TXT entries ("key=value").
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "core/sync/announcement.h"
#include "core/text/utf8.h"

namespace lan = sv::core::sync;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::size_t at = 0;
  if (size < 1) return 0;
  const std::size_t count = data[at++] % 8;
  lan::MdnsResolved record;
  for (std::size_t i = 0; i < count; ++i) {
    if (size - at < 18) return 0;
    const bool v6 = (data[at] & 1) != 0;
    const std::uint8_t index = data[at + 1];
    const auto interface = index == 0 ? std::nullopt : std::optional<std::uint32_t>(index);
    if (v6) {
      lan::Ipv6Bytes bytes{};
      std::memcpy(bytes.data(), data + at + 2, bytes.size());
      record.addresses.push_back({bytes, interface});
    } else {
      lan::Ipv4Bytes bytes{};
      std::memcpy(bytes.data(), data + at + 2, bytes.size());
      record.addresses.push_back({bytes, interface});
    }
    at += 18;
  }
  if (size - at < 2) return 0;
  record.port = static_cast<std::uint16_t>(data[at] << 8 | data[at + 1]);
  at += 2;
  bool first = true;
  while (at < size) {
    const std::size_t length = data[at];
    ++at;
    const std::size_t n = std::min(length, size - at);
    const std::string entry(reinterpret_cast<const char*>(data + at), n);
    at += n;
    if (first) {
      record.full_name = entry;
      first = false;
      continue;
    }
    const auto equals = entry.find('=');
    record.txt.emplace_back(entry.substr(0, equals),
                            equals == std::string::npos ? "" : entry.substr(equals + 1));
  }

  const auto cut = lan::fit_txt_value("name", record.full_name);
  if (cut.size() > 250 || record.full_name.compare(0, cut.size(), cut) != 0) std::abort();
  if (sv::core::text::is_valid_utf8(record.full_name) && !sv::core::text::is_valid_utf8(cut)) {
    std::abort();
  }

  const auto event = lan::nearby_event_of(record, "0123456789abcdef0123");
  if (!event) return 0;
  const auto& announced = std::get<lan::NearbyAnnouncement>(*event);
  if (lan::device_id_from_fullname(record.full_name) != announced.device_id) std::abort();
  if (announced.device_id == "0123456789abcdef0123") std::abort();
  const auto& device = announced.device;
  if (device.addresses.empty() || device.protocol.min > device.protocol.max) std::abort();
  for (std::size_t i = 0; i < device.addresses.size(); ++i) {
    const auto& address = device.addresses[i].address();
    if (address.is_loopback() || address.is_unspecified()) std::abort();
    if (address.is_v6() && address.to_v6().is_link_local() && address.to_v6().scope_id() == 0) {
      std::abort();
    }
    if (device.addresses[i].port() != record.port) std::abort();
    for (std::size_t j = 0; j < i; ++j) {
      if (device.addresses[j] == device.addresses[i]) std::abort();
    }
  }
  return 0;
}
