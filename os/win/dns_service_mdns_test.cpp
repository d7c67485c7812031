/*
 * Checks discovery from both sides: under Wine creation must fail with its message, on Windows a
 * registered instance must come back from a browse with its port and TXT data. Each test skips
 * itself on the other system. The Windows test takes at least ten seconds once it browses, since
 * it joins a thread that sleeps that long.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "os/mdns.h"
#include "os/win/testing/support.h"

namespace sv::os {
namespace {

using namespace std::chrono_literals;

// Wine's dnsapi.dll has none of the DNS-SD functions: discovery is
// unavailable there, and the program still loads and runs.
TEST(WinDnsServiceMdns, IsUnavailableWithoutTheDnsSdFunctions) {
  if (!win::testing::running_under_wine()) GTEST_SKIP() << "Windows has the DNS-SD functions";
  const auto created = create_mdns_service();
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().full(),
            "the DNS-SD functions of dnsapi.dll are not available on this system");
}

// On Windows itself: an announcement is found again by browsing its type.
TEST(WinDnsServiceMdns, BrowsingFindsTheOwnAnnouncement) {
  if (win::testing::running_under_wine()) GTEST_SKIP() << "Wine has no DNS-SD";
  auto created = create_mdns_service();
  ASSERT_TRUE(created) << created.error().full();
  auto& mdns = **created;
  const std::string type = "_svtest._tcp.local.";
  const std::string full_name = "svtest0123." + type;
  ASSERT_TRUE(mdns.exclude_loopback());
  const core::sync::MdnsServiceInfo info{
      .instance = "svtest0123", .service_type = type, .port = 41599, .txt = {{"id", "svtest0123"}}};
  ASSERT_TRUE(mdns.register_service(full_name, info));
  auto events = mdns.browse(type);
  ASSERT_TRUE(events) << events.error().full();
  bool found = false;
  // Keeps the loop below from waiting forever when the announcement is not found: after 10 s,
  // shutdown closes the queue.
  std::thread stopper([&] {
    std::this_thread::sleep_for(10s);
    (void)mdns.shutdown(1s);
  });
  while (auto event = (*events)->next()) {
    const auto* resolved = std::get_if<core::sync::MdnsResolved>(&*event);
    // Other events, and other instances of the same type on the network, are passed over.
    if (resolved != nullptr && resolved->full_name == full_name) {
      found = true;
      EXPECT_EQ(resolved->port, 41599);
      EXPECT_EQ(resolved->txt, info.txt);
      break;
    }
  }
  EXPECT_TRUE(found);
  EXPECT_TRUE(mdns.unregister_service(full_name, 1s));
  // The thread uses mdns by reference, so it must end before `created` goes out of scope.
  stopper.join();
}

}  // namespace
}  // namespace sv::os
