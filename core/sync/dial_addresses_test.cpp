/*
 * Checks the address forms end to end through resolve_dial_addresses, and the text forms of socket
 * addresses on their own. The fixture runs the coroutine on a real runtime with a made-up
 * interface list, and compares results as text, with "nothing" standing for an empty answer. A
 * shared counter shows how often the interface list was read, and a captured log shows that
 * resolving stays silent.
 */
#include "core/sync/dial_addresses.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/sync/socket_address.h"
#include "testing/block_on.h"
#include "testing/captured_log.h"

namespace sv::core::sync {
namespace {

using ::testing::Contains;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::ResultOf;
using Endpoints = std::optional<std::vector<asio::ip::tcp::endpoint>>;

// All entries share one address, since the lookup under test reads only the name and the index.
InterfaceAddress entry(std::string name, std::optional<std::uint32_t> index) {
  return {std::move(name), index, Ipv6Bytes{0xfe, 0x80}};
}

// Each test gets its own fixture, so the call counter starts at zero and the log holds only that
// test's messages.
class DialAddressesTest : public ::testing::Test {
 protected:
  DialAddressesTest() : runtime_(std::move(*runtime::start_core_runtime())) {}

  // The addresses in their text forms, or "nothing".
  std::vector<std::string> resolve(std::string text, InterfaceLister lister) {
    // The lambda captures nothing and takes its arguments by value, so they live in the coroutine
    // frame and not in the closure.
    auto body = [](runtime::RuntimeHandle rt, std::string typed,
                   InterfaceLister list) -> asio::awaitable<Result<Endpoints>> {
      co_return co_await resolve_dial_addresses(rt, std::move(typed), std::move(list));
    };
    auto found = sv::testing::block_on(
        runtime_->handle(), body(runtime_->handle(), std::move(text), std::move(lister)));
    // Tells a failed run from an empty answer. Both come back as "nothing" below, so without this
    // check a failure could satisfy a case that expects nothing.
    EXPECT_TRUE(found);
    if (!found || !*found) return {"nothing"};
    std::vector<std::string> out;
    for (const auto& endpoint : **found) out.push_back(format_socket_address(endpoint));
    return out;
  }
  std::vector<std::string> resolve(std::string text) { return resolve(std::move(text), lister()); }

  // The adapters of a Windows machine: the first "Ethernet 2" entry carries
  // index 7, the first "Tunnel" entry none.
  InterfaceLister lister() {
    // The counter is captured as a shared pointer, so calls are still counted after the lister has
    // been moved into the coroutine.
    return [calls = calls_]() -> Result<std::vector<InterfaceAddress>> {
      ++*calls;
      // The order matters: repeated names show that the first entry decides, even when it has no
      // index. The last name is a number one above the 32-bit maximum, so it can only match as a
      // name.
      return std::vector{entry("Wi-Fi", 3),      entry("Ethernet 2", 7),
                         entry("Ethernet 2", 9), entry("Tunnel", std::nullopt),
                         entry("Tunnel", 11),    entry("4294967296", 13)};
    };
  }

