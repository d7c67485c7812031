/*
 * Checks LAN sync from the pairing code arithmetic up to a service that starts and stops with the
 * settings. The plain tests call the code and listener functions directly, on real loopback
 * sockets. The fixture tests run a whole core: a settings patch starts an apply step, the step
 * posts LanSyncChanged when it ends, and the tests wait on that event count before they read the
 * status. A patch starts nothing until start_sync has handed the service a control, so earlier
 * patches just prepare the settings.
 */
#include "core/sync/service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <chrono>
#include <fstream>
#include <thread>

#include "core/paths/app_paths.h"
#include "core/root/root_test_support.h"
#include "core/root/shutdown.h"
#include "core/sync/status.h"
#include "testing/captured_log.h"

namespace sv::core::sync {
namespace {

using asio::ip::tcp;

// The cases agree with taking the high 32 bits of draw times 1,000,000 as the code and rejecting
// large low parts. 4295 gives 4,295,000,000, which is 2^32 plus 32,704, so the code is 1. 4294
// gives 4,294,000,000, still below 2^32, with a low part too large to accept.
TEST(PairingCode, DrawsAreRejectedOrMappedUniformlyAndKeepSixDigits) {
  const struct {
    std::uint32_t draw;
    std::optional<std::uint32_t> code;
  } cases[] = {
      {0, 0u},
      {4295, 1u},
      {4294, std::nullopt},
      {0xffffffffu, std::nullopt},
      {4294967, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.draw);
    EXPECT_EQ(pairing_code_of_draw(c.draw), c.code);
  }
  EXPECT_EQ(format_pairing_code(42), "000042");
  EXPECT_EQ(format_pairing_code(0), "000000");
  EXPECT_EQ(format_pairing_code(999'999), "999999");
  // These codes are random, so the loop can check their shape but not their value.
  for (int i = 0; i < 50; ++i) {
    const auto slot = generate_pairing_code();
    ASSERT_EQ(slot.code.size(), 6u) << slot.code;
    EXPECT_TRUE(std::all_of(slot.code.begin(), slot.code.end(),
                            [](char c) { return c >= '0' && c <= '9'; }));
    EXPECT_EQ(slot.attempts_left, 5);
  }
}

TEST(LaunchControl, SelfTestListensOnLoopbackOnAPortTheSystemChooses) {
  EXPECT_EQ(launch_lan_sync_control(false), (LanSyncControl{41573, true, false}));
  EXPECT_EQ(launch_lan_sync_control(true), (LanSyncControl{0, false, true}));
}

// A listening socket of another program on 127.0.0.1.
tcp::acceptor take_port(asio::io_context& io) {
  // Port 0 makes the system pick a free port, and this constructor also binds and listens. The
  // port stays taken as long as the caller keeps the returned acceptor.
  tcp::acceptor other(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  return other;
}

TEST(ListenerBinding, ATakenPortLeadsToARandomPortWithAnInfoLine) {
  asio::io_context io;
  auto other = take_port(io);
  const auto taken = other.local_endpoint().port();
  sv::testing::CapturedLog log;
  auto bound = bind_lan_sync_listener(io.get_executor(), LanSyncControl{taken, false, true});
  ASSERT_TRUE(bound) << bound.error().full();
  EXPECT_NE(bound->port, taken);
  EXPECT_NE(bound->port, 0);
  ASSERT_FALSE(bound->listeners.empty());
  EXPECT_EQ(bound->listeners[0].local_endpoint().address().to_string(), "127.0.0.1");
  // Whatever addresses were bound, they must share the one port that is reported, since a peer is
  // told a single number.
  for (const auto& listener : bound->listeners)
    EXPECT_EQ(listener.local_endpoint().port(), bound->port);
  const auto lines = log.lines();
  // The prefix stops after the colon because the system's own error text follows it and differs
  // between platforms.
  const auto prefix = "INFO skelvoran_core::sync::service lan sync port " + std::to_string(taken) +
                      " unavailable (failed to bind 127.0.0.1:" + std::to_string(taken) + ": ";
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
    return line.rfind(prefix, 0) == 0;
  })) << ::testing::PrintToString(lines);
}

TEST(ListenerBinding, WithPortZeroABindFailureIsAFailure) {
  asio::io_context io;
  auto other = take_port(io);
  // Port 0 never collides, so take the failure from a port that is not ours
  // to choose: binding a taken port without the fallback.
  auto created = create_listening_socket(io.get_executor(), other.local_endpoint());
  ASSERT_FALSE(created);
  // message() is compared here rather than full(), so the expected text needs no system error
  // text.
  EXPECT_EQ(created.error().message(),
            "failed to bind 127.0.0.1:" + std::to_string(other.local_endpoint().port()));
}

TEST(ListenerBinding, ARestartKeepsItsPortWhileOldConnectionsLinger) {
  asio::io_context io;
  auto first = create_listening_socket(io.get_executor(),
                                       tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  ASSERT_TRUE(first) << first.error().full();
  const auto address = first->local_endpoint();
  // The accept below has to wait for the connection. On a non-blocking socket it would throw
  // would_block if none were ready yet.
  first->non_blocking(false);
  tcp::socket client(io);
  client.connect(address);
  tcp::socket served = first->accept();
  // The listening side closes first, so its end of the connection waits in
  // TIME_WAIT on the listening port.
  served.close();
  first->close();
  char byte = 0;
  asio::error_code ec;
  // Blocks until the end of the stream arrives, which proves the served side closed first. The end
  // comes back in ec; without ec the read would throw.
  asio::read(client, asio::buffer(&byte, 1), ec);
  client.close();

  // Binds the very address that still has the lingering connection, which a system can refuse
  // unless the socket allows address reuse.
  auto again = create_listening_socket(io.get_executor(), address);
  EXPECT_TRUE(again) << again.error().full();
}

// Adds LAN sync helpers to a running core. Tests call start_core first, then start_sync to hand
// over the control, and use patch_and_settle once a control exists, because it waits for an event
// that an apply step must post.
class LanSyncServiceTest : public root::test_support::RunningCore {
 protected:
  // The fixed machine value keeps the identity independent of the host and gives the test with
  // machine-b something to differ from.
  void start_core(sync::MachineGuidReader machine = [] {
    return Result<std::string>("machine-a");
  }) {
    root::CoreOptions options;
    options.machine_guid = std::move(machine);
    start(std::move(options));
  }

  // The default control uses port 0, so parallel test runs don't compete for one port. A failed
  // call is recorded as a test failure and yields an empty status, so the caller can go on to its
  // own checks.
  LanSyncStatus start_sync(LanSyncControl control = launch_lan_sync_control(true)) {
    auto status = run(start_lan_sync(root(), control));
    EXPECT_TRUE(status);
    return status ? *status : LanSyncStatus{};
  }

  LanSyncStatus status() { return *run(lan_sync_status(root())); }

  [[nodiscard]] std::size_t lan_events() const {
    // The count runs from the last events_->clear(), so callers either clear first or compare with
    // an earlier count.
    const auto names = events_->names();
    return static_cast<std::size_t>(std::count(names.begin(), names.end(), "LanSyncChanged"));
  }

  // Waits until `count` LanSyncChanged events have been posted: every apply
  // step posts one when it ends.
  void wait_for_lan_events(std::size_t count) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (lan_events() < count && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // An ASSERT in a helper leaves the helper alone, so after a timeout the calling test still
    // runs on.
    ASSERT_GE(lan_events(), count);
  }

  // Applies a settings patch and waits for the apply step it starts.
  void patch_and_settle(std::string_view json) {
    // Counted before the patch, since the apply step may end before patch_settings returns. With 3
    // events so far, the wait is for the fourth.
    const auto before = lan_events();
    patch_settings(json);
    wait_for_lan_events(before + 1);
  }

  std::filesystem::path sync_dir() { return sync_data_dir(core()); }
};

TEST_F(LanSyncServiceTest, StartRenameStopAndShutdownFollowTheSettings) {
  start_core();
  patch_settings(R"({"sync": {"lan": {"enabled": true, "deviceName": "  Desk  "}}})");
  EXPECT_FALSE(core().lan_sync.control());  // nothing starts before the core starts LAN sync
  EXPECT_FALSE(status().running);

  events_->clear();
  const auto started = start_sync();
  EXPECT_EQ(lan_events(), 1u);
  ASSERT_TRUE(started.running) << started.last_error.value_or("");
  // The setting was stored with spaces around the name, and the service reports it trimmed.
  EXPECT_EQ(started.device_name, "Desk");
  ASSERT_TRUE(started.device_id);
  EXPECT_EQ(started.device_id->size(), 20u);
  ASSERT_TRUE(started.listen_port);
  EXPECT_NE(*started.listen_port, 0);
  EXPECT_EQ(started.addresses, (std::vector<std::string>{"127.0.0.1", "::1"}));
  // A run starts with a code of five attempts but offers no pairing.
  EXPECT_FALSE(started.pairing_code);
  EXPECT_FALSE(started.pairing_offered_until);
  EXPECT_EQ(started.pairing_attempts_left, 5);
  EXPECT_FALSE(started.last_error);

  // The port is really ours.
  asio::io_context io;
  tcp::socket probe(io);
  probe.connect(tcp::endpoint(asio::ip::address_v4::loopback(), *started.listen_port));
  probe.close();

  // A second start changes nothing and posts nothing.
  events_->clear();
  // Asks for a different port on purpose: the first control must survive, as the checks below
  // show.
  const auto again = start_sync(LanSyncControl{41573, true, false});
  EXPECT_EQ(lan_events(), 0u);
  EXPECT_EQ(again.listen_port, started.listen_port);
  EXPECT_EQ(core().lan_sync.control(), launch_lan_sync_control(true));

  // A rename keeps the run: port, code and device id stay.
  const auto state = core().lan_sync.current_state();
  patch_and_settle(R"({"sync": {"lan": {"deviceName": "Study"}}})");
  auto renamed = status();
  EXPECT_EQ(renamed.device_name, "Study");
  // The same state object means the listeners and sessions were not rebuilt for a new name.
  EXPECT_EQ(core().lan_sync.current_state(), state);
  EXPECT_EQ(renamed.listen_port, started.listen_port);
  EXPECT_EQ(renamed.pairing_code, started.pairing_code);

  // A stop withdraws the state, fires its stop signal and frees the port.
  patch_and_settle(R"({"sync": {"lan": {"enabled": false}}})");
  const auto stopped = status();
  EXPECT_FALSE(stopped.running);
  EXPECT_FALSE(stopped.device_id);
  EXPECT_FALSE(stopped.listen_port);
  EXPECT_FALSE(stopped.pairing_code);
  EXPECT_EQ(stopped.pairing_attempts_left, 0);
  EXPECT_EQ(stopped.addresses, (std::vector<std::string>{"127.0.0.1", "::1"}));
  // The test's own reference to the old state lets it look at the stop signal after the service
  // has let go of it.
  EXPECT_TRUE(state->stop.stop_requested());
  // This constructor throws if the address can't be bound, so getting past it is the check.
  tcp::acceptor rebind(io, tcp::endpoint(asio::ip::address_v4::loopback(), *started.listen_port));

  // Each start makes a new code and the same identity.
  rebind.close();
  patch_and_settle(R"({"sync": {"lan": {"enabled": true}}})");
  const auto restarted = status();
  ASSERT_TRUE(restarted.running);
  EXPECT_EQ(restarted.device_id, started.device_id);
  // The old state is still held here, so its address can't have been reused and a different
  // pointer proves a new run.
  EXPECT_NE(core().lan_sync.current_state(), state);

  // The shutdown stops it, and no later settings change starts it again.
  const auto last = core().lan_sync.current_state();
  auto shut = run(root::shutdown_core_storage(root()));
  ASSERT_TRUE(shut) << shut.error().full();
  EXPECT_FALSE(core().lan_sync.current_state());
  EXPECT_TRUE(last->stop.stop_requested());
  // With the control gone, the service is back where it was at the top of this test, when an
  // enabled setting started nothing.
  EXPECT_FALSE(core().lan_sync.control());
}

TEST_F(LanSyncServiceTest, DisabledAtStartRecordsTheControlAndStartsLater) {
  start_core();
  events_->clear();
  const auto off = start_sync();
  EXPECT_FALSE(off.running);
  EXPECT_FALSE(off.last_error);
  // The event is posted even though nothing was started, so a listener hears that the control was
  // taken in.
  EXPECT_EQ(lan_events(), 1u);
  EXPECT_EQ(off.addresses, (std::vector<std::string>{"127.0.0.1", "::1"}));
  patch_and_settle(R"({"sync": {"lan": {"enabled": true}}})");
  EXPECT_TRUE(status().running);
}

TEST_F(LanSyncServiceTest, ATakenPortLeadsToARandomPort) {
  start_core();
  asio::io_context io;
  auto other = take_port(io);
  const auto taken = other.local_endpoint().port();
  patch_settings(R"({"sync": {"lan": {"enabled": true}}})");
  const auto started = start_sync(LanSyncControl{taken, false, true});
  ASSERT_TRUE(started.running) << started.last_error.value_or("");
  ASSERT_TRUE(started.listen_port);
  // The status has to show the port that was really bound, not the one in the control.
  EXPECT_NE(*started.listen_port, taken);
}

TEST_F(LanSyncServiceTest, AnIdentityFromAnotherMachineRetiresThePeers) {
  start_core();
  // The data directory as another machine left it: its identity and two
  // paired devices.
  auto other =
      load_or_create_sync_identity(sync_dir(), [] { return Result<std::string>("machine-b"); });
  ASSERT_TRUE(other);
  {
    // The inner scope releases the peers lock before the service starts, since the start has to
    // change the same records.
    auto locked = lock_trusted_peers(*core().lan_sync.peers);
    locked.contents().peers = {
        TrustedPeer{.device_id = "aaaa", .public_key = std::string(64, 'a'), .name = "Laptop"},
        TrustedPeer{.device_id = "bbbb", .public_key = std::string(64, 'b'), .name = "Tablet"}};
    // The device aaaa is listed both as a current and as a former peer, under different names, to
    // test the merge.
    locked.contents().former = {FormerPeer{"aaaa", "Old laptop"}, FormerPeer{"cccc", "Phone"}};
    save_peers_file(locked);
  }
  patch_settings(R"({"sync": {"lan": {"enabled": true}}})");
  const auto started = start_sync();
  ASSERT_TRUE(started.running);
  EXPECT_NE(started.device_id, other->identity.device_id);
  EXPECT_TRUE(started.paired_devices.empty());

  // Reads the file back instead of asking the service, which proves the change reached the disk.
  std::ifstream in(sync_dir() / "peers.json");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  auto file = read_peers_file(text);
  ASSERT_TRUE(file) << file.error().full();
  EXPECT_TRUE(file->peers.empty());
  // cccc keeps its place, the old aaaa entry gives way to one with its latest name, Laptop, and
  // bbbb is appended. No id appears twice.
  EXPECT_EQ(file->former,
            (std::vector<FormerPeer>{{"cccc", "Phone"}, {"aaaa", "Laptop"}, {"bbbb", "Tablet"}}));
}

TEST_F(LanSyncServiceTest, AFailedStartIsTheLastErrorAndTheNextChangeRetries) {
  start_core();
  // A file where the sync folder should be: no identity can be made.
  std::filesystem::remove_all(sync_dir());
  { std::ofstream(sync_dir()) << "x"; }
  patch_settings(R"({"sync": {"lan": {"enabled": true}}})");
  sv::testing::CapturedLog log;
  const auto failed = start_sync();
  EXPECT_FALSE(failed.running);
  ASSERT_TRUE(failed.last_error);
  const auto lines = log.lines();
  // Exactly one line must carry the same text as last_error, so the failure is neither lost nor
  // logged twice.
  EXPECT_TRUE(std::count(lines.begin(), lines.end(),
                         "ERROR skelvoran_core::sync::service lan sync start failed: " +
                             *failed.last_error) == 1)
      << ::testing::PrintToString(lines);

  std::filesystem::remove(sync_dir());
  // The patch changes just the name while sync stays enabled, so it shows that any such change is
  // enough for a retry.
  patch_and_settle(R"({"sync": {"lan": {"deviceName": "again"}}})");
  const auto retried = status();
  EXPECT_TRUE(retried.running);
  EXPECT_FALSE(retried.last_error);
}

TEST_F(LanSyncServiceTest, TwentyQuickTogglesEndInTheLastState) {
  start_core();
  start_sync();
  for (const bool last : {true, false}) {
    SCOPED_TRACE(last);
    const auto before = lan_events();
    for (int i = 0; i < 20; ++i) {
      // For last = true, i = 0 gives false and i = 19 gives true. The first patch therefore
      // repeats the state already in force, and it must still post its event.
      const bool enabled = (i % 2 == 0) != last;  // the twentieth is `last`
      patch_settings(enabled ? R"({"sync": {"lan": {"enabled": true}}})"
                             : R"({"sync": {"lan": {"enabled": false}}})");
    }
    // Twenty patches must post twenty events. Merging quick changes into fewer apply steps would
    // make this wait run out.
    wait_for_lan_events(before + 20);
    EXPECT_EQ(status().running, last);
    EXPECT_EQ(core().lan_sync.current_state() != nullptr, last);
  }
}

TEST_F(LanSyncServiceTest, RefreshingTheCodeNeedsARunningServiceAndGivesFiveAttempts) {
  start_core();
  start_sync();
  for (const auto& [language, text] :
       {std::pair{"en-US", "Turn on LAN sync first"}, std::pair{"zh-CN", "请先开启局域网同步"}}) {
    // The refusal text follows the language set at the time of the call, while the error code
    // stays the same.
    patch_settings(std::string(R"({"appearance": {"language": ")") + language + "\"}}");
    events_->clear();
    auto refused = run(refresh_pairing_code(root()));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().full(), text);
    EXPECT_EQ(refused.error().user_error(), errors::UserError::LanSyncOff);
    EXPECT_EQ(lan_events(), 0u);
  }

  patch_and_settle(R"({"sync": {"lan": {"enabled": true}}})");
  const auto state = core().lan_sync.current_state();
  ASSERT_TRUE(state);
  {
    // The pairing data is shared with the running service, so even a test may touch it only under
    // this mutex.
    std::lock_guard lock(state->pairing_mutex);
    state->pairing.attempts_left = 0;  // used up
  }
  EXPECT_FALSE(status().pairing_code);
  EXPECT_EQ(status().pairing_attempts_left, 0);

  events_->clear();
  auto refreshed = run(refresh_pairing_code(root()));
  ASSERT_TRUE(refreshed) << refreshed.error().full();
  EXPECT_EQ(lan_events(), 1u);
  EXPECT_TRUE(refreshed->running);
  // Unlike a plain start, which keeps its code hidden, a refresh makes the code visible in the
  // status.
  ASSERT_TRUE(refreshed->pairing_code);
  EXPECT_EQ(refreshed->pairing_code->size(), 6u);
  EXPECT_EQ(refreshed->pairing_attempts_left, 5);
  EXPECT_EQ(core().lan_sync.current_state(), state);
}

}  // namespace
}  // namespace sv::core::sync
