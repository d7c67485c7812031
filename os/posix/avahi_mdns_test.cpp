// Discovery on real mDNS: this process's Avahi backend on one side of a
// two-namespace network, avahi-browse and a python3-zeroconf peer on the
// other (testing/mdns_lan.h).

#include <net/if.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <mutex>
#include <nlohmann/json.hpp>
#include <iomanip>
#include <sstream>
#include <thread>

#include "core/sync/discovery.h"
#include "core/sync/service.h"
#include "core/sync/socket_address.h"
#include "os/mdns.h"
#include "os/net_interfaces.h"
#include "testing/eventually.h"
#include "testing/mdns_lan.h"

namespace sv::os {
namespace {

using namespace std::chrono_literals;
using core::sync::LanSyncState;
using core::sync::VersionRange;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr std::string_view kLocalId = "0a1b2c3d4e5f60718293";
constexpr std::string_view kPeerId = "99887766554433221100";

std::string zeroconf_peer_script() {
  const char* source = std::getenv("SV_SOURCE_DIR");
  return std::string(source != nullptr ? source : ".") + "/testing/zeroconf_peer.py";
}

// The IPv6 link-local address of an interface in the calling thread's
// namespace.
std::optional<std::string> link_local_of(const std::string& interface) {
  const auto listed = list_network_interfaces();
  if (!listed) return std::nullopt;
  for (const auto& entry : *listed) {
    const auto* v6 = std::get_if<core::sync::Ipv6Bytes>(&entry.address);
    if (entry.name == interface && v6 != nullptr && (*v6)[0] == 0xfe && ((*v6)[1] & 0xc0) == 0x80) {
      return core::sync::format_ipv6_address(*v6);
    }
  }
  return std::nullopt;
}

// The daemon answers at its own pace.
template <class Ready>
bool eventually(Ready ready, std::chrono::milliseconds wait = 20s) {
  return sv::testing::eventually(ready, wait, 20ms);
}

// The next line of the zeroconf watcher about `name`.
std::optional<nlohmann::json> next_about(testing::LineReader& out, const std::string& name,
                                         std::string_view event,
                                         std::chrono::milliseconds wait = 20s) {
  const auto until = std::chrono::steady_clock::now() + wait;
  while (std::chrono::steady_clock::now() < until) {
    auto line = out.next(std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now()));
    if (!line) return std::nullopt;
    auto record = nlohmann::json::parse(*line, nullptr, false);
    if (record.is_discarded()) continue;
    if (record.value("name", "") == name && record.value("event", "") == event) return record;
  }
  return std::nullopt;
}

using Txt = std::vector<std::pair<std::string, std::string>>;
Txt txt_of(const nlohmann::json& record) {
  Txt out;
  for (const auto& entry : record["txt"]) out.emplace_back(entry[0], entry[1]);
  return out;
}

// The TXT entries avahi-browse shows for an instance on IPv4, in record
// order. It prints Avahi's string list, which holds the entries last first.
std::optional<std::vector<std::string>> browsed_txt(testing::MdnsLan& lan,
                                                    std::string_view instance) {
  const auto out =
      lan.run(lan.b(), {"avahi-browse", "-r", "-p", "-t", "-k", "_skelvoran._tcp"}, 15s);
  if (!out) return std::nullopt;
  std::istringstream lines(*out);
  for (std::string line; std::getline(lines, line);) {
    // =;interface;protocol;name;type;domain;host;address;port;txt
    if (!line.starts_with("=;") ||
        line.find(";IPv4;" + std::string(instance) + ";") == std::string::npos) {
      continue;
    }
    std::vector<std::string> entries;
    std::istringstream txt(line.substr(line.rfind(';') + 1));
    for (std::string quoted; txt >> std::quoted(quoted);) entries.push_back(quoted);
    std::reverse(entries.begin(), entries.end());
    return entries;
  }
  return std::nullopt;
}

TEST(AvahiDiscovery, AnnouncesBrowsesRedialsAndRenamesBetweenTwoNamespaces) {
  std::string why_not;
  auto lan = testing::MdnsLan::create(&why_not);
  if (!lan) GTEST_SKIP() << why_not;

  // The peer's side: its link-local address is announced with its IPv4 one,
  // the link-local first, so that ranking has something to reorder.
  std::optional<std::string> peer_link_local;
  std::thread([&] {
    if (lan->enter(lan->b())) {
      eventually([&] { return (peer_link_local = link_local_of(lan->b().interface)).has_value(); },
                 5s);
    }
  }).join();
  ASSERT_TRUE(peer_link_local);
  auto peer = lan->start(lan->b(), {"/usr/bin/python3",
                                    zeroconf_peer_script(),
                                    "--type",
                                    "_skelvoran._tcp.local.",
                                    "--publish",
                                    std::string(kPeerId),
                                    "--port",
                                    "41999",
                                    "--txt",
                                    "id=" + std::string(kPeerId),
                                    "--txt",
                                    "name=Zero Peer",
                                    "--txt",
                                    "pf=macos",
                                    "--txt",
                                    "v=3",
                                    "--txt",
                                    "vmin=1",
                                    "--address",
                                    *peer_link_local,
                                    "--address",
                                    lan->b().ipv4});
  ASSERT_TRUE(peer);
  ASSERT_TRUE(next_about(peer->output, "", "ready", 10s));

  // Our side: the peer is trusted, the dialer records its wake-ups.
  auto state = std::make_shared<LanSyncState>();
  state->identity.device_id = std::string(kLocalId);
  core::sync::PeersFile file;
  file.peers.push_back(core::sync::TrustedPeer{.device_id = std::string(kPeerId), .name = "Zero"});
  state->peers = std::make_shared<core::sync::PeerTable>(lan->dir() / "peers.json", file);
  std::mutex redial_mutex;
  std::vector<std::string> redials;
  state->redial_trusted_peer = [&](const std::string& id) {
    std::lock_guard lock(redial_mutex);
    redials.push_back(id);
  };

  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", lan->a().bus_address.c_str(), 1);
  std::optional<core::sync::DiscoveryHandle> discovery;
  std::uint32_t our_interface = 0;
  std::thread([&] {
    // The discovery thread starts here and stays in this namespace, where
    // the local IPv4 list is read.
    if (!lan->enter(lan->a())) return;
    our_interface = ::if_nametoindex(lan->a().interface.c_str());
    auto started =
        core::sync::start_mdns_discovery(&create_mdns_service, kLocalId, "Desk", VersionRange{2, 3},
                                         41573, state, [] { return list_network_interfaces(); });
    ASSERT_TRUE(started) << started.error().full();
    discovery.emplace(std::move(*started));
  }).join();
  ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  ASSERT_TRUE(discovery);

  // The zeroconf peer appears, IPv4 of the shared /24 first, the link-local
  // address last with our interface as its scope; being trusted, it is
  // redialled at once, and only once for its burst of announcements.
  const auto entry = [&]() -> std::optional<core::sync::NearbyDevice> {
    std::lock_guard lock(state->nearby_mutex);
    const auto found = state->nearby.find(std::string(kPeerId));
    if (found == state->nearby.end()) return std::nullopt;
    return found->second;
  };
  const std::vector<std::string> expected_addresses = {
      lan->b().ipv4 + ":41999", fmt::format("[{}%{}]:41999", *peer_link_local, our_interface)};
  const auto addresses = [&] {
    std::vector<std::string> out;
    if (const auto device = entry()) {
      for (const auto& a : device->addresses) out.push_back(core::sync::format_socket_address(a));
    }
    return out;
  };
  EXPECT_TRUE(eventually([&] { return addresses() == expected_addresses; }))
      << ::testing::PrintToString(addresses());
  const auto device = entry();
  ASSERT_TRUE(device);
  EXPECT_EQ(device->name, "Zero Peer");
  EXPECT_EQ(device->platform, core::db::Platform::Macos);
  EXPECT_EQ(device->protocol.min, 1);
  EXPECT_EQ(device->protocol.max, 3);
  {
    std::lock_guard lock(redial_mutex);
    EXPECT_EQ(redials, std::vector<std::string>{std::string(kPeerId)});
  }

  // Our announcement, seen by zeroconf and by avahi-browse with its TXT
  // entries in order.
  const auto full_name = core::sync::lan_sync_full_name(kLocalId);
  const Txt announced = {
      {"id", std::string(kLocalId)}, {"name", "Desk"}, {"pf", "linux"}, {"v", "3"}, {"vmin", "2"}};
  const auto seen = next_about(peer->output, full_name, "update");
  ASSERT_TRUE(seen);
  EXPECT_EQ(txt_of(*seen), announced);
  // avahi-browse shows the zeroconf peer's entries in the order zeroconf
  // wrote them, and ours in the order announced.
  EXPECT_EQ(browsed_txt(*lan, kPeerId),
            (std::vector<std::string>{"id=" + std::string(kPeerId), "name=Zero Peer", "pf=macos",
                                      "v=3", "vmin=1"}));
  EXPECT_EQ(browsed_txt(*lan, kLocalId),
            (std::vector<std::string>{"id=" + std::string(kLocalId), "name=Desk", "pf=linux", "v=3",
                                      "vmin=2"}));

  // A rename changes the name property and nothing else: the same instance.
  core::sync::rename_mdns_service(*discovery, "Studio");
  EXPECT_EQ(discovery->full_name, full_name);
  auto renamed_txt = announced;
  renamed_txt[1].second = "Studio";
  std::optional<nlohmann::json> renamed;
  EXPECT_TRUE(eventually([&] {
    renamed = next_about(peer->output, full_name, "update", 1s);
    return renamed && txt_of(*renamed) == renamed_txt;
  })) << (renamed ? renamed->dump() : "nothing");
  EXPECT_EQ(browsed_txt(*lan, kLocalId),
            (std::vector<std::string>{"id=" + std::string(kLocalId), "name=Studio", "pf=linux",
                                      "v=3", "vmin=2"}));

  // The peer says goodbye: it leaves the table.
  peer->input.reset();
  EXPECT_TRUE(eventually([&] { return !entry(); }));

  // Our stop withdraws the announcement.
  core::sync::stop_mdns_discovery(std::move(*discovery));
  discovery.reset();
  EXPECT_TRUE(eventually([&] { return !browsed_txt(*lan, kLocalId); }));
}

TEST(AvahiDiscovery, WithoutADaemonTheServiceIsUnavailable) {
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/sv-no-bus", 1);
  auto created = create_mdns_service();
  ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  ASSERT_FALSE(created);
  EXPECT_THAT(created.error().full(), HasSubstr("failed to connect to the avahi daemon"));
}

}  // namespace
}  // namespace sv::os
