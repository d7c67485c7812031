#include "os/net_interfaces.h"

#include <net/if.h>
#include <sched.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/fs/fd.h"
#include "core/runtime/runtime.h"
#include "core/sync/dial_addresses.h"
#include "core/sync/socket_address.h"
#include "testing/block_on.h"

namespace sv::core::sync {

void PrintTo(const InterfaceAddress& entry, std::ostream* out) {
  *out << entry.name << " #" << (entry.index ? std::to_string(*entry.index) : "-") << ' ';
  if (const auto* v4 = std::get_if<Ipv4Bytes>(&entry.address)) {
    *out << format_socket_address({asio::ip::address_v4(*v4), 0});
  } else {
    *out << format_socket_address({asio::ip::address_v6(std::get<Ipv6Bytes>(entry.address)), 0});
  }
}

}  // namespace sv::core::sync

namespace sv::os {
namespace {

using core::sync::InterfaceAddress;
using core::sync::Ipv4Bytes;
using core::sync::Ipv6Bytes;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

Ipv4Bytes v4(const char* text) {
  Ipv4Bytes bytes{};
  EXPECT_EQ(::inet_pton(AF_INET, text, bytes.data()), 1);
  return bytes;
}
Ipv6Bytes v6(const char* text) {
  Ipv6Bytes bytes{};
  EXPECT_EQ(::inet_pton(AF_INET6, text, bytes.data()), 1);
  return bytes;
}

// Runs `body` on a thread of its own in a fresh network namespace, which
// goes away with the thread and every thread it started. Answers why that
// is not possible here, or nothing once the body has run.
std::optional<std::string> in_new_network_namespace(const std::function<void()>& body) {
  std::optional<std::string> refused;
  std::thread thread([&] {
    // Namespaces belong to threads: this one moves, the test's stays.
    if (::unshare(CLONE_NEWNET) != 0) {
      refused = "no network namespace (unshare: " + core::fs::errno_text() + ")";
      return;
    }
    if (std::system("ip -V >/dev/null 2>&1") != 0) {
      refused = "iproute2's ip is not installed";
      return;
    }
    body();
  });
  thread.join();
  return refused;
}

// Runs one iproute2 command in the calling thread's namespace.
void ip(const std::string& arguments) {
  EXPECT_EQ(std::system(("ip " + arguments + " 2>&1").c_str()), 0) << "ip " << arguments;
}

std::string ip_output(const std::string& arguments) {
  std::string out;
  std::FILE* pipe = ::popen(("ip " + arguments + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return out;
  char chunk[512];
  while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) out += chunk;
  ::pclose(pipe);
  return out;
}

// A loopback, a veth pair whose first end holds an IPv4 address and three
// IPv6 ones (usable, deprecated and still tentative, since the link is down
// and duplicate-address detection cannot finish), and a later interface.
void build_interfaces() {
  ip("link set lo up");
  ip("link add sv-lan0 type veth peer name sv-peer0");
  ip("addr add 192.0.2.10/24 dev sv-lan0");
  ip("-6 addr add fd00:5::10/64 dev sv-lan0 nodad");
  ip("-6 addr add fd00:5::11/64 dev sv-lan0 nodad preferred_lft 0");
  ip("-6 addr add fd00:5::12/64 dev sv-lan0");
  ip("link add sv-late type veth peer name sv-late-peer");
  ip("-6 addr add fd00:6::1/64 dev sv-late nodad");
  const auto shown = ip_output("-6 addr show dev sv-lan0");
  EXPECT_THAT(shown, ::testing::HasSubstr("tentative")) << shown;
  EXPECT_THAT(shown, ::testing::HasSubstr("deprecated")) << shown;
}

TEST(ListNetworkInterfaces, ListsPreferredAddressesAdapterAfterAdapter) {
  const auto refused = in_new_network_namespace([] {
    build_interfaces();
    const std::uint32_t lo = ::if_nametoindex("lo");
    const std::uint32_t lan = ::if_nametoindex("sv-lan0");
    const std::uint32_t late = ::if_nametoindex("sv-late");
    ASSERT_NE(lan, 0u);

    const auto listed = list_network_interfaces();
    ASSERT_TRUE(listed) << listed.error().full();
    EXPECT_THAT(*listed, ElementsAre(InterfaceAddress{"lo", lo, v4("127.0.0.1")},
                                     InterfaceAddress{"lo", lo, v6("::1")},
                                     InterfaceAddress{"sv-lan0", lan, v4("192.0.2.10")},
                                     InterfaceAddress{"sv-lan0", lan, v6("fd00:5::10")},
                                     InterfaceAddress{"sv-late", late, v6("fd00:6::1")}));
  });
  if (refused) GTEST_SKIP() << *refused;
}

TEST(ListNetworkInterfaces, ListsTheMachinesOwnInterfaces) {
  const auto listed = list_network_interfaces();
  ASSERT_TRUE(listed) << listed.error().full();
  EXPECT_THAT(*listed, Contains(InterfaceAddress{"lo", ::if_nametoindex("lo"), v4("127.0.0.1")}));
}

// The zone names of typed addresses, against the interfaces of a namespace.
// The runtime is started inside it, so its threads, which look the
// interfaces up, live there too.
TEST(ResolveDialAddresses, ZoneNamesNameTheInterfacesOfTheSystem) {
  const auto refused = in_new_network_namespace([] {
    build_interfaces();
    const std::uint32_t lan = ::if_nametoindex("sv-lan0");
    auto runtime = core::runtime::start_core_runtime();
    ASSERT_TRUE(runtime);
    const auto resolve = [&](std::string typed) -> std::string {
      auto body = [](core::runtime::RuntimeHandle rt,
                     std::string text) -> asio::awaitable<Result<std::string>> {
        auto found = co_await core::sync::resolve_dial_addresses(rt, std::move(text),
                                                                 &list_network_interfaces);
        if (!found) co_return std::string("nothing");
        std::string out;
        for (const auto& endpoint : *found) {
          if (!out.empty()) out += ' ';
          out += core::sync::format_socket_address(endpoint);
        }
        co_return out;
      };
      auto out =
          sv::testing::block_on((*runtime)->handle(), body((*runtime)->handle(), std::move(typed)));
      return out ? *out : out.error().full();
    };
    EXPECT_EQ(resolve("fe80::1%sv-lan0"), fmt::format("[fe80::1%{}]:41573", lan));
    EXPECT_EQ(resolve(" [fe80::1%sv-lan0]:5000 "), fmt::format("[fe80::1%{}]:5000", lan));
    EXPECT_EQ(resolve("fe80::1%SV-LAN0"), "nothing");
    // An interface without a usable address is not listed at all.
    EXPECT_EQ(resolve("fe80::1%sv-peer0"), "nothing");
    // Nothing answers for a name in a namespace without a network.
    EXPECT_EQ(resolve("no-such-host.invalid"), "nothing");
  });
  if (refused) GTEST_SKIP() << *refused;
}

}  // namespace
}  // namespace sv::os
