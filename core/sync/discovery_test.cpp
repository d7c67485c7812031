/*
 * Checks discovery in layers: the helpers that build and read announcements, the table update
 * called directly with chosen times, the life of a handle against an in-memory mDNS service, and a
 * running core that starts, renames and stops discovery. peer_record gives a well-formed record
 * that the cases then alter. FakeMdns writes its calls into a Shared block that the test holds
 * too, so the order of calls can still be compared after a stop has destroyed the service.
 */
#include "core/sync/discovery.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <asio/ip/address.hpp>
#include <chrono>
#include <thread>

#include "core/root/root_test_support.h"
#include "core/sync/service.h"
#include "core/sync/socket_address.h"
#include "core/text/utf8.h"
#include "testing/captured_log.h"

namespace sv::core::sync {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The two ids must differ, since an announcement that carries the local id is ignored.
constexpr std::string_view kLocalId = "0123456789abcdef0123";
constexpr std::string_view kPeerId = "fedcba9876543210fedc";
// The platform that this build announces.
#ifdef _WIN32
constexpr std::string_view kLocalPlatform = "windows";
#else
constexpr std::string_view kLocalPlatform = "linux";
#endif

// ASSERT cannot be used in a function that returns a value, so a bad literal is reported by EXPECT
// and the unspecified address goes back.
MdnsAddress v4(const char* text) {
  asio::error_code error;
  const auto address = asio::ip::make_address_v4(text, error);
  EXPECT_FALSE(error) << text;
  return MdnsAddress{Ipv4Bytes(address.to_bytes()), std::nullopt};
}
// `index` is the interface scope. A link-local address without one cannot be dialled and is
// dropped when the record is read.
MdnsAddress v6(const char* text, std::optional<std::uint32_t> index = std::nullopt) {
  asio::error_code error;
  const auto address = asio::ip::make_address_v6(text, error);
  EXPECT_FALSE(error) << text;
  return MdnsAddress{Ipv6Bytes(address.to_bytes()), index};
}
Ipv4Bytes local(const char* text) { return std::get<Ipv4Bytes>(v4(text).address); }

std::vector<std::string> texts(const std::vector<asio::ip::tcp::endpoint>& addresses) {
  std::vector<std::string> out;
  for (const auto& a : addresses) out.push_back(format_socket_address(a));
  return out;
}

// A well-formed announcement of kPeerId on port 41573.
MdnsResolved peer_record() {
  // "v" is the upper end of the protocol range and "vmin" the lower, so this record stands for 2
  // to 3.
  return MdnsResolved{
      .full_name = std::string(kPeerId) + "._skelvoran._tcp.local.",
      .port = 41573,
      .txt = {{"id", std::string(kPeerId)},
              {"name", "Laptop"},
              {"pf", "windows"},
              {"v", "3"},
              {"vmin", "2"}},
      .addresses = {v4("192.168.1.20")},
  };
}

// Drops each entry with this key before appending, so the key occurs at most once and moves to the
// end of the list. Without a value the key is just removed.
void set_txt(MdnsResolved& record, const std::string& key, std::optional<std::string> value) {
  std::erase_if(record.txt, [&](const auto& p) { return p.first == key; });
  if (value) record.txt.emplace_back(key, *value);
}

TEST(DiscoveryNames, FullNamesCarryTheDeviceIdAndComeApart) {
  EXPECT_EQ(lan_sync_full_name(kPeerId), std::string(kPeerId) + "._skelvoran._tcp.local.");
  // A bare dot would end the instance label, so dots and backslashes each get a backslash in
  // front: a.b\c becomes a\.b\\c.
  EXPECT_EQ(escape_instance_name("a.b\\c"), "a\\.b\\\\c");
  EXPECT_EQ(device_id_from_fullname(lan_sync_full_name(kPeerId)), std::string(kPeerId));
  EXPECT_EQ(device_id_from_fullname("x._other._tcp.local."), std::nullopt);
  EXPECT_EQ(device_id_from_fullname("_skelvoran._tcp.local."), std::nullopt);
  // With the dot in place but nothing before it, the id is empty rather than absent; the line
  // above has no dot and so no instance part at all.
  EXPECT_EQ(device_id_from_fullname("._skelvoran._tcp.local."), std::string());
}

TEST(DiscoveryAnnouncement, TxtPropertiesComeInOrderAndALongNameIsCutToFit) {
  EXPECT_THAT(lan_sync_txt_properties(kLocalId, "Desk", VersionRange{2, 3}),
              ElementsAre(std::pair<std::string, std::string>{"id", std::string(kLocalId)},
                          std::pair<std::string, std::string>{"name", "Desk"},
                          std::pair<std::string, std::string>{"pf", std::string(kLocalPlatform)},
                          std::pair<std::string, std::string>{"v", "3"},
                          std::pair<std::string, std::string>{"vmin", "2"}));

  // 250 bytes of value fit "name=" in one entry; 251 do not. A cut never
  // splits a character: "é" is two bytes, "中" three.
  const struct {
    std::string name;
    // The number of bytes of the name that survive the cut.
    std::size_t kept;
  } cases[] = {
      {std::string(250, 'a'), 250},
      {std::string(251, 'a'), 250},
      {std::string(1000, 'a'), 250},
      {"a" +
           [] {
             // 1 + 200 * 2 = 401 bytes. The leading "a" puts each character boundary at an odd
             // offset, so a cut at 250 would split one; 1 + 124 * 2 = 249 is the last boundary
             // that fits.
             std::string s;
             for (int i = 0; i < 200; ++i) s += "\xc3\xa9";
             return s;
           }(),
       249},
      {[] {
         // 100 * 3 = 300 bytes: 83 characters make 249, and an 84th would need 252.
         std::string s;
         for (int i = 0; i < 100; ++i) s += "\xe4\xb8\xad";
         return s;
       }(),
       249},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.size());
    const auto txt = lan_sync_txt_properties(kLocalId, c.name, VersionRange{2, 2});
    const auto& name = txt[1].second;
    EXPECT_EQ(name.size(), c.kept);
    EXPECT_EQ(name, c.name.substr(0, c.kept));
    EXPECT_TRUE(text::is_valid_utf8(name));
    // A TXT string has a single length byte, so key, "=" and value share 255 bytes; "name=" takes
    // 5 of them and leaves 250.
    for (const auto& [key, value] : txt) EXPECT_LE(key.size() + 1 + value.size(), 255u);
  }
}

