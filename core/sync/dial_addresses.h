#pragma once

// Turning the address a user typed for another device into the socket
// addresses to dial, in the order to try them. Four forms are accepted, tried
// in this order on the text trimmed of white space:
//
//   1. a socket address: "192.168.1.8:41573", "[fe80::1%12]:41573";
//   2. a bare IP address, which gets DEFAULT_SYNC_PORT: "192.168.1.8", "fe80::1";
//   3. an IPv6 address with a zone that is a number or the name of a network
//      interface (its index becomes the scope id), bracketed with an optional
//      port or bare: "[fe80::1%Ethernet 2]:5000", "fe80::1%12";
//   4. a host name, with or without a port, resolved by the system resolver:
//      "laptop", "laptop:5000".
//
// The literal forms never reach the resolver, and the interface list is read
// only for a zone that is not a number. Nothing is cached and nothing is
// logged: the answer is a non-empty list or nothing, which the callers show
// as "Enter an address like 192.168.1.8:41573 or [fe80::1%12]:41573".

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "core/runtime/runtime.h"
#include "core/sync/net_interfaces.h"

namespace sv::core::sync {

// The port of LAN sync, and of a typed address that names none.
inline constexpr std::uint16_t DEFAULT_SYNC_PORT = 41573;

// The addresses to dial for the `typed` text, or nothing. Only a host-name lookup
// suspends the caller: it runs on the runtime's blocking pool, bounded by the
// resolver's own time-outs. `list_interfaces` runs on the calling thread,
// and only for a zone name.
[[nodiscard]] asio::awaitable<std::optional<std::vector<asio::ip::tcp::endpoint>>>
resolve_dial_addresses(runtime::RuntimeHandle runtime, std::string typed,
                       InterfaceLister list_interfaces);

}  // namespace sv::core::sync
