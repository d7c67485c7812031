#pragma once

// The machine's network interfaces as LAN sync sees them: one entry for each
// unicast address, IPv4 or IPv6, that is in the preferred state (neither
// tentative nor deprecated), adapter after adapter in the system's order.
// The OS layer lists them (os/net_interfaces.h: rtnetlink on Linux,
// GetAdaptersAddresses on Windows); the rules that use them live here and
// take the listing as a function, so that tests can hand in their own.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/error.h"

namespace sv::core::sync {

using Ipv4Bytes = std::array<std::uint8_t, 4>;
using Ipv6Bytes = std::array<std::uint8_t, 16>;

struct InterfaceAddress {
  // The adapter's name as the system shows it (Windows: its friendly name,
  // such as "Ethernet 2"; Linux: "eth0"), UTF-8. Every entry of one adapter
  // carries the same name.
  std::string name;
  // The adapter's interface index for the address's family (Windows keeps
  // one for IPv4 and one for IPv6); none when the system gives 0.
  std::optional<std::uint32_t> index;
  std::variant<Ipv4Bytes, Ipv6Bytes> address;
  friend bool operator==(const InterfaceAddress&, const InterfaceAddress&) = default;
};

// Lists the interface entries, or fails with the system's error.
using InterfaceLister = std::function<Result<std::vector<InterfaceAddress>>()>;

}  // namespace sv::core::sync
