// The network interfaces on Windows: the adapter records of
// GetAdaptersAddresses with their friendly names, and of each adapter the
// unicast addresses whose duplicate-address detection has reached the
// preferred state. An IPv4 address carries the adapter's IfIndex, an IPv6
// address its Ipv6IfIndex.

#include "os/net_interfaces.h"

// winsock2.h must come before windows.h.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <cstring>
#include <vector>

#include "os/win/text.h"

namespace sv::os {
namespace {

using core::sync::InterfaceAddress;
using core::sync::Ipv4Bytes;
using core::sync::Ipv6Bytes;

constexpr ULONG kFlags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;

std::optional<std::uint32_t> index_or_none(std::uint32_t index) {
  if (index == 0) return std::nullopt;
  return index;
}

}  // namespace

Result<std::vector<InterfaceAddress>> list_network_interfaces() {
  // The size the documentation recommends to start with; the list can grow
  // between two calls, so a buffer that became too small is grown again.
  ULONG size = 15 * 1024;
  std::vector<unsigned char> buffer;
  ULONG status = ERROR_BUFFER_OVERFLOW;
  for (int attempt = 0; attempt < 4 && status == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.assign(size, 0);
    status = GetAdaptersAddresses(AF_UNSPEC, kFlags, nullptr,
                                  reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  if (status == ERROR_NO_DATA) return std::vector<InterfaceAddress>{};
  if (status != ERROR_SUCCESS) {
    return fail(
        Error(win::windows_error_text(status)).context("failed to list network interfaces"));
  }

  std::vector<InterfaceAddress> out;
  for (auto* adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data());
       adapter != nullptr; adapter = adapter->Next) {
    const std::string name =
        adapter->FriendlyName != nullptr ? win::to_utf8(adapter->FriendlyName) : std::string();
    for (auto* unicast = adapter->FirstUnicastAddress; unicast != nullptr;
         unicast = unicast->Next) {
      if (unicast->DadState != IpDadStatePreferred) continue;
      const SOCKADDR* address = unicast->Address.lpSockaddr;
      if (address == nullptr) continue;
      if (address->sa_family == AF_INET &&
          unicast->Address.iSockaddrLength >= static_cast<INT>(sizeof(sockaddr_in))) {
        Ipv4Bytes bytes{};
        std::memcpy(bytes.data(), &reinterpret_cast<const sockaddr_in*>(address)->sin_addr,
                    bytes.size());
        out.push_back({name, index_or_none(adapter->IfIndex), bytes});
      } else if (address->sa_family == AF_INET6 &&
                 unicast->Address.iSockaddrLength >= static_cast<INT>(sizeof(sockaddr_in6))) {
        Ipv6Bytes bytes{};
        std::memcpy(bytes.data(), &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr,
                    bytes.size());
        out.push_back({name, index_or_none(adapter->Ipv6IfIndex), bytes});
      }
    }
  }
  return out;
}

}  // namespace sv::os
