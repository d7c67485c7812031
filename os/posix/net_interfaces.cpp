// The network interfaces on Linux, from the kernel's routing socket
// (rtnetlink): a dump of the links gives each interface's name and the
// system's order, a dump of the addresses gives the unicast addresses with
// their state. An IPv6 address is usable once duplicate-address detection
// has passed: tentative (also optimistic), deprecated and failed ones are
// left out. Linux keeps one index per interface for both families.

#include "os/net_interfaces.h"

#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/fs/fd.h"

namespace sv::os {
namespace {

using core::sync::InterfaceAddress;
using core::sync::Ipv4Bytes;
using core::sync::Ipv6Bytes;

constexpr unsigned kUnusableFlags = IFA_F_TENTATIVE | IFA_F_DEPRECATED | IFA_F_DADFAILED;

Error system_error(std::string_view what, int code = errno) {
  return Error(core::fs::errno_text(code)).context(std::string(what));
}

// Asks for a dump of one kind of object (RTM_GETLINK, RTM_GETADDR) and hands
// each message of the answer to `take`.
Result<bool> dump(int fd, std::uint16_t type, std::uint32_t seq,
                  const std::function<void(const nlmsghdr&)>& take) {
  struct {
    nlmsghdr header;
    rtgenmsg body;
  } request{};
  request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtgenmsg));
  request.header.nlmsg_type = type;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = seq;
  request.body.rtgen_family = AF_UNSPEC;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  while (::sendto(fd, &request, request.header.nlmsg_len, 0,
                  reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) < 0) {
    if (errno != EINTR) return fail(system_error("rtnetlink request"));
  }

  // Large enough for any one answer message of the kernel (it never sends
  // more than a page or 8 KiB per datagram for dumps).
  std::vector<char> buffer(64 * 1024);
  bool interrupted = false;
  while (true) {
    const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(system_error("rtnetlink answer"));
    }
    auto remaining = static_cast<unsigned>(n);
    for (auto* header = reinterpret_cast<const nlmsghdr*>(buffer.data());
         NLMSG_OK(header, remaining); header = NLMSG_NEXT(header, remaining)) {
      if (header->nlmsg_seq != seq) continue;
      if (header->nlmsg_flags & NLM_F_DUMP_INTR) interrupted = true;
      if (header->nlmsg_type == NLMSG_DONE) return !interrupted;
      if (header->nlmsg_type == NLMSG_ERROR) {
        const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
        if (error->error == 0) continue;
        return fail(system_error("rtnetlink answer", -error->error));
      }
      take(*header);
    }
  }
}

struct Link {
  std::size_t order = 0;
  std::string name;
};

void take_link(const nlmsghdr& header, std::map<int, Link>& links) {
  if (header.nlmsg_type != RTM_NEWLINK) return;
  const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(&header));
  int length = static_cast<int>(IFLA_PAYLOAD(&header));
  for (const rtattr* attr = IFLA_RTA(info); RTA_OK(attr, length); attr = RTA_NEXT(attr, length)) {
    if (attr->rta_type != IFLA_IFNAME) continue;
    const char* name = static_cast<const char*>(RTA_DATA(attr));
    const std::size_t size = strnlen(name, RTA_PAYLOAD(attr));
    links[info->ifi_index] = Link{links.size(), std::string(name, size)};
  }
}

struct Found {
  std::size_t order;
  InterfaceAddress entry;
};

void take_address(const nlmsghdr& header, const std::map<int, Link>& links,
                  std::vector<Found>& found) {
  if (header.nlmsg_type != RTM_NEWADDR) return;
  const auto* info = static_cast<const ifaddrmsg*>(NLMSG_DATA(&header));
  if (info->ifa_family != AF_INET && info->ifa_family != AF_INET6) return;
  const std::size_t width = info->ifa_family == AF_INET ? 4 : 16;
  unsigned flags = info->ifa_flags;
  const rtattr* local = nullptr;
  const rtattr* address = nullptr;
  int length = static_cast<int>(IFA_PAYLOAD(&header));
  for (const rtattr* attr = IFA_RTA(info); RTA_OK(attr, length); attr = RTA_NEXT(attr, length)) {
    switch (attr->rta_type) {
      case IFA_LOCAL:
        local = attr;
        break;
      case IFA_ADDRESS:
        address = attr;
        break;
      case IFA_FLAGS:
        // The full flags; ifa_flags holds only their low eight bits.
        if (RTA_PAYLOAD(attr) >= sizeof(std::uint32_t)) {
          std::uint32_t all = 0;
          std::memcpy(&all, RTA_DATA(attr), sizeof all);
          flags = all;
        }
        break;
      default:
        break;
    }
  }
  if (flags & kUnusableFlags) return;
  // On a point-to-point link IFA_ADDRESS is the far end; IFA_LOCAL is ours.
  const rtattr* own = local != nullptr ? local : address;
  if (own == nullptr || RTA_PAYLOAD(own) < width) return;

  InterfaceAddress entry;
  const auto link = links.find(static_cast<int>(info->ifa_index));
  if (link != links.end()) {
    entry.name = link->second.name;
  } else {
    std::array<char, IF_NAMESIZE> name{};
    if (::if_indextoname(info->ifa_index, name.data()) == nullptr) return;
    entry.name = name.data();
  }
  if (info->ifa_index != 0) entry.index = info->ifa_index;
  if (width == 4) {
    Ipv4Bytes bytes{};
    std::memcpy(bytes.data(), RTA_DATA(own), bytes.size());
    entry.address = bytes;
  } else {
    Ipv6Bytes bytes{};
    std::memcpy(bytes.data(), RTA_DATA(own), bytes.size());
    entry.address = bytes;
  }
  found.push_back({link != links.end() ? link->second.order : links.size(), std::move(entry)});
}

Result<std::vector<InterfaceAddress>> list_once(int fd, std::uint32_t& seq, bool& complete) {
  std::map<int, Link> links;
  SV_TRY(const bool links_complete,
         dump(fd, RTM_GETLINK, ++seq, [&](const nlmsghdr& h) { take_link(h, links); }));
  std::vector<Found> found;
  SV_TRY(const bool addresses_complete,
         dump(fd, RTM_GETADDR, ++seq, [&](const nlmsghdr& h) { take_address(h, links, found); }));
  complete = links_complete && addresses_complete;
  // Adapter after adapter, each one's addresses in the kernel's order.
  std::stable_sort(found.begin(), found.end(),
                   [](const Found& a, const Found& b) { return a.order < b.order; });
  std::vector<InterfaceAddress> out;
  out.reserve(found.size());
  for (auto& f : found) out.push_back(std::move(f.entry));
  return out;
}

}  // namespace

Result<std::vector<InterfaceAddress>> list_network_interfaces() {
  const auto listed = [&]() -> Result<std::vector<InterfaceAddress>> {
    core::fs::UniqueFd fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (!fd) return fail(system_error("rtnetlink socket"));
    std::uint32_t seq = 0;
    // A dump that changed under way is asked for again a few times; the
    // last one is used as it is.
    for (int attempt = 0;; ++attempt) {
      bool complete = false;
      SV_TRY(auto entries, list_once(fd.get(), seq, complete));
      if (complete || attempt == 2) return entries;
    }
  }();
  if (!listed) return fail(listed.error().context("failed to list network interfaces"));
  return listed;
}

}  // namespace sv::os
