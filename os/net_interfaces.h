#pragma once

// The machine's network interfaces for LAN sync (core/sync/net_interfaces.h):
// one entry for each unicast IPv4 or IPv6 address in the preferred state,
// adapter after adapter. Linux asks the kernel over rtnetlink and skips
// tentative, deprecated and duplicate addresses (os/posix/net_interfaces.cpp);
// Windows reads GetAdaptersAddresses and keeps the addresses whose
// duplicate-address detection has reached the preferred state
// (os/win/net_interfaces.cpp). A blocking call, short.

#include <vector>

#include "core/error.h"
#include "core/sync/net_interfaces.h"

namespace sv::os {

[[nodiscard]] Result<std::vector<core::sync::InterfaceAddress>> list_network_interfaces();

}  // namespace sv::os
