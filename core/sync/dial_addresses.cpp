/*
 * Turns typed text into endpoints by trying parsers from the strictest form to the loosest.
 * resolve_dial_addresses runs on the caller's coroutine and returns at the first literal form that
 * fits. Text left over is either refused for its brackets or percent sign, or handed to
 * lookup_host on the blocking pool. The reason for a failure is dropped on the way, so callers see
 * only an empty optional.
 */
#include "core/sync/dial_addresses.h"

#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <sys/socket.h>
#endif

#include <cstring>
#include <limits>
#include <memory>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "core/sync/socket_address.h"
#include "core/text/utf8.h"

namespace sv::core::sync {
namespace {

using Endpoint = asio::ip::tcp::endpoint;
// Passed to parse_decimal as the upper limit, so the later casts to 16 bits lose nothing: 70000 is
// refused, not wrapped to 4464.
constexpr std::uint32_t kMaxPort = std::numeric_limits<std::uint16_t>::max();

// Step 3: a bare address without port or zone.
std::optional<Endpoint> bare_address(std::string_view text) {
  if (const auto v4 = parse_ipv4_address(text)) return Endpoint(*v4, DEFAULT_SYNC_PORT);
  // The whole text has to be the address, so "::1:8080" is not port 8080 on ::1 but the address
  // ::1:8080 with port 41573.
  if (const auto v6 = parse_ipv6_address(text)) return Endpoint(*v6, DEFAULT_SYNC_PORT);
  return std::nullopt;
}

// The index of the first interface entry of this name, compared byte for
// byte; a first entry without an index ends the search.
std::optional<std::uint32_t> interface_index(std::string_view name,
                                             const InterfaceLister& list_interfaces) {
  if (!list_interfaces) return std::nullopt;
  const auto entries = list_interfaces();
  if (!entries) return std::nullopt;
  for (const auto& entry : *entries) {
    if (entry.name == name) return entry.index;
  }
  return std::nullopt;
}

// Step 4: an IPv6 address with a numeric or named zone.
std::optional<Endpoint> zoned_address(std::string_view text,
                                      const InterfaceLister& list_interfaces) {
  std::string_view host = text;
  std::uint16_t port = DEFAULT_SYNC_PORT;
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // For "[fe80::1%12]:5000" the bracket closes at index 11, so host becomes the ten characters
    // "fe80::1%12" and rest becomes ":5000".
    host = text.substr(1, close - 1);
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      // This parse is looser than the one for plain socket addresses: the tests expect ":+5000" to
      // give 5000 here.
      const auto parsed = parse_decimal(rest.substr(1), kMaxPort, true);
      if (!parsed) return std::nullopt;
      port = static_cast<std::uint16_t>(*parsed);
    }
  }
  const auto percent = host.find('%');
  // "[fe80::1]" without a port ends here, and its brackets then keep it from the resolver too.
  if (percent == std::string_view::npos) return std::nullopt;
  auto address = parse_ipv6_address(host.substr(0, percent));
  if (!address) return std::nullopt;
  const std::string_view zone = host.substr(percent + 1);
  // A number wins over a name, so an interface named "12" cannot be chosen by that name.
  // 4294967296 is one too large for a scope id and is therefore looked up as a name.
  auto scope = parse_decimal(zone, std::numeric_limits<std::uint32_t>::max(), true);
  if (!scope) scope = interface_index(zone, list_interfaces);
  if (!scope) return std::nullopt;
  address->scope_id(*scope);
  return Endpoint(*address, port);
}

struct AddrInfoDeleter {
  void operator()(addrinfo* info) const { ::freeaddrinfo(info); }
};

// The runtime's host-name lookup of "host:port": the system resolver's
// addresses in its order, or the reason there are none.
Result<std::vector<Endpoint>> lookup_host(const std::string& target) {
  // Splits at the last colon. The port is checked before the lookup, so "localhost:abc" fails
  // without asking the resolver.
  const auto colon = target.rfind(':');
  if (colon == std::string::npos) return fail("invalid socket address");
  const auto port = parse_decimal(std::string_view(target).substr(colon + 1), kMaxPort, true);
  if (!port) return fail("invalid port value");
  const std::string host = target.substr(0, colon);
  // c_str() would end at the zero byte, and a different, shorter name would be looked up.
  if (host.find('\0') != std::string::npos) return fail("host name holds a zero byte");

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type the resolver may list the same address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int status = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (status != 0) {
#ifdef _WIN32
    // The narrow text: the UNICODE build's gai_strerror gives UTF-16.
    const char* reason = ::gai_strerrorA(status);
#else
    const char* reason = ::gai_strerror(status);
#endif
    return fail(fmt::format("failed to look up address information: {}", reason));
  }
  // Takes ownership only after the status check, since a failed call leaves no list to free.
  const std::unique_ptr<addrinfo, AddrInfoDeleter> owned(found);
  std::vector<Endpoint> out;
  for (const addrinfo* info = found; info != nullptr; info = info->ai_next) {
    if (info->ai_family != AF_INET && info->ai_family != AF_INET6) continue;
    Endpoint endpoint;
    if (info->ai_addrlen > endpoint.capacity()) continue;
    std::memcpy(endpoint.data(), info->ai_addr, info->ai_addrlen);
    endpoint.resize(info->ai_addrlen);
    // Must follow the copy, which overwrites the whole endpoint. The lookup was given no service
    // name, so the copied port is not the wanted one.
    endpoint.port(static_cast<std::uint16_t>(*port));
    out.push_back(endpoint);
  }
  return out;
}

}  // namespace

asio::awaitable<std::optional<std::vector<Endpoint>>> resolve_dial_addresses(
    runtime::RuntimeHandle runtime, std::string typed, InterfaceLister list_interfaces) {
  // A view into typed, which stays valid across the suspension because the parameter lives in the
  // coroutine frame.
  const std::string_view trimmed = text::trim_unicode_whitespace(typed);
  if (trimmed.empty()) co_return std::nullopt;
  if (auto endpoint = parse_socket_address(trimmed)) co_return std::vector{*endpoint};
  if (auto endpoint = bare_address(trimmed)) co_return std::vector{*endpoint};
  if (auto endpoint = zoned_address(trimmed, list_interfaces)) co_return std::vector{*endpoint};

  // These characters mark a literal that failed to parse, such as "fe80::1%Nowhere", so it is not
  // tried as a host name.
  if (trimmed.find_first_of("%[]") != std::string_view::npos) co_return std::nullopt;
  std::string target(trimmed);
  if (target.find(':') == std::string::npos) target += fmt::format(":{}", DEFAULT_SYNC_PORT);
  // The lambda owns its copy of the text because it runs on another thread.
  auto lookup = [target = std::move(target)] { return lookup_host(target); };
  auto found = co_await runtime.spawn_blocking(std::move(lookup));
  if (!found || found->empty()) co_return std::nullopt;
  co_return std::move(*found);
}

}  // namespace sv::core::sync