TEST(DiscoveryAnnouncement, BrowsedRecordsBecomeDevicesOrAreIgnored) {
  struct Case {
    const char* what;
    // Edits a fresh peer_record(), so no case inherits the change of another.
    std::function<void(MdnsResolved&)> change;
    // False means that nearby_event_of gives no event: one bad field refuses the whole record.
    // White space around the id is forgiven, but the platform must match in case, so "Windows" is
    // refused where "windows" is kept.
    bool kept;
  };
  const Case cases[] = {
      {"well formed", [](MdnsResolved&) {}, true},
      {"id differs from the instance", [](auto& r) { set_txt(r, "id", "fedcba9876543210fedd"); },
       false},
      {"id missing", [](auto& r) { set_txt(r, "id", std::nullopt); }, false},
      {"id with white space", [](auto& r) { set_txt(r, "id", " " + std::string(kPeerId) + " "); },
       true},
      {"v too large", [](auto& r) { set_txt(r, "v", "70000"); }, false},
      {"v not a number", [](auto& r) { set_txt(r, "v", "abc"); }, false},
      {"v negative", [](auto& r) { set_txt(r, "v", "-1"); }, false},
      {"v missing", [](auto& r) { set_txt(r, "v", std::nullopt); }, false},
      {"vmin unreadable", [](auto& r) { set_txt(r, "vmin", "x"); }, false},
      {"pf unknown", [](auto& r) { set_txt(r, "pf", "Windows"); }, false},
      {"pf missing", [](auto& r) { set_txt(r, "pf", std::nullopt); }, false},
      {"pf linux", [](auto& r) { set_txt(r, "pf", "linux"); }, true},
      {"only loopback and unspecified addresses",
       [](auto& r) {
         r.addresses = {v4("127.0.0.1"), v4("127.8.0.1"), v6("::1"), v4("0.0.0.0"), v6("::")};
       },
       false},
      {"link-local without interface", [](auto& r) { r.addresses = {v6("fe80::1")}; }, false},
      {"another service type",
       [](auto& r) { r.full_name = std::string(kPeerId) + "._x._tcp.local."; }, false},
      {"the local device itself",
       [](auto& r) {
         // The instance name and the id change together; with only one changed, the record would
         // be refused for the mismatch and not for being the local device.
         r.full_name = lan_sync_full_name(kLocalId);
         set_txt(r, "id", std::string(kLocalId));
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto record = peer_record();
    c.change(record);
    const auto event = nearby_event_of(record, kLocalId);
    EXPECT_EQ(event.has_value(), c.kept);
  }
}

TEST(DiscoveryAnnouncement, ADeviceTakesVersionsNamesAndUsableAddressesFromItsRecord) {
  auto record = peer_record();
  // White space and a leading plus sign are accepted, so this reads as 7.
  set_txt(record, "v", " +7 ");
  set_txt(record, "vmin", "9");  // above v: min = max
  set_txt(record, "name", std::nullopt);
  record.txt.emplace_back("v", "1");  // a repeated key: the first counts
  record.addresses = {v4("127.0.0.1"), v6("fe80::1", 3),  v4("10.0.0.5"),  v6("fe80::2"),
                      v4("10.0.0.5"),  v6("2001:db8::1"), v6("fe80::1", 3)};
  const auto event = nearby_event_of(record, kLocalId);
  ASSERT_TRUE(event);
  const auto& announced = std::get<NearbyAnnouncement>(*event);
  EXPECT_EQ(announced.device_id, kPeerId);
  EXPECT_EQ(announced.device.name, kPeerId);  // no "name": the id
  EXPECT_EQ(announced.device.platform, db::Platform::Windows);
  EXPECT_EQ(announced.device.protocol.min, 7);
  EXPECT_EQ(announced.device.protocol.max, 7);
  EXPECT_THAT(texts(announced.device.addresses),
              ElementsAre("[fe80::1%3]:41573", "10.0.0.5:41573", "[2001:db8::1]:41573"));

  set_txt(record, "v", "3");
  // A missing vmin takes the value of v, unlike an unreadable one, which refuses the record.
  set_txt(record, "vmin", std::nullopt);
  const auto without_vmin = nearby_event_of(record, kLocalId);
  ASSERT_TRUE(without_vmin);
  EXPECT_EQ(std::get<NearbyAnnouncement>(*without_vmin).device.protocol.min, 3);
}

TEST(DiscoveryAnnouncement, RemovalsNameTheDeviceAndOtherEventsAreIgnored) {
  auto removal = nearby_event_of(MdnsRemoved{lan_sync_full_name(kPeerId)}, kLocalId);
  ASSERT_TRUE(removal);
  EXPECT_EQ(std::get<NearbyRemoval>(*removal).device_id, kPeerId);
  // A removal carries nothing but the full name, so the filters for the local device and for other
  // service types have to work from that alone.
  EXPECT_FALSE(nearby_event_of(MdnsRemoved{lan_sync_full_name(kLocalId)}, kLocalId));
  EXPECT_FALSE(nearby_event_of(MdnsRemoved{"x._http._tcp.local."}, kLocalId));
  EXPECT_FALSE(nearby_event_of(MdnsOtherEvent{}, kLocalId));
}

TEST(AddressRank, SameSubnetFirstThenIpv4ThenIpv6LinkLocalLast) {
  const std::vector<Ipv4Bytes> locals{local("192.168.1.8"), local("172.16.0.3")};
  const struct {
    const char* address;
    // Lower ranks are tried first. Link-local is fe80::/10, which reaches up to febf::, so febf::1
    // gets 3; the unique-local fd00::1 ranks with global IPv6 at 2.
    int rank;
  } cases[] = {
      {"192.168.1.20:1", 0},  {"172.16.0.200:1", 0}, {"192.168.2.20:1", 1}, {"10.0.0.5:1", 1},
      {"[2001:db8::1]:1", 2}, {"[fd00::1]:1", 2},    {"[fe80::1%2]:1", 3},  {"[febf::1%2]:1", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    const auto address = parse_socket_address(c.address);
    ASSERT_TRUE(address);
    EXPECT_EQ(peer_address_rank(*address, locals), c.rank);
  }
  EXPECT_EQ(peer_address_rank(*parse_socket_address("192.168.1.20:1"), {}), 1);
}

TEST(LocalIpv4, AFailedListingGivesNoAddresses) {
  EXPECT_TRUE(local_ipv4_addresses(InterfaceLister{}).empty());
  EXPECT_TRUE(local_ipv4_addresses(InterfaceLister([] {
                return Result<std::vector<InterfaceAddress>>(fail("no netlink"));
              })).empty());
  // The loopback and docker0 addresses are left out, so a peer cannot pass for a same-subnet
  // neighbour through them.
  const auto listed = local_ipv4_addresses(InterfaceLister([] {
    return Result<std::vector<InterfaceAddress>>(std::vector<InterfaceAddress>{
        {"lo", 1, local("127.0.0.1")},
        {"eth0", 2, local("192.168.1.8")},
        {"docker0", 3, local("172.17.0.1")},
    });
  }));
  EXPECT_THAT(listed, ElementsAre(local("192.168.1.8")));
}

// A state of a running service as discovery sees it: a root that receives
// its LanSyncChanged events, a trusted peer, and a recording redial trigger.
class NearbyTableTest : public root::test_support::RunningCore {
 protected:
  void SetUp() override {
    start();
    state_ = std::make_shared<LanSyncState>();
    state_->root = root();
    state_->identity.device_id = std::string(kLocalId);
    PeersFile file;
    // kPeerId is left out of the table on purpose: its announcements must not cause a redial,
    // which the tests check.
    file.peers.push_back(TrustedPeer{.device_id = "aaaaaaaaaaaaaaaaaaaa", .name = "Trusted"});
    state_->peers = std::make_shared<PeerTable>(temp_.path() / "peers.json", file);
    // The tests call on_nearby_device_event directly, so this runs on the test's own thread and
    // redials_ needs no lock.
    state_->redial_trusted_peer = [this](const std::string& id) { redials_.push_back(id); };
    // Drops whatever start() has posted, so that lan_events counts from zero.
    events_->clear();
  }

  std::size_t lan_events() const {
    const auto names = events_->names();
    return static_cast<std::size_t>(std::count(names.begin(), names.end(), "LanSyncChanged"));
  }

  // The default time is the clock's epoch, good enough where redials do not matter; a test of the
  // interval passes its own times.
  void resolve(MdnsResolved record, std::chrono::steady_clock::time_point at = {}) {
    auto event = nearby_event_of(record, kLocalId);
    ASSERT_TRUE(event);
    // This local address puts 192.168.1.x peers at rank 0 and other IPv4 peers at rank 1.
    on_nearby_device_event(state_, std::move(*event), {local("192.168.1.8")}, at);
  }

  // Answers a copy made under the lock. at() throws for an id that is not listed, which fails the
  // test instead of adding an empty entry as operator[] would.
  NearbyDevice entry(std::string_view id) {
    std::lock_guard lock(state_->nearby_mutex);
    return state_->nearby.at(std::string(id));
  }

  std::shared_ptr<LanSyncState> state_;
  std::vector<std::string> redials_;
};

TEST_F(NearbyTableTest, AddressesAreRankedAndOnlyRealChangesPostAnEvent) {
  auto record = peer_record();
  record.addresses = {v6("fe80::1", 4), v4("10.0.0.5"), v6("2001:db8::1"), v4("192.168.1.20"),
                      v4("10.0.0.6")};
  resolve(record);
  EXPECT_THAT(texts(entry(kPeerId).addresses),
              ElementsAre("192.168.1.20:41573", "10.0.0.5:41573", "10.0.0.6:41573",
                          "[2001:db8::1]:41573", "[fe80::1%4]:41573"));
  EXPECT_EQ(lan_events(), 1u);

  // The same again, and one that differs only in the platform: stored, not
  // posted.
  resolve(record);
  set_txt(record, "pf", "macos");
  resolve(record);
  EXPECT_EQ(lan_events(), 1u);
  EXPECT_EQ(entry(kPeerId).platform, db::Platform::Macos);

  const std::vector<std::function<void(MdnsResolved&)>> changes = {
      [](auto& r) { set_txt(r, "name", "Renamed"); },
      [](auto& r) { r.addresses.pop_back(); },
      [](auto& r) { r.addresses.front() = v6("fe80::1", 5); },
      [](auto& r) { set_txt(r, "vmin", "1"); },
      [](auto& r) { set_txt(r, "v", "4"); },
  };
  for (std::size_t i = 0; i < changes.size(); ++i) {
    SCOPED_TRACE(i);
    changes[i](record);
    resolve(record);
    // The first announcement posted one event and each round adds one, so round 0 ends at 2 and
    // round 4 at 6.
    EXPECT_EQ(lan_events(), 2 + i);
  }
  EXPECT_TRUE(redials_.empty());  // not a trusted peer

  // A removal of a listed device posts; of an unknown one it does not.
  on_nearby_device_event(state_, NearbyRemoval{std::string(kPeerId)}, {}, {});
  on_nearby_device_event(state_, NearbyRemoval{std::string(kPeerId)}, {}, {});
  // The five changes brought the count to 6 and the first removal makes it 7; the second finds no
  // entry and adds nothing.
  EXPECT_EQ(lan_events(), 2 + changes.size());
  std::lock_guard lock(state_->nearby_mutex);
  EXPECT_TRUE(state_->nearby.empty());
}

TEST_F(NearbyTableTest, ATrustedPeerIsRedialledOnEveryAnnouncementAtMostOnceAnInterval) {
  auto record = peer_record();
  const std::string trusted = "aaaaaaaaaaaaaaaaaaaa";
  record.full_name = lan_sync_full_name(trusted);
  set_txt(record, "id", trusted);
  // allow compares only the times it is given, so the test moves the clock by hand and never
  // sleeps.
  const std::chrono::steady_clock::time_point t0{std::chrono::hours(1)};

  resolve(record, t0);
  EXPECT_EQ(redials_, std::vector<std::string>{trusted});
  // Unchanged announcements trigger too, but a flood within the interval
  // (anyone can send them) does not.
  for (int i = 0; i < 20; ++i) resolve(record, t0 + 9s);
  EXPECT_EQ(redials_.size(), 1u);
  // The twenty refusals at 9 s did not restart the interval, so an announcement exactly 10 s after
  // the first redial passes.
  resolve(record, t0 + kAnnouncementRedialInterval);
  EXPECT_EQ(redials_.size(), 2u);
  // Redials and events are independent: the second redial came from an unchanged record, which
  // posts nothing.
  EXPECT_EQ(lan_events(), 1u);

  // Without a dialer the announcement still fills the table.
  state_->redial_trusted_peer = nullptr;
  // After an hour the limit would allow a redial, so only the check for an empty trigger stands
  // between this call and std::bad_function_call.
  resolve(record, t0 + 1h);
  EXPECT_EQ(entry(trusted).name, "Laptop");
}

TEST_F(NearbyTableTest, EventsAfterTheStopAreDropped) {
  std::weak_ptr<LanSyncState> weak = state_;
  // The fixture held the only strong reference, so the handler's lock() now comes back empty, as
  // it does after a stop.
  state_.reset();
  auto event = nearby_event_of(peer_record(), kLocalId);
  ASSERT_TRUE(event);
  on_nearby_device_event(weak, std::move(*event), {}, {});
  EXPECT_EQ(lan_events(), 0u);
}

// An mDNS service in memory: records what it is asked and fails on demand.
struct FakeMdns final : MdnsService {
  // Kept apart from the service because the handle owns that and destroys it in the stop, while
  // the test still has to read the calls.
  struct Shared {
    std::mutex mutex;
    std::vector<std::string> calls;
    std::vector<MdnsServiceInfo> registered;
    std::shared_ptr<MdnsEventQueue> queue = std::make_shared<MdnsEventQueue>();
    // Compared with the whole text of a call, arguments included: "unregister <name> 0" fails the
    // unregister of a rename but not that of a stop, which ends in 1000.
    std::string fail_on;  // the call that fails
    bool close_on_shutdown = true;
    void record(std::string call) {
      std::lock_guard lock(mutex);
      calls.push_back(std::move(call));
    }
  };
  explicit FakeMdns(std::shared_ptr<Shared> s) : shared(std::move(s)) {}
  Result<void> check(const std::string& call) {
    // Recorded before the failure, so a refused call still shows up, as the last one made.
    shared->record(call);
    if (shared->fail_on == call) return fail(call + " refused");
    return {};
  }
  Result<void> exclude_loopback() override { return check("exclude_loopback"); }
  Result<void> register_service(const std::string& full_name,
                                const MdnsServiceInfo& info) override {
    SV_TRY(check("register " + full_name));
    // Taken only after check has returned, because check locks the same mutex and std::mutex is
    // not recursive.
    std::lock_guard lock(shared->mutex);
    shared->registered.push_back(info);
    return {};
  }
  Result<void> unregister_service(const std::string& full_name,
                                  std::chrono::milliseconds wait) override {
    return check(fmt::format("unregister {} {}", full_name, wait.count()));
  }
  Result<std::shared_ptr<MdnsEventQueue>> browse(const std::string& type) override {
    SV_TRY(check("browse " + type));
    // The test holds this same queue and can push records into it as if they had been browsed.
    return shared->queue;
  }
  Result<void> shutdown(std::chrono::milliseconds wait) override {
    SV_TRY(check(fmt::format("shutdown {}", wait.count())));
    // A refused shutdown returns above and leaves the queue open, whatever this flag says.
    if (shared->close_on_shutdown) shared->queue->close();
    return {};
  }
  std::shared_ptr<Shared> shared;
};

MdnsServiceFactory fake_factory(const std::shared_ptr<FakeMdns::Shared>& shared) {
  return [shared]() -> Result<std::unique_ptr<MdnsService>> {
    shared->record("create");
    if (shared->fail_on == "create") return fail("no daemon");
    return std::make_unique<FakeMdns>(shared);
  };
}

TEST(DiscoveryLifecycle, StartRegistersBrowsesAndRenameChangesOnlyTheName) {
  auto shared = std::make_shared<FakeMdns::Shared>();
  // The thread gets only a weak reference, so the test must keep the state alive for events to
  // land in its table.
  auto state = std::make_shared<LanSyncState>();
  auto started = start_mdns_discovery(fake_factory(shared), kLocalId, "Desk", VersionRange{2, 3},
                                      5000, state, {});
  ASSERT_TRUE(started) << started.error().full();
  const auto full = lan_sync_full_name(kLocalId);
  EXPECT_EQ(started->full_name, full);
  ASSERT_EQ(shared->registered.size(), 1u);
  const auto info = shared->registered[0];
  EXPECT_EQ(info.instance, kLocalId);
  EXPECT_EQ(info.service_type, "_skelvoran._tcp.local.");
  EXPECT_EQ(info.port, 5000);
  EXPECT_EQ(info.txt, lan_sync_txt_properties(kLocalId, "Desk", VersionRange{2, 3}));

  // Browsed events reach the table through the discovery thread; the
  // device's own announcement never does.
  auto own = peer_record();
  own.full_name = full;
  set_txt(own, "id", std::string(kLocalId));
  // The peer's record goes in last: once it is in the table, the two before it have been read as
  // well, and a size of 1 shows that they added nothing.
  shared->queue->push(own);
  shared->queue->push(MdnsOtherEvent{});
  shared->queue->push(peer_record());
  // Waits at most 500 * 5 ms = 2.5 s. The lock is released before each sleep so that the discovery
  // thread can write.
  for (int i = 0; i < 500; ++i) {
    {
      std::lock_guard lock(state->nearby_mutex);
      if (!state->nearby.empty()) break;
    }
    std::this_thread::sleep_for(5ms);
  }
  {
    std::lock_guard lock(state->nearby_mutex);
    ASSERT_EQ(state->nearby.size(), 1u);
    EXPECT_EQ(state->nearby.begin()->first, kPeerId);
  }

  rename_mdns_service(*started, "Study");
  EXPECT_EQ(started->full_name, full);
  ASSERT_EQ(shared->registered.size(), 2u);
  auto expected = info.txt;
  // Index 1 is the "name" entry; the rest of the announcement must come through the rename
  // unchanged.
  expected[1].second = "Study";
  EXPECT_EQ(shared->registered[1].txt, expected);
  EXPECT_EQ(shared->registered[1].instance, info.instance);
  EXPECT_EQ(shared->registered[1].port, info.port);

  // Captures before the stop, as the thread logs its last line once the queue closes. The stop
  // joins the thread, so the line is there when it returns.
  sv::testing::CapturedLog log;
  stop_mdns_discovery(std::move(*started));
  // The number after an unregister or a shutdown is the wait in milliseconds: 0 for the rename,
  // 1000 for each step of the stop.
  EXPECT_THAT(shared->calls,
              ElementsAre("create", "exclude_loopback", "register " + full,
                          "browse _skelvoran._tcp.local.", "unregister " + full + " 0",
                          "register " + full, "unregister " + full + " 1000", "shutdown 1000"));
  EXPECT_THAT(log.lines(), ::testing::Contains("DEBUG skelvoran_core::sync::discovery lan sync "
                                               "discovery thread stopped"));
}

TEST(DiscoveryLifecycle, EachFailingStepEndsTheStartWithItsError) {
  const std::vector<std::string> steps = {"create", "exclude_loopback",
                                          "register " + lan_sync_full_name(kLocalId),
                                          "browse _skelvoran._tcp.local."};
  for (const auto& step : steps) {
    SCOPED_TRACE(step);
    auto shared = std::make_shared<FakeMdns::Shared>();
    shared->fail_on = step;
    auto started = start_mdns_discovery(fake_factory(shared), kLocalId, "Desk", VersionRange{2, 2},
                                        5000, {}, {});
    ASSERT_FALSE(started);
    // The failing step is also the last call, which shows that no later step was tried.
    EXPECT_EQ(shared->calls.back(), step);
  }
  EXPECT_FALSE(start_mdns_discovery({}, kLocalId, "Desk", VersionRange{2, 2}, 5000, {}, {}));
}

TEST(DiscoveryLifecycle, FailedRenamesAreWarningsAndAStopNeverHangs) {
  auto shared = std::make_shared<FakeMdns::Shared>();
  auto started = start_mdns_discovery(fake_factory(shared), kLocalId, "Desk", VersionRange{2, 2},
                                      5000, {}, {});
  ASSERT_TRUE(started);
  const auto full = lan_sync_full_name(kLocalId);
  sv::testing::CapturedLog log;
  // Matches only the unregister of a rename. The new registration must follow all the same, so
  // "One" is still announced.
  shared->fail_on = "unregister " + full + " 0";
  rename_mdns_service(*started, "One");
  EXPECT_EQ(shared->registered.back().txt[1].second, "One");
  // Now the unregister succeeds and the registration is refused; full_name must survive that for
  // the stop below.
  shared->fail_on = "register " + full;
  rename_mdns_service(*started, "Two");
  EXPECT_EQ(started->full_name, full);
  EXPECT_THAT(log.lines(),
              ElementsAre("WARN skelvoran_core::sync::discovery mdns unregister before rename "
                          "failed: unregister " +
                              full + " 0 refused",
                          "WARN skelvoran_core::sync::discovery mdns re-register after rename "
                          "failed: register " +
                              full + " refused"));

  // A service that neither answers the shutdown nor closes its queue.
  shared->fail_on = "shutdown 1000";
  // With the shutdown refused and the queue left open, only the close in end_thread lets the join
  // return; without it this test would hang.
  shared->close_on_shutdown = false;
  stop_mdns_discovery(std::move(*started));
  EXPECT_EQ(shared->calls.back(), "shutdown 1000");
}

// The service starts, renames and stops discovery with the run.
class DiscoveryServiceTest : public root::test_support::RunningCore {
 protected:
  void start_with(MdnsServiceFactory factory) {
    root::CoreOptions options;
    options.machine_guid = [] { return Result<std::string>("machine-a"); };
    options.mdns = std::move(factory);
    start(std::move(options));
  }
  LanSyncStatus start_sync() {
    auto status = run(start_lan_sync(root(), LanSyncControl{0, true, true}));
    EXPECT_TRUE(status);
    // EXPECT has already recorded the failure; the default status just gives the caller something
    // to read.
    return status ? *status : LanSyncStatus{};
  }
  // Waits for the apply step that a settings patch starts.
  void patch_and_settle(std::string_view json) {
    const auto count = [&] {
      const auto names = events_->names();
      return std::count(names.begin(), names.end(), "LanSyncChanged");
    };
    // Counted before the patch, since the apply step runs on its own and could post before a later
    // count was taken.
    const auto before = count();
    patch_settings(json);
    // Gives up after 2000 * 5 ms = 10 s; the assertion below then tells a time-out from a change.
    for (int i = 0; i < 2000 && count() == before; ++i) std::this_thread::sleep_for(5ms);
    ASSERT_GT(count(), before);
  }
};

TEST_F(DiscoveryServiceTest, TheRunAnnouncesRenamesAndWithdrawsItself) {
  auto shared = std::make_shared<FakeMdns::Shared>();
  start_with(fake_factory(shared));
  // Patched before the start, so the very first registration already carries "Desk".
  patch_settings(R"({"sync": {"lan": {"enabled": true, "deviceName": "Desk"}}})");
  const auto started = start_sync();
  ASSERT_TRUE(started.running) << started.last_error.value_or("");
  ASSERT_EQ(shared->registered.size(), 1u);
  EXPECT_EQ(shared->registered[0].instance, *started.device_id);
  // The announced port must be the one the run really listens on, as its status reports it, or
  // peers would dial the wrong one.
  EXPECT_EQ(shared->registered[0].port, *started.listen_port);
  EXPECT_EQ(shared->registered[0].txt[1].second, "Desk");

  patch_and_settle(R"({"sync": {"lan": {"deviceName": "Study"}}})");
  ASSERT_EQ(shared->registered.size(), 2u);
  EXPECT_EQ(shared->registered[1].txt[1].second, "Study");
  EXPECT_EQ(shared->registered[1].instance, *started.device_id);

  patch_and_settle(R"({"sync": {"lan": {"enabled": false}}})");
  const auto full = lan_sync_full_name(*started.device_id);
  // Switching sync off in the settings ends the run, and its last two calls are those of
  // stop_mdns_discovery.
  EXPECT_THAT(std::vector<std::string>(shared->calls.end() - 2, shared->calls.end()),
              ElementsAre("unregister " + full + " 1000", "shutdown 1000"));
}

TEST_F(DiscoveryServiceTest, WithoutAnMdnsServiceSyncRunsByAddress) {
  auto shared = std::make_shared<FakeMdns::Shared>();
  // Fails the first step of the start, so the run never gets a discovery handle.
  shared->fail_on = "create";
  start_with(fake_factory(shared));
  patch_settings(R"({"sync": {"lan": {"enabled": true}}})");
  sv::testing::CapturedLog log;
  const auto started = start_sync();
  EXPECT_TRUE(started.running);
  // The failure is logged as a warning and must not appear as an error of the run.
  EXPECT_FALSE(started.last_error);
  EXPECT_THAT(log.lines(), ::testing::Contains("WARN skelvoran_core::sync::service lan sync "
                                               "discovery unavailable: no daemon"));
  // A rename without discovery only changes the name.
  patch_and_settle(R"({"sync": {"lan": {"deviceName": "Study"}}})");
  // Nothing beyond the one failed creation: the rename neither tries discovery again nor registers
  // anything.
  EXPECT_EQ(shared->calls, std::vector<std::string>{"create"});
}

}  // namespace
}  // namespace sv::core::sync
