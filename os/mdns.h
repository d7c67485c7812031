#pragma once

// The mDNS / DNS-SD service of nearby-device discovery
// (core/sync/mdns.h). Linux talks to the Avahi daemon over D-Bus through the
// Avahi client library, on a threaded poll of its own
// (os/posix/avahi_mdns.cpp); Windows uses DnsServiceRegister and
// DnsServiceBrowse (os/win/dns_service_mdns.cpp). Without a daemon or the
// API the creation fails, and discovery is unavailable.

#include <memory>

#include "core/error.h"
#include "core/sync/mdns.h"

namespace sv::os {

[[nodiscard]] Result<std::unique_ptr<core::sync::MdnsService>> create_mdns_service();

}  // namespace sv::os
