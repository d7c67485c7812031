#include "os/net_interfaces.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

using sv::core::sync::InterfaceAddress;
using sv::core::sync::Ipv4Bytes;
using sv::core::sync::Ipv6Bytes;

namespace {

// The IPv4 addresses and interface indexes of the older IP helper table,
// which is kept apart from the adapter records.
std::vector<std::pair<Ipv4Bytes, std::uint32_t>> ipv4_table() {
  ULONG size = 0;
  GetIpAddrTable(nullptr, &size, FALSE);
  std::vector<unsigned char> buffer(size + 1024);
  size = static_cast<ULONG>(buffer.size());
  auto* table = reinterpret_cast<MIB_IPADDRTABLE*>(buffer.data());
  EXPECT_EQ(GetIpAddrTable(table, &size, FALSE), DWORD{NO_ERROR});
  std::vector<std::pair<Ipv4Bytes, std::uint32_t>> out;
  for (DWORD i = 0; i < table->dwNumEntries; ++i) {
    Ipv4Bytes bytes{};
    std::memcpy(bytes.data(), &table->table[i].dwAddr, bytes.size());
    out.emplace_back(bytes, table->table[i].dwIndex);
  }
  return out;
}

}  // namespace

TEST(WinNetInterfaces, ListsTheAdaptersAddressesWithTheirIndexes) {
  const auto listed = sv::os::list_network_interfaces();
  ASSERT_TRUE(listed) << listed.error().full();
  ASSERT_FALSE(listed->empty());
  for (const InterfaceAddress& entry : *listed) {
    EXPECT_FALSE(entry.name.empty());
    EXPECT_NE(entry.index, std::optional<std::uint32_t>(0));
  }
  // Every IPv4 address of the IP table is an entry with the same index.
  const auto table = ipv4_table();
  ASSERT_FALSE(table.empty());
  for (const auto& [address, index] : table) {
    bool found = false;
    for (const InterfaceAddress& entry : *listed) {
      const auto* v4 = std::get_if<Ipv4Bytes>(&entry.address);
      if (v4 != nullptr && *v4 == address) {
        found = true;
        EXPECT_EQ(entry.index, index);
      }
    }
    EXPECT_TRUE(found) << int{address[0]} << '.' << int{address[1]} << '.' << int{address[2]} << '.'
                       << int{address[3]};
  }
  // The entries of one adapter follow each other.
  for (std::size_t i = 0; i < listed->size(); ++i) {
    for (std::size_t j = i + 2; j < listed->size(); ++j) {
      if ((*listed)[i].name == (*listed)[j].name) {
        EXPECT_EQ((*listed)[i + 1].name, (*listed)[i].name) << (*listed)[i].name;
      }
    }
  }
}