  std::unique_ptr<runtime::Runtime> runtime_;
  std::shared_ptr<std::atomic<int>> calls_ = std::make_shared<std::atomic<int>>(0);
  sv::testing::CapturedLog log_;
};

TEST_F(DialAddressesTest, LiteralFormsResolveWithoutTheSystem) {
  // Covers the defaults and the limits: a missing port becomes 41573, port 70000 is out of range,
  // and 4294967295 is the largest zone number. A zone on an IPv4 address is refused, as is a
  // bracketed address with neither zone nor port.
  const struct {
    std::string typed;
    std::vector<std::string> expected;
  } cases[] = {
      {"", {"nothing"}},
      {" \t\u3000\n", {"nothing"}},
      {"  192.168.1.8:41573 \n", {"192.168.1.8:41573"}},
      {"192.168.1.8", {"192.168.1.8:41573"}},
      {"192.168.1.8:5000", {"192.168.1.8:5000"}},
      {"fe80::1", {"[fe80::1]:41573"}},
      {"::1:8080", {"[::1:8080]:41573"}},
      {"[fe80::1]:5000", {"[fe80::1]:5000"}},
      {"[fe80::1]", {"nothing"}},
      {"[fe80::1%12]:5000", {"[fe80::1%12]:5000"}},
      {"[fe80::1%12]", {"[fe80::1%12]:41573"}},
      {"fe80::1%12", {"[fe80::1%12]:41573"}},
      {"fe80::1%+12", {"[fe80::1%12]:41573"}},
      {"[fe80::1%12]:+5000", {"[fe80::1%12]:5000"}},
      {"[fe80::1%12]:", {"nothing"}},
      {"[fe80::1%12]:70000", {"nothing"}},
      {"[fe80::1%12]x", {"nothing"}},
      {"[fe80::1%12", {"nothing"}},
      {"192.168.1.8%3", {"nothing"}},
      {"[192.168.1.8%3]:5000", {"nothing"}},
      {"fe80::1%4294967295", {"[fe80::1%4294967295]:41573"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(resolve(c.typed), c.expected);
  }
  // None of them needed the interface list.
  EXPECT_EQ(*calls_, 0);
  // A failed parse is an ordinary answer here and must not leave a log line either.
  EXPECT_THAT(log_.messages(), IsEmpty());
}

TEST_F(DialAddressesTest, ZoneNamesTakeTheIndexOfTheFirstEntryOfThatName) {
  const struct {
    std::string typed;
    std::vector<std::string> expected;
  } cases[] = {
      {"[fe80::1%Ethernet 2]:5000", {"[fe80::1%7]:5000"}},
      {"fe80::1%Ethernet 2", {"[fe80::1%7]:41573"}},
      {"[fe80::1%Ethernet 2]", {"[fe80::1%7]:41573"}},
      // Names are compared case-sensitively and as they stand.
      {"fe80::1%ethernet 2", {"nothing"}},
      {"[fe80::1%Ethernet 2 ]:5000", {"nothing"}},
      // Without brackets the whole rest is the zone.
      {"fe80::1%Ethernet 2:5000", {"nothing"}},
      // The first entry has no index: later ones do not count.
      {"fe80::1%Tunnel", {"nothing"}},
      {"fe80::1%Nowhere", {"nothing"}},
      // Too large for a number, so it is a name.
      {"fe80::1%4294967296", {"[fe80::1%13]:41573"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(resolve(c.typed), c.expected);
  }
  // One read for each of the nine rows, including those that end in "nothing". A new row with a
  // zone name has to raise this number.
  EXPECT_EQ(*calls_, 9);
}

TEST_F(DialAddressesTest, AFailedInterfaceListGivesNothing) {
  // Stands in for a system that cannot list its interfaces. The error has to end as "nothing", not
  // as a host lookup of the same text.
  const InterfaceLister failing = []() -> Result<std::vector<InterfaceAddress>> {
    return fail("netlink is not there");
  };
  EXPECT_THAT(resolve("fe80::1%Ethernet 2", failing), ElementsAre("nothing"));
  EXPECT_THAT(log_.messages(), IsEmpty());
}

TEST_F(DialAddressesTest, HostNamesGoToTheResolver) {
  // "localhost" comes from the hosts file, without a network.
  const auto is_loopback = [](const std::string& text) {
    // Accepts both families, because the system decides whether localhost gives IPv4, IPv6 or
    // both.
    return text.starts_with("127.") || text.starts_with("[::1]");
  };
  const auto plain = resolve("localhost");
  // Needed beside the Each checks, which also pass on an empty list.
  EXPECT_THAT(plain, Not(IsEmpty()));
  EXPECT_THAT(plain, Each(ResultOf(is_loopback, true)));
  EXPECT_THAT(plain,
              Each(ResultOf([](const std::string& t) { return t.ends_with(":41573"); }, true)));
  // The blanks around the text must be trimmed before the port is read. An answer of "nothing"
  // fails this check, as it lacks the suffix.
  EXPECT_THAT(resolve(" localhost:5000 "),
              Each(ResultOf([](const std::string& t) { return t.ends_with(":5000"); }, true)));
  EXPECT_THAT(resolve("localhost:abc"), ElementsAre("nothing"));
  EXPECT_THAT(resolve("localhost:70000"), ElementsAre("nothing"));
  EXPECT_THAT(resolve("local%host"), ElementsAre("nothing"));
  EXPECT_THAT(resolve("[localhost]:5000"), ElementsAre("nothing"));
  // The length is given because a plain literal would end at the zero byte: five characters, the
  // zero and four more make 10.
  EXPECT_THAT(resolve(std::string("local\0host", 10)), ElementsAre("nothing"));
  // "local%host" has a percent sign, but the part before it is no IPv6 address, so its zone is
  // never looked up.
  EXPECT_EQ(*calls_, 0);
  EXPECT_THAT(log_.messages(), IsEmpty());
}

TEST(SocketAddressText, WritesTheStandardForms) {
  auto v6 = asio::ip::make_address_v6("fe80::1");
  EXPECT_EQ(format_socket_address({v6, 5000}), "[fe80::1]:5000");
  // The scope id is part of the written form, so the same address now gains "%12" inside the
  // brackets.
  v6.scope_id(12);
  EXPECT_EQ(format_socket_address({v6, 41573}), "[fe80::1%12]:41573");
  EXPECT_EQ(format_socket_address({asio::ip::make_address_v4("10.0.0.2"), 0}), "10.0.0.2:0");
  // Each text is already in its shortest form and must survive a round trip. Single zero groups
  // stay written out, and of two equally long zero runs the first is shortened, as in
  // "1::2:0:0:3:4".
  for (const std::string text :
       {"::", "::1", "::1:8080", "fe80::1", "1:0:0:1::1", "1:0:1:0:1:0:1:0", "1::2:0:0:3:4",
        "2001:db8::", "::ffff:1.2.3.4", "ab:cd::ef"}) {
    EXPECT_EQ(format_ipv6_address(asio::ip::make_address_v6(text).to_bytes()), text);
  }
  // Here the second run has three zero groups against two in the first, so the longer one is
  // shortened although it comes later.
  EXPECT_EQ(format_ipv6_address(asio::ip::make_address_v6("1:0:0:1:0:0:0:1").to_bytes()),
            "1:0:0:1::1");
  // The strict parser refuses leading zeros, a plus sign in the port and a named zone. The last is
  // why resolve_dial_addresses has a separate step for zones.
  EXPECT_EQ(parse_socket_address("010.0.0.2:80"), std::nullopt);
  EXPECT_EQ(parse_socket_address("10.0.0.2:+80"), std::nullopt);
  EXPECT_EQ(parse_socket_address("[fe80::1%lo]:80"), std::nullopt);
}

}  // namespace
}  // namespace sv::core::sync
