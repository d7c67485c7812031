/*
 * Converts socket address text to asio endpoints and back by numeric parsing alone, so no host
 * name is ever looked up. parse_socket_address chooses its branch by the first character: "["
 * means IPv6, anything else is split at the first colon as IPv4 and port. The pieces go through
 * the address parsers and parse_decimal, and one piece that fails makes the whole result nullopt.
 * format_socket_address goes the other way and writes the zone as a number, so that its text
 * parses back to the same endpoint.
 */
#include "core/sync/socket_address.h"

#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#endif

#include <array>
#include <cstring>
#include <limits>

#include <fmt/format.h>

namespace sv::core::sync {
namespace {

// inet_pton wants a C string; a text holding a zero byte is no address.
bool as_c_string(std::string_view text, std::string& out) {
  if (text.find('\0') != std::string_view::npos) return false;
  out.assign(text);
  return true;
}

}  // namespace

std::optional<asio::ip::address_v4> parse_ipv4_address(std::string_view text) {
  std::string c;
  if (!as_c_string(text, c)) return std::nullopt;
  asio::ip::address_v4::bytes_type bytes{};
  // glibc's parser takes exactly four decimal parts and refuses leading zeros.
  if (::inet_pton(AF_INET, c.c_str(), bytes.data()) != 1) return std::nullopt;
  // inet_pton writes network byte order, which is also the order of asio's bytes_type, so nothing
  // is swapped.
  return asio::ip::address_v4(bytes);
}

std::optional<asio::ip::address_v6> parse_ipv6_address(std::string_view text) {
  std::string c;
  if (!as_c_string(text, c)) return std::nullopt;
  asio::ip::address_v6::bytes_type bytes{};
  if (::inet_pton(AF_INET6, c.c_str(), bytes.data()) != 1) return std::nullopt;
  return asio::ip::address_v6(bytes);
}

std::optional<std::uint32_t> parse_decimal(std::string_view text, std::uint32_t max,
                                           bool allow_plus) {
  // Only one plus is removed: "++5" then fails at the digit check and a lone "+" at the empty
  // check.
  if (allow_plus && !text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checking after each digit keeps the value at most max before the next multiplication, so 64
    // bits cannot overflow however long the text is. With max 65535, "65536" reaches 6553 * 10 + 6
    // and is refused; "0080" is accepted as 80.
    if (value > max) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::optional<asio::ip::tcp::endpoint> parse_socket_address(std::string_view text) {
  constexpr std::uint32_t kMaxPort = std::numeric_limits<std::uint16_t>::max();
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find(']');
    // The port is required, so "[::1]" alone is refused. The length test comes before text[close +
    // 1] is read, and it also keeps close + 2 within what substr accepts.
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      return std::nullopt;
    }
    const auto port = parse_decimal(text.substr(close + 2), kMaxPort, false);
    if (!port) return std::nullopt;
    // For "[fe80::1%12]:41573" the host is "fe80::1%12"; the zone 12 is split off below, because
    // the address parser takes no zone.
    std::string_view host = text.substr(1, close - 1);
    std::uint32_t scope = 0;
    if (const auto percent = host.find('%'); percent != std::string_view::npos) {
      const auto zone =
          parse_decimal(host.substr(percent + 1), std::numeric_limits<std::uint32_t>::max(), false);
      if (!zone) return std::nullopt;
      scope = *zone;
      host = host.substr(0, percent);
    }
    auto address = parse_ipv6_address(host);
    if (!address) return std::nullopt;
    address->scope_id(scope);
    return asio::ip::tcp::endpoint(*address, static_cast<std::uint16_t>(*port));
  }
  // An IPv6 address without brackets fails here: "::1" has its first colon at 0, which leaves an
  // empty IPv4 part.
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto address = parse_ipv4_address(text.substr(0, colon));
  const auto port = parse_decimal(text.substr(colon + 1), kMaxPort, false);
  if (!address || !port) return std::nullopt;
  return asio::ip::tcp::endpoint(*address, static_cast<std::uint16_t>(*port));
}

std::string format_ipv6_address(const asio::ip::address_v6::bytes_type& bytes) {
  std::array<unsigned, 8> groups{};
  for (std::size_t i = 0; i < groups.size(); ++i) {
    groups[i] = (unsigned{bytes[2 * i]} << 8) | bytes[2 * i + 1];
  }
  // An IPv4-mapped address keeps its IPv4 part in dotted decimal.
  if (groups[0] == 0 && groups[1] == 0 && groups[2] == 0 && groups[3] == 0 && groups[4] == 0 &&
      groups[5] == 0xffff) {
    return fmt::format("::ffff:{}.{}.{}.{}", bytes[12], bytes[13], bytes[14], bytes[15]);
  }
  // The longest run of two or more zero groups becomes "::", the first of
  // equally long ones (RFC 5952).
  std::size_t best_start = groups.size();
  std::size_t best_length = 1;
  for (std::size_t i = 0; i < groups.size();) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < groups.size() && groups[end] == 0) ++end;
    // Being strictly longer is what lets the first of equal runs win: 2001:db8:0:0:1:0:0:1 becomes
    // 2001:db8::1:0:0:1. Without a qualifying run best_start stays 8, an index the output loop
    // never reaches.
    if (end - i > best_length) {
      best_start = i;
      best_length = end - i;
    }
    i = end;
  }
  std::string out;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (i == best_start) {
      out += "::";
      // Together with the loop's own increment this skips the run. For fe80::1 the run starts at 1
      // with length 6, so i becomes 6, then 7, and the last group follows "::" without another
      // colon.
      i += best_length - 1;
      continue;
    }
    if (!out.empty() && out.back() != ':') out += ':';
    out += fmt::format("{:x}", groups[i]);
  }
  return out;
}

std::string format_socket_address(const asio::ip::tcp::endpoint& endpoint) {
  const auto address = endpoint.address();
  if (address.is_v4()) {
    return fmt::format("{}:{}", address.to_v4().to_string(), endpoint.port());
  }
  // Not address_v6::to_string: that writes a link-local zone as the
  // interface's name where one exists.
  const auto v6 = address.to_v6();
  const auto text = format_ipv6_address(v6.to_bytes());
  if (v6.scope_id() != 0) return fmt::format("[{}%{}]:{}", text, v6.scope_id(), endpoint.port());
  return fmt::format("[{}]:{}", text, endpoint.port());
}

}  // namespace sv::core::sync
