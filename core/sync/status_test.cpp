/*
 * Checks how adapter names and interface lists become the addresses shown for this device, on
 * hand-built lists instead of the machine's real adapters. The v4, v6 and ipv6 helpers build the
 * entries, which the tests pass to local_ipv4_addresses and reachable_addresses. Whole vectors are
 * compared, so filtering, order and the removal of duplicates are checked together.
 */
#include "core/sync/status.h"

#include <gtest/gtest.h>

namespace sv::core::sync {
namespace {

InterfaceAddress v4(std::string name, Ipv4Bytes address) {
  return InterfaceAddress{std::move(name), 1, address};
}

InterfaceAddress v6(std::string name, std::optional<std::uint32_t> index, Ipv6Bytes address) {
  return InterfaceAddress{std::move(name), index, address};
}

// Fills the address from the front and sets byte 15, with zeros between: {0xfe, 0x80} and 1 give
// fe80::1. The copy has no bound of its own, so `head` must hold at most 16 bytes.
Ipv6Bytes ipv6(std::initializer_list<std::uint8_t> head, std::uint8_t last) {
  Ipv6Bytes out{};
  std::copy(head.begin(), head.end(), out.begin());
  out[15] = last;
  return out;
}

TEST(VirtualAdapter, IsKnownByItsName) {
  const struct {
    const char* name;
    bool virtual_one;
  } cases[] = {
      {"vEthernet (WSL)", true}, {"VMware Network Adapter VMnet8", true},
      {"docker0", true},         {"virbr0", true},
      {"br-1a2b", true},         {"Ethernet 2", false},
      {"eth0", false},           {"wlan0", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_virtual_adapter(c.name), c.virtual_one) << c.name;
}

TEST(LocalIpv4Addresses, RealAdaptersFirstTheDefaultRouteLeading) {
  const std::vector<InterfaceAddress> interfaces = {
      v4("lo", {127, 0, 0, 1}),
      v4("eth0", {192, 168, 1, 20}),
      v4("docker0", {172, 17, 0, 1}),
      v4("wlan0", {10, 0, 0, 5}),
      v4("eth0", {169, 254, 3, 3}),
      v4("wlan0", {10, 0, 0, 5}),
      v6("eth0", 2, ipv6({0xfe, 0x80}, 1)),
  };
  // The repeated wlan0 entry appears once, and docker0 is dropped because real adapters are
  // present.
  EXPECT_EQ(local_ipv4_addresses(interfaces, Ipv4Bytes{192, 168, 1, 20}),
            (std::vector<Ipv4Bytes>{{192, 168, 1, 20}, {10, 0, 0, 5}}));
  EXPECT_EQ(local_ipv4_addresses(interfaces, std::nullopt),
            (std::vector<Ipv4Bytes>{{10, 0, 0, 5}, {192, 168, 1, 20}}));
  // Only virtual adapters: they are what there is.
  EXPECT_EQ(local_ipv4_addresses({v4("lo", {127, 0, 0, 1}), v4("docker0", {172, 17, 0, 1})},
                                 std::nullopt),
            (std::vector<Ipv4Bytes>{{172, 17, 0, 1}}));
}

TEST(ReachableAddresses, ListIpv4ThenGlobalThenLinkLocalIpv6) {
  const std::vector<InterfaceAddress> interfaces = {
      v4("eth0", {192, 168, 1, 20}),
      v6("lo", 1, ipv6({}, 1)),                             // ::1
      v6("eth0", 2, ipv6({0x20, 0x01, 0x0d, 0xb8}, 9)),     // 2001:db8::9
      v6("eth0", 2, ipv6({0xfe, 0x80}, 1)),                 // fe80::1
      v6("eth0", std::nullopt, ipv6({0xfe, 0x80}, 2)),      // no index: left out
      v6("docker0", 4, ipv6({0x20, 0x01, 0x0d, 0xb8}, 7)),  // virtual: left out
      v6("wlan0", 3, ipv6({0x20, 0x01, 0x0d, 0xb8}, 9)),    // duplicate
  };
  // The 2 after the percent sign is the interface index given to that eth0 entry.
  EXPECT_EQ(reachable_addresses(interfaces, std::nullopt),
            (std::vector<std::string>{"192.168.1.20", "2001:db8::9", "fe80::1%2"}));
  EXPECT_TRUE(
      reachable_addresses(Result<std::vector<InterfaceAddress>>(fail("no netlink")), std::nullopt)
          .empty());
}

}  // namespace
}  // namespace sv::core::sync
