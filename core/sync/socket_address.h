#pragma once

// Socket addresses in their standard text forms: dotted decimal for IPv4,
// the forms of RFC 4291 for IPv6, a port after a colon, an IPv6 address in
// brackets when a port follows, and a numeric zone after "%"
// ("192.168.1.8:41573", "[fe80::1%12]:41573").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <asio/ip/address_v4.hpp>
#include <asio/ip/address_v6.hpp>
#include <asio/ip/tcp.hpp>

namespace sv::core::sync {

// An IPv4 address in dotted decimal, four parts, no leading zeros.
[[nodiscard]] std::optional<asio::ip::address_v4> parse_ipv4_address(std::string_view text);
// An IPv6 address in a text form of RFC 4291, without brackets or zone.
[[nodiscard]] std::optional<asio::ip::address_v6> parse_ipv6_address(std::string_view text);

// A decimal number of at most `max`, optionally after one "+" when
// `allow_plus` is set; nothing for an empty text, another character or a
// larger value.
[[nodiscard]] std::optional<std::uint32_t> parse_decimal(std::string_view text, std::uint32_t max,
                                                         bool allow_plus);

// "a.b.c.d:port" or "[ipv6]:port" / "[ipv6%zone]:port" with a numeric zone.
[[nodiscard]] std::optional<asio::ip::tcp::endpoint> parse_socket_address(std::string_view text);

// The text of an IPv6 address after RFC 5952: lower-case hex, the longest
// run of zero groups as "::", dotted decimal only for an IPv4-mapped one.
[[nodiscard]] std::string format_ipv6_address(const asio::ip::address_v6::bytes_type& bytes);

// The standard text of an address with its port: "192.168.1.8:41573",
// "[fe80::1%12]:41573" (the zone only when the scope id is not 0).
[[nodiscard]] std::string format_socket_address(const asio::ip::tcp::endpoint& endpoint);

}  // namespace sv::core::sync
