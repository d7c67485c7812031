// Pairing by code between running services: against the Python peer of
// testing/sync (dissononce, python3-spake2, b3sum) in both roles, and
// between two cores of this process on loopback.

#include <gtest/gtest.h>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <poll.h>
#endif

#include <algorithm>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <chrono>
#include <thread>

#include "core/clipboard/ingest.h"
#include "core/db/statement.h"
#include "core/fs/path_text.h"
#include "core/json/node.h"
#include "core/log/file_logger.h"
#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/paths/app_paths.h"
#include "core/root/capture.h"
#include "core/ops/settings.h"
#include "core/root/memory_host_services.h"
#include "core/root/root_test_support.h"
#include "core/root/shutdown.h"
#include "core/root/startup.h"
#include "core/sync/background_dialer.h"
#include "core/sync/dialer.h"
#include "core/sync/pairing.h"
#include "core/sync/socket_address.h"
#include "core/sync/hex.h"
#include "core/sync/identity.h"
#include "core/sync/device_actions.h"
#include "core/sync/service.h"
#include "core/sync/status.h"
#include "core/version.h"
#include "testing/captured_log.h"
#include "testing/eventually.h"
#include "testing/platform_skips.h"
#include "testing/sync_peer.h"

namespace sv::core::sync {
namespace {

using asio::ip::tcp;
using namespace std::chrono_literals;

using sv::testing::eventually;

// The key goes to the Python peer as a command line option, so it is kept as hex. Each call draws
// a new key, which makes each peer started with one a different device.
std::string random_key_hex() { return to_hex(noise::generate_private_key().value().bytes()); }

// Predicts the id the core will derive for a Python peer: from private hex to raw key, to public
// key, to device id. The input must be one whole key in hex, as random_key_hex makes it, because
// the copy goes straight into a fixed-size key.
std::string device_id_of_key(const std::string& private_hex) {
  noise::SecretKey key;
  const auto bytes = decode_hex(private_hex).value();
  std::copy(bytes.begin(), bytes.end(), key.data());
  return derive_device_id(noise::public_key_of(key).value());
}

// Timers short enough that no test waits for real minutes.
LanSyncTimings fast_timings() {
  LanSyncTimings timings;
  // Ten ping intervals fit into one idle limit, so a slow machine can delay several pings before a
  // healthy session counts as quiet.
  timings.ping_interval = 100ms;
  timings.idle_limit = 1s;
  timings.write_limit = 1s;
  timings.dial_period = 100ms;
  // The dial back-off is counted in units of this length: a wait of 20 scheduled seconds lasts 200
  // ms here.
  timings.backoff_second = 10ms;
  return timings;
}

// Applies a settings patch to the given core, so a test can drive the second core as well as the
// fixture's own. It returns when the settings task is done; LAN sync follows the new value on its
// own task, so callers wait with eventually for the state they need. Text that is not JSON comes
// back as an error.
Result<void> patch(runtime::RuntimeHandle runtime, const std::shared_ptr<root::CoreRoot>& root,
                   std::string_view json) {
  auto parsed = json::parse_document(json);
  if (!parsed) return fail(std::move(parsed).error());
  SV_TRY(sv::testing::block_on(runtime, ops::root_update_settings_task(root, std::move(*parsed))));
  return {};
}

// The timings are set before the patch turns sync on, so the run starts with the short ones. The
// language is fixed to en-US because the tests compare whole user texts in English. After a
// success the service listens and a code is on offer, which port() and code() rely on.
Result<void> enable_sync(runtime::RuntimeHandle runtime,
                         const std::shared_ptr<root::CoreRoot>& root) {
  root->lan_sync.set_timings(fast_timings());
  auto patch = json::parse_document(
      R"({"appearance": {"language": "en-US"}, "sync": {"lan": {"enabled": true}}})");
  SV_TRY(sv::testing::block_on(runtime, ops::root_update_settings_task(root, std::move(*patch))));
  SV_TRY(auto status,
         sv::testing::block_on(runtime, start_lan_sync(root, launch_lan_sync_control(true))));
  // A start can end without an error and still leave the service stopped. The status then carries
  // the reason, which becomes the error that fails the set-up.
  if (!status.running) return fail(status.last_error.value_or("not running"));
  // The user offers a pairing.
  SV_TRY(sv::testing::block_on(runtime, refresh_pairing_code(root)));
  return {};
}

// Runs one core, A in the tests' comments, with LAN sync on, and a second one, B, when a test asks
// for it. Both live in this process and talk over loopback, yet each has its own data directory,
// identity and peer table, so either can be the dialer or the listener.
class PairingTest : public root::test_support::RunningCore {
 protected:
  void SetUp() override {
    start();
    ASSERT_TRUE(enable_sync(runtime(), root()));
  }
  void TearDown() override {
    // The exchange empties other_ before the shutdown begins, so the fixture holds no reference to
    // the second core while it goes down. A test that made no second core has nothing to do here.
    if (other_) {
      (void)run(root::root_shutdown(std::exchange(other_, nullptr)));
    }
  }

  LanSyncStatus status() { return build_lan_sync_status(core()); }
  // This and code() read an optional without a check. The port is there while the service listens,
  // the code while an offer is open with attempts left; after a pairing or a used-up code a test
  // has to refresh before it calls code() again.
  std::uint16_t port() { return *status().listen_port; }
  std::string code() { return *status().pairing_code; }
  std::shared_ptr<LanSyncState> state() { return core().lan_sync.current_state(); }

  // A second core of this process, with LAN sync on, on its own data directory.
  const std::shared_ptr<root::CoreRoot>& other() {
    // Made at the first call and kept for the rest of the test, so tests that need one core do not
    // start two. Enabling sync also opens an offer of B's own code, so B could be paired with as
    // well.
    if (!other_) {
      auto started = run(root::root_start(
          runtime(), root::test_support::test_paths(other_dir_.path()), {}, other_events_));
      EXPECT_TRUE(started) << started.error().full();
      other_ = std::move(*started);
      root::install_host_services(*other_, std::make_shared<root::MemoryHostServices>());
      EXPECT_TRUE(enable_sync(runtime(), other_));
    }
    return other_;
  }

  // Runs the whole pairing action on the side of from and waits for its end. Both texts go in as a
  // user would type them, so the code may contain spaces and hyphens.
  Result<std::string> pair(const std::shared_ptr<root::CoreRoot>& from, std::string address,
                           std::string typed_code) {
    return run(pair_with_device(from, PairTarget{PairTarget::Address{std::move(address)}},
                                std::move(typed_code)));
  }

  // A copy in storage order: a new pairing is appended, so the latest peer is at the back. The
  // copy does not follow later changes, which is why waiting tests call this again in each round.
  std::vector<TrustedPeer> trusted(const std::shared_ptr<root::CoreRoot>& of) {
    return clone_trusted_peers(*of->lan_sync.peers);
  }
  // LAN sync must be running on that core, because current_state gives null when it is off and the
  // pointer is used at once. The local shared pointer keeps the state, and with it the mutex,
  // alive until the lock is released.
  bool has_session(const std::shared_ptr<root::CoreRoot>& of, const std::string& device_id) {
    auto running = of->lan_sync.current_state();
    std::lock_guard lock(running->sessions_mutex);
    return running->sessions.contains(device_id);
  }

  // The first column of the first row of `sql` on the second core's store.
  std::string query_other(const std::string& sql) {
    const auto file = *paths::db_file_path(other()->paths);
    // Opens the store a second time, read-only, beside the running core; the busy timeout lets a
    // read wait up to five seconds for a write to finish. A missing row and a NULL both give an
    // empty string, so tests for NULL select IS NULL and compare with 1.
    SQLite::Database db(fs::path_utf8(file), SQLite::OPEN_READONLY);
    db.exec("PRAGMA busy_timeout = 5000");
    SQLite::Statement statement(db, sql);
    if (!statement.executeStep() || statement.getColumn(0).isNull()) return {};
    return statement.getColumn(0).getString();
  }

  // Texts captured here with the next sequence numbers, used just now.
  void capture_texts(int count) {
    const auto now = db::item_time_text(time::now_utc());
    for (int i = 1; i <= count; ++i) {
      // Each row gets its number by hand after the insert, so the numbers run from 1 to count
      // without a gap, whatever the insert itself had assigned.
      const auto item = insert_text("item " + std::to_string(i));
      execute("UPDATE clipboard_items SET sync_seq = " + std::to_string(i) + ", last_used_at = '" +
              now + "' WHERE id = '" + item.id + "'");
    }
    // The counter must agree with the numbers just written, so that the next real capture gets
    // count + 1. After 120 texts that is 121, not a number already in use.
    execute("UPDATE sync_counter SET value = " + std::to_string(count) + " WHERE id = 1");
  }

  // Declared before other_, so the directory is removed after the last reference the fixture holds
  // to the core that stores its files there.
  sv::testing::TempDir other_dir_;
  std::shared_ptr<root::EventRecorder> other_events_ = std::make_shared<root::EventRecorder>();
  std::shared_ptr<root::CoreRoot> other_;
};

TEST_F(PairingTest, PythonDialerPairsWithOurListenerAndBothHoldTheOthersKey) {
  SV_SKIP_WITHOUT_LINUX_TOOL("python3");
  sv::testing::CapturedLog log;
  const auto python_key = random_key_hex();
  const auto python_id = device_id_of_key(python_key);
  const auto first_code = code();
  // The peer is a process of its own. Its report is a JSON account of the run, in which received
  // lists our messages in the order they arrived.
  sv::testing::SyncPeer python({"dial", "--port", std::to_string(port()), "--code", first_code,
                                "--static-key", python_key, "--name", "Py Laptop", "--hold", "1"});
  const auto report = python.report();
  ASSERT_TRUE(report.is_object()) << report.dump();
  ASSERT_FALSE(report.contains("error")) << report.dump();
  EXPECT_EQ(report["result"], "paired") << report.dump();
  // The key the peer saw on its connection must be our identity key. The reverse, our record
  // against the peer's own key, is checked further down.
  EXPECT_EQ(report["remote_static"], to_hex(state()->identity.public_key));
  // The challenge names no host and no version; the confirmation, sent once
  // the code is proved, does.
  EXPECT_EQ(report["received"][0]["device"]["name"], "");
  EXPECT_EQ(report["received"][0]["device"]["appVersion"], "");
  EXPECT_EQ(report["received"][1]["device"]["name"], status().device_name);
  EXPECT_EQ(report["received"][1]["device"]["appVersion"], sv::core::program_version());

  const auto peers = trusted(root());
  ASSERT_EQ(peers.size(), 1u);
  EXPECT_EQ(peers[0].device_id, python_id);
  EXPECT_EQ(peers[0].public_key, report["local_static"]);
  EXPECT_EQ(peers[0].name, "Py Laptop");
  EXPECT_EQ(peers[0].platform, db::Platform::Macos);
  // The IP address is the connection's, but the port is the listening port the peer announced, not
  // the one it dialed from.
  EXPECT_EQ(peers[0].address, "127.0.0.1:41573");

  // The offer ended with a new code; the connection went on as a session.
  const auto after = status();
  EXPECT_FALSE(after.pairing_code);
  EXPECT_EQ(after.pairing_attempts_left, 5);
  {
    // Status hides the code once the offer is over, so the replacement is read from the state
    // itself, under the mutex that guards it.
    std::lock_guard lock(state()->pairing_mutex);
    EXPECT_NE(state()->pairing.code, first_code);
  }
  EXPECT_TRUE(log.has_line("lan sync paired with Py Laptop (" + python_id + ")"));
  EXPECT_TRUE(eventually([&] { return log.has_line("lan sync connected to Py Laptop"); }));
  const auto names = events_->names();
  EXPECT_NE(std::find(names.begin(), names.end(), "LanDevicePaired"), names.end());
}

TEST_F(PairingTest, OurDialerPairsWithAPythonListener) {
  SV_SKIP_WITHOUT_LINUX_TOOL("python3");
  sv::testing::CapturedLog log;
  const auto python_key = random_key_hex();
  // The peer announces port 5000 but really listens on the port that listening_port() tells. The
  // dial uses the real one, and the stored address must show the announced one.
  sv::testing::SyncPeer python({"listen", "--code", "314159", "--static-key", python_key, "--name",
                                "Py Desk", "--listen-port", "5000", "--hold", "10"});
  const auto address = "127.0.0.1:" + std::to_string(python.listening_port());
  // Cleared so that a LanSyncChanged found below cannot be one left over from the set-up.
  events_->clear();
  // The spaces and the hyphen are dropped before the exchange, so the listener's 314159 is
  // matched.
  const auto paired = pair(root(), address, " 314-159 ");
  ASSERT_TRUE(paired) << paired.error().full();
  EXPECT_EQ(*paired, "Py Desk");
  const auto names = events_->names();
  EXPECT_NE(std::find(names.begin(), names.end(), "LanSyncChanged"), names.end());

  const auto peers = trusted(root());
  ASSERT_EQ(peers.size(), 1u);
  EXPECT_EQ(peers[0].device_id, device_id_of_key(python_key));
  EXPECT_EQ(peers[0].address, "127.0.0.1:5000");
  // The action may answer before the session is registered, so the session is waited for.
  ASSERT_TRUE(eventually([&] { return has_session(root(), peers[0].device_id); }));

  // Turning LAN sync off ends the session, which the peer sees close.
  const auto our_key = to_hex(state()->identity.public_key);
  // The key had to be read before this change, because state() gives null once the service has
  // stopped.
  patch_settings(R"({"sync": {"lan": {"enabled": false}}})");
  const auto report = python.report();
  ASSERT_FALSE(report.contains("error")) << report.dump();
  EXPECT_EQ(report["result"], "paired");
  EXPECT_EQ(report["remote_static"], our_key);
  EXPECT_EQ(peers[0].public_key, report["local_static"]);
  EXPECT_EQ(report["received"][0]["intent"]["kind"], "pair");
}

TEST_F(PairingTest, FiveWrongCodesThenTheCodeIsUsedUp) {
  SV_SKIP_WITHOUT_LINUX_TOOL("python3");
  const auto right = code();
  // The guess must differ from the random code: it is 000000, unless that happens to be the right
  // one, and then 000001.
  const auto wrong = right == "000000" ? std::string("000001") : std::string("000000");
  for (int attempt = 1; attempt <= 6; ++attempt) {
    SCOPED_TRACE(attempt);
    // A new static key each time makes each dial come from a different device, so the attempts are
    // seen to be counted against the code and not against a device.
    sv::testing::SyncPeer python({"dial", "--port", std::to_string(port()), "--code",
                                  attempt <= 5 ? wrong : right, "--static-key", random_key_hex(),
                                  "--hold", "0.2"});
    const auto report = python.report();
    ASSERT_FALSE(report.contains("error")) << report.dump();
    const auto& last = report["received"].back();
    EXPECT_EQ(last["type"], "reject");
    // Five wrong codes take the counter from 5 to 0. The sixth dial brings the right code and is
    // refused all the same, for another reason, since no attempt is left.
    EXPECT_EQ(last["reason"], attempt <= 5 ? "wrongCode" : "pairingUnavailable");
    EXPECT_EQ(status().pairing_attempts_left, attempt <= 5 ? 5 - attempt : 0);
  }
  // A used-up code is not replaced by itself: status shows none until the user asks for a new one,
  // as the refresh below does.
  EXPECT_FALSE(status().pairing_code);
  EXPECT_TRUE(trusted(root()).empty());

  // A refreshed code pairs again.
  ASSERT_TRUE(run(refresh_pairing_code(root())));
  sv::testing::SyncPeer python({"dial", "--port", std::to_string(port()), "--code", code(),
                                "--static-key", random_key_hex(), "--hold", "0.2"});
  EXPECT_EQ(python.report()["result"], "paired");
}

// Pairing attempts count only while the user offers a pairing: not after a
// start, not after the offer's time. Outside an offer the right code is
// refused and costs no attempt.
TEST_F(PairingTest, TheCodeTakesAttemptsOnlyWhileOffered) {
  SV_SKIP_WITHOUT_LINUX_TOOL("python3");
  // Dials with the given code as a new device and returns the last message it received, which for
  // a refusal is the reject. The message is returned by value because the report ends with the
  // lambda.
  const auto try_code = [this](const std::string& typed) {
    sv::testing::SyncPeer python({"dial", "--port", std::to_string(port()), "--code", typed,
                                  "--static-key", random_key_hex(), "--hold", "0.2"});
    const auto report = python.report();
    EXPECT_FALSE(report.contains("error")) << report.dump();
    return report["received"].back();
  };
  const auto unavailable = nlohmann::json{{"type", "reject"}, {"reason", "pairingUnavailable"}};

  // A new run offers nothing.
  const auto first_run = state();
  ASSERT_TRUE(patch(runtime(), root(), R"({"sync": {"lan": {"enabled": false}}})"));
  ASSERT_TRUE(eventually([&] { return !state(); }));
  ASSERT_TRUE(patch(runtime(), root(), R"({"sync": {"lan": {"enabled": true}}})"));
  // first_run keeps the old state alive, so the new one cannot lie at the same address and the
  // pointer comparison can be relied on. The wait for null before switching on again makes sure
  // that the old run had ended.
  ASSERT_TRUE(eventually([&] { return state() && state() != first_run && status().running; }));
  EXPECT_FALSE(status().pairing_code);
  std::string hidden;
  {
    // Status shows no code outside an offer, yet the state holds one. It is taken from there so
    // that the dial below fails for lack of an offer and not for a wrong code.
    std::lock_guard lock(state()->pairing_mutex);
    hidden = state()->pairing.code;
  }
  EXPECT_EQ(try_code(hidden), unavailable);
  EXPECT_EQ(status().pairing_attempts_left, 5);

  // An offer shows the code for ten minutes; once its time is over (here
  // brought forward) the code is refused.
  const auto offered = run(refresh_pairing_code(root()));
  ASSERT_TRUE(offered && offered->pairing_code && offered->pairing_offered_until);
  // The offer was made a moment ago, so its end lies at most kPairingOffer from now. The second
  // check allows a minute for the time that has gone by since.
  EXPECT_LE(*offered->pairing_offered_until, time::now_utc() + kPairingOffer);
  EXPECT_GT(*offered->pairing_offered_until, time::now_utc() + kPairingOffer - 1min);
  {
    std::lock_guard lock(state()->pairing_mutex);
    // Moving the end to the present replaces a wait of minutes. The code and its attempts stay as
    // they are, so the refusal can come from the time alone.
    state()->pairing.offered_until = std::chrono::steady_clock::now();
  }
  EXPECT_FALSE(status().pairing_code);
  EXPECT_EQ(try_code(*offered->pairing_code), unavailable);
  EXPECT_EQ(status().pairing_attempts_left, 5);
  EXPECT_TRUE(trusted(root()).empty());
}

TEST_F(PairingTest, MalformedDialerMessagesAreAnsweredWrongCodeAndCostAnAttempt) {
  SV_SKIP_WITHOUT_LINUX_TOOL("python3");
  sv::testing::CapturedLog log;
  const auto element = std::string(64, '5');  // 32 bytes, whatever they encode
  // A proper message is 33 bytes: the side byte, 41 in hex for the dialer, and a group element of
  // 32. The rows get further one by one: hex decoding, then the length, the side byte, and last
  // the element, where 01 followed by zeros encodes the neutral one. The error column is what the
  // log must say at the connection's end.
  const struct {
    const char* what;
    std::string spake;
    const char* error;
  } cases[] = {
      {"odd length", "abc", "invalid hex string"},
      {"not hex", "zz" + element, "invalid hex string"},
      {"32 bytes", element, "invalid spake message: spake message has the wrong length"},
      {"side byte B", "42" + element,
       "invalid spake message: spake message is not from the other side"},
      {"identity element",
       "41"
       "01" +
           std::string(62, '0'),
       "invalid spake message: spake message is no valid group element"},
  };
  // Five rows use up five attempts, the last one bringing the count to 0. code() has a value in
  // each round because one attempt at least is left when it is read.
  std::uint8_t left = 5;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sv::testing::SyncPeer python({"dial", "--port", std::to_string(port()), "--code", code(),
                                  "--static-key", random_key_hex(), "--spake", c.spake, "--hold",
                                  "0.2"});
    const auto report = python.report();
    ASSERT_FALSE(report.contains("error")) << report.dump();
    // The dialer gets the same answer as for a wrong code; what exactly was malformed goes to our
    // log.
    EXPECT_EQ(report["received"][0], (nlohmann::json{{"type", "reject"}, {"reason", "wrongCode"}}));
    EXPECT_EQ(status().pairing_attempts_left, --left);
    EXPECT_TRUE(eventually([&] { return log.has_line(std::string(" ended: ") + c.error); }))
        << ::testing::PrintToString(log.lines());
  }
}

// Follows two cores from strangers to partners, with B dialing A: a refused sync, a wrong code,
// the right one, the records and sessions on both sides, a second dial, and last the end of the
// code.
TEST_F(PairingTest, TwoServicesPairByTypedAddressAndKeepOneSession) {
  const auto& b = other();
  const auto a_state = state();
  const auto b_state = b->lan_sync.current_state();
  const auto a_address = "127.0.0.1:" + std::to_string(port());

  // Before pairing, a sync dial reaches a device that does not trust us.
  const DialPurpose any{DialPurpose::SyncAnyTrusted{}};
  auto dial_any = [&] {
    // The lambda captures nothing and takes its arguments by value. A coroutine keeps its
    // parameters in its own frame, but not the captures of the lambda it was made from.
    return run([](tcp::endpoint address, std::shared_ptr<LanSyncState> state, DialPurpose purpose)
                   -> asio::awaitable<Result<std::variant<std::string, SyncPeerError>>> {
      co_return co_await dial_peer_session(address, state, purpose);
    }(tcp::endpoint(asio::ip::address_v4::loopback(), port()), b_state, any));
  };
  auto before = dial_any();
  ASSERT_TRUE(before);
  // Two layers are checked: the outer Result tells whether the task ran, the variant inside
  // whether the dial worked. A refusal is therefore a value here and not an error.
  ASSERT_TRUE(std::holds_alternative<SyncPeerError>(*before));
  EXPECT_TRUE(
      std::holds_alternative<SyncPeerError::NotPaired>(std::get<SyncPeerError>(*before).kind));

  // A wrong code costs an attempt and says so; the right one pairs.
  const auto right = code();
  const auto wrong = right == "999999" ? std::string("999998") : std::string("999999");
  auto refused = pair(b, a_address, wrong);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().full(), "The pairing code is incorrect");
  EXPECT_EQ(status().pairing_attempts_left, 4);
  // Typed in two groups, so a code of 123456 goes in as 123 456 and has to be accepted.
  auto paired = pair(b, a_address, right.substr(0, 3) + " " + right.substr(3));
  ASSERT_TRUE(paired) << paired.error().full();
  EXPECT_EQ(*paired, status().device_name);

  // Each side trusts the other's real key.
  const auto a_peers = trusted(root());
  const auto b_peers = trusted(b);
  ASSERT_EQ(a_peers.size(), 1u);
  ASSERT_EQ(b_peers.size(), 1u);
  EXPECT_EQ(a_peers[0].device_id, b_state->identity.device_id);
  EXPECT_EQ(a_peers[0].public_key, to_hex(b_state->identity.public_key));
  EXPECT_EQ(b_peers[0].device_id, a_state->identity.device_id);
  EXPECT_EQ(b_peers[0].public_key, to_hex(a_state->identity.public_key));
  // B dialed A's listening port, so here the connection's port and the announced one are the same.
  EXPECT_EQ(b_peers[0].address, a_address);
  // Each side registers the session in its own time, so both are waited for together.
  EXPECT_TRUE(eventually([&] {
    return has_session(root(), b_state->identity.device_id) &&
           has_session(b, a_state->identity.device_id);
  }));
  const auto listed = status().paired_devices;
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_TRUE(listed[0].connected);
  // The session's address: the peer's listener, not the port it dialed from.
  EXPECT_EQ(listed[0].address,
            "127.0.0.1:" + std::to_string(*build_lan_sync_status(*b).listen_port));

  // A sync dial now succeeds; the duplicate rule keeps one session a side.
  auto again = dial_any();
  ASSERT_TRUE(again);
  ASSERT_TRUE(std::holds_alternative<std::string>(*again));
  // For a moment A may hold the new connection beside the old one, so the test waits for the count
  // to settle instead of reading it once.
  EXPECT_TRUE(eventually([&] {
    std::lock_guard lock(a_state->sessions_mutex);
    return a_state->sessions.size() == 1;
  }));

  // The pairing ended the offer; offered again, the old code is wrong.
  auto unoffered = pair(b, a_address, right);
  ASSERT_FALSE(unoffered);
  EXPECT_EQ(unoffered.error().full(),
            "The pairing code has expired. Refresh it on the other device");
  ASSERT_TRUE(run(refresh_pairing_code(root())));
  auto stale = pair(b, a_address, right);
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().full(), "The pairing code is incorrect");
}

TEST_F(PairingTest, PairingChecksComeInOrderAndNameTheFailure) {
  sv::testing::CapturedLog log;
  // A port nobody listens on.
  std::uint16_t closed_port = 0;
  {
    // Port 0 lets the system pick a free port. The acceptor closes at the end of the block, so a
    // dial to that port afterwards finds no listener.
    asio::io_context io;
    tcp::acceptor probe(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    closed_port = probe.local_endpoint().port();
  }
  const auto own = "127.0.0.1:" + std::to_string(port());
  // The order of the checks shows in a row that breaks two rules: the second has seven digits and
  // an unknown device, and the code is what the text names. The third has the same device with a
  // good code, and now the device is named.
  const struct {
    PairTarget target;
    std::string code;
    const char* text;
  } cases[] = {
      {{PairTarget::Address{own}}, "12345", "The pairing code is 6 digits"},
      {{PairTarget::Nearby{"nobody"}}, "1234567", "The pairing code is 6 digits"},
      {{PairTarget::Nearby{"nobody"}}, "123456", "This device is no longer in the nearby list"},
      {{PairTarget::Address{"not an address!"}},
       "123456",
       "Enter an address like 192.168.1.8:41573 or [fe80::1%12]:41573"},
      {{PairTarget::Address{own}}, "123456", "You can't pair this device with itself"},
      {{PairTarget::Address{"127.0.0.1:" + std::to_string(closed_port)}},
       "123456",
       "Can't reach this device. Make sure both are on the same network and LAN sync is on"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto result = run(pair_with_device(root(), c.target, c.code));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().full(), c.text);
  }
  // The user gets a general text; the address that failed and the cause are in the log.
  EXPECT_TRUE(log.has_line(
      "lan sync pairing could not reach 127.0.0.1:" + std::to_string(closed_port) + ": "));
  EXPECT_EQ(status().pairing_attempts_left, 5);  // the self dial sent no hello

  // LAN sync off comes first, whatever else is wrong.
  patch_settings(R"({"sync": {"lan": {"enabled": false}}})");
  // The service stops on its own task after the settings change.
  ASSERT_TRUE(eventually([&] { return !status().running; }));
  auto off = run(pair_with_device(root(), PairTarget{PairTarget::Nearby{"nobody"}}, "1"));
  ASSERT_FALSE(off);
  EXPECT_EQ(off.error().full(), "Turn on LAN sync first");
}

// ---- Sessions, the background dialer, unpairing, connecting -------------------

std::string describe(const std::variant<std::string, SyncPeerError>& outcome) {
  // Turns an outcome into one line of text, so a table row can state its expectation as a string.
  // A success begins with the word name, a failure with its kind, followed by what tells cases of
  // that kind apart.
  if (const auto* name = std::get_if<std::string>(&outcome)) return "name " + *name;
  return std::visit(
      [](const auto& kind) -> std::string {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, SyncPeerError::Unreachable>) {
          return "Unreachable: " + kind.error.full();
        } else if constexpr (std::is_same_v<Kind, SyncPeerError::Other>) {
          return "Other: " + kind.error.full();
        } else if constexpr (std::is_same_v<Kind, SyncPeerError::SelfConnection>) {
          return "SelfConnection";
        } else if constexpr (std::is_same_v<Kind, SyncPeerError::WrongCode>) {
          return "WrongCode";
        } else if constexpr (std::is_same_v<Kind, SyncPeerError::NotPaired>) {
          return "NotPaired";
        } else if constexpr (std::is_same_v<Kind, SyncPeerError::Rejected>) {
          // Prints the reason's enum number. In the table below 0 is notPaired, 1
          // pairingUnavailable, 2 the answer to another code, and 4 a reason we do not know, so
          // reordering the enum breaks those rows.
          return "Rejected " + std::to_string(static_cast<int>(kind.reason));
        } else {
          // The last branch takes the kind that has a side, the version mismatch. A new kind
          // without that member does not compile here and needs a branch of its own above.
          if (!kind.side) return std::string("Incompatible");
          return *kind.side == VersionMismatch::PeerOutdated ? "Incompatible PeerOutdated"
                                                             : "Incompatible SelfOutdated";
        }
      },
      std::get<SyncPeerError>(outcome).kind);
}

// Runs a single dial to its end, without the steps that pair_with_device or the background dialer
// put around it, so a test sees the outcome itself and not a user text or a log line.
std::variant<std::string, SyncPeerError> dial(runtime::RuntimeHandle runtime,
                                              std::shared_ptr<LanSyncState> state,
                                              tcp::endpoint address, DialPurpose purpose) {
  auto body =
      [](tcp::endpoint at, std::shared_ptr<LanSyncState> from,
         DialPurpose why) -> asio::awaitable<Result<std::variant<std::string, SyncPeerError>>> {
    co_return co_await dial_peer_session(at, from, why);
  };
  return *sv::testing::block_on(runtime, body(address, std::move(state), std::move(purpose)));
}

tcp::endpoint loopback(std::uint16_t port) {
  return tcp::endpoint(asio::ip::address_v4::loopback(), port);
}

// Makes one dial per row and compares the outcome. The scripted listener can stay silent, send one
// fixed reply, or go wrong late in the pairing. Whatever it does, the peer table must be the same
// after the dial as before it.
TEST_F(PairingTest, EveryDialFailureAgainstAScriptedPythonListener) {
  SV_SKIP_WITHOUT_LINUX_TOOL("python3");
  // The rows take 2 as the one protocol both sides share. A welcome with 3 or a challenge with 1
  // is refused; a supported range of 0 to 1 makes the peer the older side, and 3 to 4 makes it us.
  const std::string device =
      R"({"name":"Py","platform":"linux","appVersion":"1","protocol":{"min":2,"max":2},)"
      R"("listenPort":41573,"maxAttachmentBytes":0})";
  std::uint16_t closed_port = 0;
  {
    asio::io_context io;
    tcp::acceptor probe(io, loopback(0));
    closed_port = probe.local_endpoint().port();
  }
  const DialPurpose pair_purpose{DialPurpose::Pair{"123456"}};
  const DialPurpose any{DialPurpose::SyncAnyTrusted{}};
  const DialPurpose expect_other{DialPurpose::SyncExpected{"00000000000000000000"}};
  // NotPaired is our own finding from the peer's key, so a silent listener is enough for it, while
  // Rejected 0 is the peer's answer. In the same way WrongCode means that the peer's proof failed
  // our check, and Rejected 2 that the peer refused ours.
  const struct {
    const char* what;
    std::vector<std::string> peer;  // the listener's options; none: no listener
    bool trusted;
    DialPurpose purpose;
    std::string outcome;  // "PORT" stands for the listener's port
  } cases[] = {
      {"connection refused", {}, false, any, "Unreachable: failed to connect to 127.0.0.1:"},
      {"another device at the address",
       {"--mode", "silent", "--hold", "1"},
       true,
       expect_other,
       "Other: 127.0.0.1:PORT now belongs to another device"},
      {"an untrusted device", {"--mode", "silent", "--hold", "1"}, false, any, "NotPaired"},
      {"the peer hangs up",
       {"--mode", "silent", "--hold", "0.2"},
       true,
       any,
       "Unreachable: connection closed"},
      {"reject notPaired",
       {"--mode", "reply", "--reply", R"({"type":"reject","reason":"notPaired"})"},
       true,
       any,
       "Rejected 0"},
      {"reject pairingUnavailable",
       {"--mode", "reply", "--reply", R"({"type":"reject","reason":"pairingUnavailable"})"},
       false,
       pair_purpose,
       "Rejected 1"},
      {"reject with an unknown reason",
       {"--mode", "reply", "--reply", R"({"type":"reject","reason":"tired"})"},
       false,
       pair_purpose,
       "Rejected 4"},
      {"incompatible, peer older",
       {"--mode", "reply", "--reply",
        R"({"type":"reject","reason":"incompatible","supported":{"min":0,"max":1}})"},
       true,
       any,
       "Incompatible PeerOutdated"},
      {"incompatible, we are older",
       {"--mode", "reply", "--reply",
        R"({"type":"reject","reason":"incompatible","supported":{"min":3,"max":4}})"},
       true,
       any,
       "Incompatible SelfOutdated"},
      {"incompatible without a range",
       {"--mode", "reply", "--reply", R"({"type":"reject","reason":"incompatible"})"},
       true,
       any,
       "Incompatible"},
      {"welcome to a pair hello",
       {"--mode", "reply", "--reply",
        R"({"type":"welcome","device":)" + device + R"(,"protocol":2})"},
       false,
       pair_purpose,
       "Other: unexpected reply Welcome"},
      {"challenge to a sync hello",
       {"--mode", "reply", "--reply",
        R"({"type":"pairChallenge","device":)" + device + R"(,"protocol":2,"spake":"00"})"},
       true,
       any,
       "Other: unexpected reply PairChallenge"},
      {"an unreadable answer",
       {"--mode", "reply", "--reply", R"({"type":"hello"})"},
       true,
       any,
       "Other: unexpected reply Unknown"},
      {"welcome with protocol 3",
       {"--mode", "reply", "--reply",
        R"({"type":"welcome","device":)" + device + R"(,"protocol":3})"},
       true,
       any,
       "Other: peer chose unsupported protocol 3"},
      {"challenge with protocol 1",
       {"--mode", "reply", "--reply",
        R"({"type":"pairChallenge","device":)" + device + R"(,"protocol":1,"spake":"00"})"},
       false,
       pair_purpose,
       "Other: peer chose unsupported protocol 1"},
      {"challenge spake not hex",
       {"--mode", "bad-spake", "--spake", "abc"},
       false,
       pair_purpose,
       "Other: invalid hex string"},
      {"challenge spake of 32 bytes",
       {"--mode", "bad-spake", "--spake", std::string(64, '5')},
       false,
       pair_purpose,
       "WrongCode"},
      {"another code on the listener", {"--code", "654321"}, false, pair_purpose, "Rejected 2"},
      {"pairDone that does not match",
       {"--code", "123456", "--mode", "bad-done", "--mac", std::string(64, '0')},
       false,
       pair_purpose,
       "WrongCode"},
      {"pairDone of 31 bytes",
       {"--code", "123456", "--mode", "bad-done", "--mac", std::string(62, '0')},
       false,
       pair_purpose,
       "WrongCode"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The key is made here and handed to the script, so a row can store the peer as trusted before
    // the peer even starts.
    const auto key = random_key_hex();
    noise::SecretKey secret;
    const auto bytes = decode_hex(key).value();
    std::copy(bytes.begin(), bytes.end(), secret.data());
    const auto public_key = noise::public_key_of(secret).value();
    // Trust is written straight into the table instead of pairing first. The dial is given its
    // address separately, so the record can go without one.
    if (c.trusted) {
      record_trusted_peer(*core().lan_sync.peers,
                          TrustedPeer{.device_id = derive_device_id(public_key),
                                      .public_key = to_hex(public_key),
                                      .name = "Py"});
    }
    std::optional<sv::testing::SyncPeer> python;
    // Rows without listener options start no process and dial the closed port.
    std::uint16_t at = closed_port;
    if (!c.peer.empty()) {
      std::vector<std::string> args{"listen", "--static-key", key};
      args.insert(args.end(), c.peer.begin(), c.peer.end());
      python.emplace(std::move(args));
      at = python->listening_port();
    }
    auto expected = c.outcome;
    if (const auto port_at = expected.find("PORT"); port_at != std::string::npos) {
      expected.replace(port_at, 4, std::to_string(at));
    }
    const auto got = describe(dial(runtime(), state(), loopback(at), c.purpose));
    EXPECT_EQ(got.substr(0, expected.size()), expected) << got;
    // A failed dial stores nothing.
    EXPECT_EQ(trusted(root()).size(), c.trusted ? 1u : 0u);
    // Empties the table for the next row, whose count of stored peers would otherwise be one too
    // high.
    if (c.trusted) (void)remove_trusted_peer(*core().lan_sync.peers, derive_device_id(public_key));
  }
}

TEST_F(PairingTest, PingsKeepASessionAliveWhileSilenceClosesIt) {
  SV_SKIP_WITHOUT_LINUX_TOOL("python3");
  sv::testing::CapturedLog log;
  // This peer pings every 0.2 s, five times within our idle limit of 1 s. The one below is started
  // without that option and sends nothing once it is paired.
  sv::testing::SyncPeer talker({"listen", "--code", "111111", "--static-key", random_key_hex(),
                                "--ping", "0.2", "--hold", "10"});
  const auto talker_address = "127.0.0.1:" + std::to_string(talker.listening_port());
  ASSERT_TRUE(pair(root(), talker_address, "111111"));
  const auto talker_id = trusted(root())[0].device_id;

  sv::testing::SyncPeer silent(
      {"listen", "--code", "222222", "--static-key", random_key_hex(), "--hold", "10"});
  ASSERT_TRUE(pair(root(), "127.0.0.1:" + std::to_string(silent.listening_port()), "222222"));
  // Records are appended, so index 0 is the first pairing and index 1 the second.
  const auto silent_id = trusted(root())[1].device_id;

  // The idle limit is 1 s: the silent peer's session closes, the pinging
  // peer's lives on well past it.
  ASSERT_TRUE(eventually([&] {
    return log.has_line("lan sync connection to " + silent_id + " went quiet, closing");
  }));
  // The line is logged as the close begins; the session goes right after.
  EXPECT_TRUE(eventually([&] { return !has_session(root(), silent_id); }));
  // One and a half idle limits more: without its pings the talker's session would have been closed
  // by now too.
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(has_session(root(), talker_id));

  patch_settings(R"({"sync": {"lan": {"enabled": false}}})");
  const auto report = talker.report();
  ASSERT_FALSE(report.contains("error")) << report.dump();
  // After the pairing: our catch-up request first, then our pings.
  const auto& received = report["received"];
  ASSERT_GE(received.size(), 3u) << report.dump();
  // Entries 0 and 1 are our messages of the pairing itself. The request starts after 0 and names
  // no epoch, because a fresh record has watermark 0 and no epoch yet.
  EXPECT_EQ(received[2], (nlohmann::json{{"type", "catchUp"}, {"after", 0}}));
  const auto pings = std::count_if(received.begin(), received.end(),
                                   [](const auto& m) { return m["type"] == "ping"; });
  // With a ping each 100 ms over more than 1.5 s, about fifteen are due. Asking for five leaves
  // room for a slow machine.
  EXPECT_GE(pings, 5) << report.dump();
}

// Pairs the core with the second one and waits for the session on both.
#define PAIR_BOTH()                                                    \
  const auto& b = other();                                             \
  const auto a_id = state()->identity.device_id;                       \
  const auto b_id = b->lan_sync.current_state()->identity.device_id;   \
  ASSERT_TRUE(pair(b, "127.0.0.1:" + std::to_string(port()), code())); \
  ASSERT_TRUE(eventually([&] { return has_session(root(), b_id) && has_session(b, a_id); }))

// Connects from `host` (a loopback address of its own) and sends nothing.
tcp::socket stalled_connection(asio::io_context& io, const std::string& host, std::uint16_t port) {
  tcp::socket socket(io);
  socket.open(tcp::v4());
  // Binding before the connect chooses the source address, so one machine can play several hosts
  // to a listener that counts connections by address. Port 0 leaves the source port to the system.
  socket.bind(tcp::endpoint(asio::ip::make_address_v4(host), 0));
  socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
  return socket;
}

// The socket's local end is what the listener logs as the remote one. The socket must still be
// open, since a closed one has no endpoint to ask for.
std::string drop_line(const tcp::socket& socket) {
  const auto local = socket.local_endpoint();
  return "lan sync drops " + local.address().to_string() + ":" + std::to_string(local.port()) +
         ": too many pending handshakes";
}

// The INFO line that ends the exchange of a connection whose slot a newer
// connection from its address took.
std::string gave_way_line(const tcp::socket& socket) {
  const auto local = socket.local_endpoint();
  return "lan sync incoming connection from " + local.address().to_string() + ":" +
         std::to_string(local.port()) + " ended: too many pending handshakes from this address";
}

// Whether `socket` has something to read (a byte, its end or a reset) within
// `timeout`.
bool readable_within(tcp::socket& socket, std::chrono::milliseconds timeout) {
#ifdef _WIN32
  WSAPOLLFD ready{socket.native_handle(), POLLRDNORM, 0};
  return ::WSAPoll(&ready, 1, static_cast<INT>(timeout.count())) == 1;
#else
  // poll reports a hang-up or an error even though POLLIN alone is asked for, so a reset counts as
  // readable too. A timeout gives 0 and a failed call -1, and both come out as false.
  pollfd ready{socket.native_handle(), POLLIN, 0};
  return ::poll(&ready, 1, static_cast<int>(timeout.count())) == 1;
#endif
}

// Closed without a byte.
void expect_closed_silently(tcp::socket& socket) {
  char byte = 0;
  asio::error_code ec;
  // The read blocks until a byte or the end arrives, so callers first make sure that the close has
  // begun. An orderly close gives end of file with zero bytes; a reset would give another error
  // and fail the check.
  EXPECT_EQ(asio::read(socket, asio::buffer(&byte, 1), ec), 0u);
  EXPECT_EQ(ec, asio::error::eof);
}

// Dials A from B for a sync session; the answer is A's device name.
Result<std::variant<std::string, SyncPeerError>> dial_for_sync(
    runtime::RuntimeHandle runtime, std::uint16_t port, std::shared_ptr<LanSyncState> dialer) {
  // The state passed in is the dialer's, so its identity and its peer table decide whom it
  // accepts; the port is the listener's.
  auto dial = [](tcp::endpoint address, std::shared_ptr<LanSyncState> state)
      -> asio::awaitable<Result<std::variant<std::string, SyncPeerError>>> {
    co_return co_await dial_peer_session(address, state,
                                         DialPurpose{DialPurpose::SyncAnyTrusted{}});
  };
  return sv::testing::block_on(
      runtime, dial(tcp::endpoint(asio::ip::address_v4::loopback(), port), std::move(dialer)));
}

// Strangers at four addresses stall five connections each: each address gets
// four slots, its fifth connection takes the slot of its first, and the
// sixteen shared slots are then full, so a fifth address is dropped. A
// paired peer at its known address still completes a sync handshake, and a
// freed slot lets a stranger in again.
TEST_F(PairingTest, StallingStrangersNeverLockAPairedPeerOut) {
  sv::testing::CapturedLog log;
  PAIR_BOTH();
  asio::io_context io;
  std::vector<tcp::socket> stalled;
  for (int host = 2; host <= 5; ++host) {
    for (int i = 0; i < 5; ++i) {
      stalled.push_back(stalled_connection(io, "127.0.0." + std::to_string(host), port()));
    }
  }
  // Indexes 0, 5, 10 and 15 are the first connections of the four addresses. Once all four have
  // given way, each address has had its fifth connection taken in, and the slots are full for the
  // next stranger.
  for (std::size_t i = 0; i < stalled.size(); i += 5) {
    ASSERT_TRUE(eventually([&] { return log.has_line(gave_way_line(stalled[i])); }))
        << ::testing::PrintToString(log.lines());
    expect_closed_silently(stalled[i]);
  }
  auto stranger = stalled_connection(io, "127.0.0.6", port());
  ASSERT_TRUE(eventually([&] { return log.has_line(drop_line(stranger)); }));
  expect_closed_silently(stranger);

  auto dialled = dial_for_sync(runtime(), port(), b->lan_sync.current_state());
  ASSERT_TRUE(dialled) << dialled.error().full();
  ASSERT_TRUE(std::holds_alternative<std::string>(*dialled)) << describe(*dialled);
  EXPECT_EQ(std::get<std::string>(*dialled), status().device_name);

  // Put together before the close below, because a closed socket no longer tells its local
  // endpoint.
  const auto gone = "lan sync incoming connection from " +
                    stalled[1].local_endpoint().address().to_string() + ":" +
                    std::to_string(stalled[1].local_endpoint().port()) + " ended";
  stalled[1].close();
  ASSERT_TRUE(eventually([&] { return log.has_line(gone); }));
  auto admitted = stalled_connection(io, "127.0.0.6", port());
  // The listener sends nothing to a connection that sends nothing, so 300 ms of silence means it
  // was let in. A dropped one would become readable through its end.
  EXPECT_FALSE(readable_within(admitted, 300ms)) << "the admitted connection was closed";
  EXPECT_FALSE(log.has_line(drop_line(admitted)));
}

// Sixteen idle connections from the paired peer's own address (the
// loopback here, as from the peer's host or from behind its router): each
// newer one takes the slot of the address's oldest, the peer's connection
// takes one in turn and syncs, and the idle ones left are closed when the
// handshake limit passes.
TEST_F(PairingTest, IdleConnectionsAtAPairedPeersAddressNeverKeepItOut) {
  sv::testing::CapturedLog log;
  PAIR_BOTH();
  // The new timings are for the next run, hence the switch off and on after them. A handshake
  // limit of 1 s lets the idle connections run out within the test.
  auto timings = fast_timings();
  timings.handshake_limit = 1s;
  core().lan_sync.set_timings(timings);
  patch_settings(R"({"sync": {"lan": {"enabled": false}}})");
  patch_settings(R"({"sync": {"lan": {"enabled": true}}})");
  ASSERT_TRUE(eventually([&] { return status().running && status().listen_port; }));

  asio::io_context io;
  std::vector<tcp::socket> idle;
  for (int i = 0; i < 16; ++i) idle.push_back(stalled_connection(io, "127.0.0.1", port()));
  // With four slots for the address, the fifth connection pushes out idle[0] and the sixteenth
  // idle[11]. When that line is logged, all sixteen have been taken in and idle[12] to idle[15]
  // hold the slots.
  ASSERT_TRUE(eventually([&] { return log.has_line(gave_way_line(idle[11])); }));

  auto dialled = dial_for_sync(runtime(), port(), b->lan_sync.current_state());
  ASSERT_TRUE(dialled) << dialled.error().full();
  ASSERT_TRUE(std::holds_alternative<std::string>(*dialled)) << describe(*dialled);
  EXPECT_EQ(std::get<std::string>(*dialled), status().device_name);

  for (auto& connection : idle) {
    // Ten seconds is far above the limit of 1 s. This wait comes first because the read after it
    // has no time limit and would hang on a connection that stayed open.
    ASSERT_TRUE(readable_within(connection, 10s)) << "an idle connection stayed";
    expect_closed_silently(connection);
  }
  EXPECT_TRUE(log.has_line("ended: noise handshake timed out"));
  // Each of the sixteen was let in: what ended it was a newer connection or the time limit, not a
  // refusal on arrival.
  for (auto& connection : idle) EXPECT_FALSE(log.has_line(drop_line(connection)));
}

// A thousand strangers from ten other addresses while sixteen stalled connections
// hold every shared slot: each is dropped with a warning, and the log file
// keeps the first line of the run, the flood collapsed to a few lines.
TEST_F(PairingTest, AThousandStrangersLeaveTheLogFileItsFirstLines) {
  sv::testing::TempDir logs;
  auto file_logger = log::FileLogger::open(logs.path());
  log::set_logger(file_logger.get());
  // Declared after file_logger and so destroyed before it: the global logger is unset while the
  // object it points to still exists, also when an ASSERT leaves the test early.
  struct Restore {
    ~Restore() { log::set_logger(nullptr); }
  } restore;
  log::warn(log::target::kRoot, "first line of this run");

  asio::io_context io;
  std::vector<tcp::socket> holders;
  // Four from each address and not five, so the sixteen slots fill up without any connection
  // giving way to another.
  for (int host = 2; host <= 5; ++host) {
    for (int i = 0; i < 4; ++i) {
      holders.push_back(stalled_connection(io, "127.0.0." + std::to_string(host), port()));
    }
  }
  for (int host = 6; host < 16; ++host) {
    std::vector<tcp::socket> strangers;
    for (int i = 0; i < 100; ++i) {
      strangers.push_back(stalled_connection(io, "127.0.0." + std::to_string(host), port()));
    }
    // Closed at once; a stranger that found a slot (when a holder timed out)
    // is closed by the handshake deadline.
    for (auto& stranger : strangers) {
      ASSERT_TRUE(readable_within(stranger, 15s)) << "a stranger stayed connected";
    }
  }
  // The file is read right after this, so lines still held by the logger have to be written out
  // first.
  file_logger->logger_flush();
  const auto text = sv::testing::read_file(logs.path() / "Skelvoran.log");
  EXPECT_NE(text.find("first line of this run"), std::string::npos);
  // A second file would mean that the flood had filled the log far enough to start a new one.
  EXPECT_FALSE(std::filesystem::exists(logs.path() / "Skelvoran.log.1"));
  std::size_t drops = 0;
  // The line break is part of the search, so lines that continue after these words, such as those
  // about a slot given up within one address, are not counted. The count must equal the filter's
  // allowance exactly: fewer would hide drops, more would let the flood through.
  for (auto at = text.find("too many pending handshakes\n"); at != std::string::npos;
       at = text.find("too many pending handshakes\n", at + 1)) {
    ++drops;
  }
  EXPECT_EQ(drops, log::RepeatFilter::kAllowedPerKind);
}

TEST_F(PairingTest, UnpairMovesTheDeviceToTheFormerPeersOnBothSides) {
  PAIR_BOTH();
  // Pairing has already caused events; clearing them leaves those of the unpairing.
  events_->clear();
  // The action runs on A alone, while the session is open. B changes its own table as a
  // consequence and a little later, which is why B's side is waited for below and A's is not.
  ASSERT_TRUE(run(unpair_device(root(), b_id)));
  const auto names = events_->names();
  EXPECT_NE(std::find(names.begin(), names.end(), "LanSyncChanged"), names.end());
  EXPECT_TRUE(trusted(root()).empty());
  // The lock object is a temporary that lives until the comparison is done, so the entry is read
  // while the table is locked.
  EXPECT_EQ(lock_trusted_peers(*core().lan_sync.peers).contents().former.back().device_id, b_id);
  ASSERT_TRUE(eventually([&] { return trusted(b).empty(); }));
  EXPECT_EQ(lock_trusted_peers(*b->lan_sync.peers).contents().former.back().device_id, a_id);
  EXPECT_TRUE(eventually([&] { return !has_session(root(), b_id) && !has_session(b, a_id); }));
}

TEST_F(PairingTest, TheDialerReconnectsAndForgetsAPeerThatAnswersNotPaired) {
  sv::testing::CapturedLog log;
  PAIR_BOTH();
  // B goes offline and comes back on another port; its dialer reaches A.
  ASSERT_TRUE(patch(runtime(), b, R"({"sync": {"lan": {"enabled": false}}})"));
  // Only A is asked here: B has no state while its sync is off, and has_session reads through that
  // pointer.
  ASSERT_TRUE(eventually([&] { return !has_session(root(), b_id); }));
  ASSERT_TRUE(patch(runtime(), b, R"({"sync": {"lan": {"enabled": true}}})"));
  ASSERT_TRUE(eventually([&] { return has_session(root(), b_id) && has_session(b, a_id); }));

  // A unpairs B while B is offline, so B still trusts A; B's next sync hello
  // is answered notPaired, and B forgets A.
  ASSERT_TRUE(patch(runtime(), b, R"({"sync": {"lan": {"enabled": false}}})"));
  ASSERT_TRUE(eventually([&] { return !has_session(root(), b_id); }));
  ASSERT_TRUE(run(unpair_device(root(), b_id)));
  ASSERT_EQ(trusted(b).size(), 1u);
  ASSERT_TRUE(patch(runtime(), b, R"({"sync": {"lan": {"enabled": true}}})"));
  ASSERT_TRUE(eventually([&] { return trusted(b).empty(); }));
  EXPECT_EQ(lock_trusted_peers(*b->lan_sync.peers).contents().former.back().device_id, a_id);
  // Both cores write to this one captured log. The first two lines are A's, about the hello it
  // refused; the third is B's, about the answer it got.
  EXPECT_TRUE(log.has_line("lan sync incoming connection from 127.0.0.1:"));
  EXPECT_TRUE(log.has_line("unpaired device " + b_id + " asked to sync"));
  EXPECT_TRUE(log.has_line(" no longer trusts this device, removing it"));
}

TEST_F(PairingTest, ConnectByAddressReachesOnlyTrustedPeers) {
  sv::testing::CapturedLog log;
  PAIR_BOTH();
  const auto b_address = "127.0.0.1:" + std::to_string(*build_lan_sync_status(*b).listen_port);
  // A second session in the preferred direction replaces the first; one
  // session a side remains.
  auto connected = run(connect_by_address(root(), b_address));
  ASSERT_TRUE(connected) << connected.error().full();
  EXPECT_EQ(*connected, build_lan_sync_status(*b).device_name);
  EXPECT_TRUE(eventually([&] {
    std::lock_guard lock(state()->sessions_mutex);
    return state()->sessions.size() == 1 && state()->sessions.contains(b_id);
  }));

  std::uint16_t closed_port = 0;
  {
    asio::io_context io;
    tcp::acceptor probe(io, loopback(0));
    closed_port = probe.local_endpoint().port();
  }
  // The texts are the ones the pairing action gives for the same failures, so a user meets one
  // wording for both actions.
  const struct {
    std::string address;
    const char* text;
  } cases[] = {
      {"[fe80::1]", "Enter an address like 192.168.1.8:41573 or [fe80::1%12]:41573"},
      {"127.0.0.1:" + std::to_string(port()), "You can't pair this device with itself"},
      {"127.0.0.1:" + std::to_string(closed_port),
       "Can't reach this device. Make sure both are on the same network and LAN sync is on"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    auto failed = run(connect_by_address(root(), c.address));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().full(), c.text);
  }
  EXPECT_TRUE(
      log.has_line("lan sync connect to 127.0.0.1:" + std::to_string(closed_port) + " failed: "));
}

TEST_F(PairingTest, ConnectByAddressRefusesADeviceThatIsNotPaired) {
  SV_SKIP_WITHOUT_LINUX_TOOL("python3");
  // A silent listener is enough: its key is learned from the handshake and is not in our table, so
  // the action ends without waiting for a reply.
  sv::testing::SyncPeer stranger(
      {"listen", "--mode", "silent", "--static-key", random_key_hex(), "--hold", "2"});
  auto failed =
      run(connect_by_address(root(), "127.0.0.1:" + std::to_string(stranger.listening_port())));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().full(), "This device isn't paired yet. Pair it with a code first");
}

TEST_F(PairingTest, CatchUpPagesMoveTheWatermarkWithinAnEpochAndResetItOnANewOne) {
  SV_SKIP_WITHOUT_LINUX_TOOL("python3");
  // Builds a page without items. until is the sequence number the page reaches, more asks us to
  // request the next page, and epoch names the numbering that until belongs to.
  const auto page = [](std::uint64_t until, bool more, const char* epoch) {
    return nlohmann::json{
        {"type", "catchUpPage"}, {"until", until}, {"more", more}, {"epoch", epoch}}
        .dump();
  };
  // In the first row 7 sets the watermark and 3 leaves it alone. 5 leaves it alone too, but its
  // more flag makes us ask after 5, the page's own end, and not after 7. In the second row e2
  // replaces e1, so 2 counts although 9 came before it; 4 then moves the watermark on and is what
  // we ask after.
  const struct {
    const char* code;
    std::vector<std::string> pages;
    std::uint64_t watermark;
    const char* epoch;
    nlohmann::json asked;  // our CatchUp after the last page, which asks for more
  } cases[] = {
      {"101010",
       {page(7, false, "e1"), page(3, false, "e1"), page(5, true, "e1")},
       7,
       "e1",
       {{"type", "catchUp"}, {"after", 5}, {"epoch", "e1"}}},
      {"202020",
       {page(9, false, "e1"), page(2, false, "e2"), page(4, true, "e2")},
       4,
       "e2",
       {{"type", "catchUp"}, {"after", 4}, {"epoch", "e2"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    std::vector<std::string> args{"listen",         "--code", c.code, "--static-key",
                                  random_key_hex(), "--hold", "1.5"};
    for (const auto& sent : c.pages) {
      // The option is repeated, once for each page, in the order the pages are to arrive; the
      // expected values depend on that order.
      args.push_back("--send");
      args.push_back(sent);
    }
    sv::testing::SyncPeer python(std::move(args));
    ASSERT_TRUE(pair(root(), "127.0.0.1:" + std::to_string(python.listening_port()), c.code));
    const auto report = python.report();
    ASSERT_FALSE(report.contains("error")) << report.dump();
    const auto& received = report["received"];
    // Looked for anywhere in the list, because our pings come between the requests at no fixed
    // place.
    EXPECT_NE(std::find(received.begin(), received.end(), c.asked), received.end())
        << report.dump();
    // The second row pairs a second device, so its record stands at the back, behind the first
    // row's.
    const auto record = trusted(root()).back();
    EXPECT_EQ(record.watermark, c.watermark);
    EXPECT_EQ(record.epoch, c.epoch);
  }
}

TEST_F(PairingTest, PushedItemsAreStoredAsThePeersAndOnlyLiveOnesReachTheClipboard) {
  SV_SKIP_WITHOUT_LINUX_TOOL("python3");
  sv::testing::CapturedLog log;
  const auto push = [](nlohmann::json item, bool live) {
    return nlohmann::json{{"type", "push"}, {"item", std::move(item)}, {"live", live}}.dump();
  };
  const auto python_key = random_key_hex();
  const auto python_id = device_id_of_key(python_key);
  // Of the four pushes two are stored, the html text and the file list are not. The last one loses
  // its outer spaces, which is why it is looked up as from the peer.
  sv::testing::SyncPeer python(
      {"listen", "--code", "424242", "--static-key", python_key, "--hold", "1.5", "--send",
       push({{"kind", "text"}, {"content", "from catch-up"}}, false), "--send",
       push({{"kind", "text"}, {"subKind", "html"}, {"content", "<b>x</b>"}}, true), "--send",
       push({{"kind", "files"}, {"content", "/tmp/a"}}, true), "--send",
       push({{"kind", "text"}, {"content", "  from the peer  "}}, true)});
  ASSERT_TRUE(pair(root(), "127.0.0.1:" + std::to_string(python.listening_port()), "424242"));
  // The second stored row is the last push, so with a count of 2 the two skipped ones before it
  // have had their turn as well.
  ASSERT_TRUE(eventually([&] { return query_text("SELECT COUNT(*) FROM clipboard_items") == "2"; }))
      << query_text("SELECT COUNT(*) FROM clipboard_items");

  // Stored as local capture stores them, from the peer, with no sequence
  // number of this device (so never offered back in a catch-up).
  for (const char* text : {"from catch-up", "from the peer"}) {
    SCOPED_TRACE(text);
    const std::string where = std::string(" FROM clipboard_items WHERE content = '") + text + "'";
    EXPECT_EQ(query_text("SELECT origin_device_id" + where), python_id);
    EXPECT_EQ(query_text("SELECT platform" + where), "macos");
    EXPECT_EQ(query_text("SELECT sync_seq IS NULL" + where), "1");
  }
  EXPECT_TRUE(log.has_line("lan sync skips invalid text: received text is empty"));

  // Only the live text went to the clipboard, and it is marked as received,
  // so capturing it again does not send it back.
  // The clipboard is written after the item is stored.
  EXPECT_TRUE(eventually([&] { return clipboard_->get().text == "from the peer"; }))
      << clipboard_->get().text.value_or("(none)");
  const auto hash =
      query_text("SELECT content_hash FROM clipboard_items WHERE content = 'from the peer'");
  auto running = state();
  std::lock_guard lock(running->received.mutex);
  // False is the answer for a text that has just come from a peer: a capture with this hash must
  // not be pushed as new. The hash is read from the stored row, so it is that of the trimmed text.
  EXPECT_FALSE(check_recently_received(running->received.last, hash));
}

TEST_F(PairingTest, APairedCoreCatchesUpInPagesThenGetsCapturesLiveWithoutSendingThemBack) {
  // Made before B is started, so these texts can reach it through catch-up alone and not through a
  // live push.
  capture_texts(120);
  const auto epoch = query_text("SELECT created_at FROM sync_counter WHERE id = 1");
  const auto& b = other();
  auto b_clipboard = std::make_shared<clipboard::MemoryClipboard>();
  // B gets a clipboard of its own before the pairing, so anything that sync writes there can be
  // seen and told apart from A's.
  root::install_clipboard_provider(
      *b, std::make_shared<clipboard::MemoryClipboardProvider>(b_clipboard));
  const auto a_id = state()->identity.device_id;
  const auto b_id = b->lan_sync.current_state()->identity.device_id;
  ASSERT_TRUE(pair(b, "127.0.0.1:" + std::to_string(port()), code()));

  // B asked page after page (50, 50, 20) and stored A's watermark and epoch,
  // in memory and in its peers file.
  const auto from_a =
      "SELECT COUNT(*) FROM clipboard_items WHERE origin_device_id = '" + a_id + "'";
  ASSERT_TRUE(eventually([&] { return query_other(from_a) == "120"; })) << query_other(from_a);
  ASSERT_TRUE(eventually([&] {
    const auto peers = trusted(b);
    return peers.size() == 1 && peers[0].watermark == 120;
  }));
  EXPECT_EQ(trusted(b)[0].epoch, epoch);
  // Loads the table from B's directory anew, which shows what the file holds and not what B has in
  // memory.
  const auto saved = load_peer_table(sync_data_dir(*b));
  const auto on_disk = clone_trusted_peers(*saved);
  ASSERT_EQ(on_disk.size(), 1u);
  EXPECT_EQ(on_disk[0].watermark, 120u);
  EXPECT_EQ(on_disk[0].epoch, epoch);
  // Caught-up items are stored, never written to the clipboard.
  EXPECT_FALSE(b_clipboard->get().text);

  // The last page handed A's session with B over to live pushing.
  ASSERT_TRUE(eventually([&] {
    auto a_state = state();
    std::lock_guard lock(a_state->sessions_mutex);
    const auto entry = a_state->sessions.find(b_id);
    // Without this wait the capture below could come before the hand-over and reach B as one more
    // caught-up item, which does not go to the clipboard.
    return entry != a_state->sessions.end() && entry->second.push_epoch == epoch &&
           entry->second.push_watermark == 120;
  }));

  // A capture on A reaches B's store and clipboard at once, and B's
  // watermark of A moves past it.
  auto copied = *clipboard::plain_text_record("copied on A");
  ASSERT_TRUE(run(root::persist_captured_item(root(), copied, std::nullopt)));
  const auto where = std::string(" FROM clipboard_items WHERE content = 'copied on A'");
  ASSERT_TRUE(eventually([&] { return b_clipboard->get().text == "copied on A"; }));
  EXPECT_EQ(query_other("SELECT origin_device_id" + where), a_id);
  EXPECT_EQ(query_other("SELECT sync_seq IS NULL" + where), "1");
  // 121 is the number after the 120 that capture_texts left in the counter.
  EXPECT_TRUE(eventually([&] { return trusted(b)[0].watermark == 121; }));

  // When B's own capture picks the written text up, only its sequence
  // number goes out: A keeps its single, unbumped copy.
  const auto uses = query_text("SELECT use_count" + where);
  auto recaptured = *clipboard::plain_text_record("copied on A");
  // Does by hand what watching B's clipboard would lead to after sync has written there. If B
  // pushed the text back in full, the two cores could keep sending it to and fro.
  ASSERT_TRUE(run(root::persist_captured_item(b, recaptured, std::nullopt)));
  // That nothing happens cannot be waited for with eventually, so the test gives a push half a
  // second to arrive and then looks.
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(query_text("SELECT COUNT(*)" + where), "1");
  EXPECT_EQ(query_text("SELECT use_count" + where), uses);
  // A row without an origin was captured on the device itself, so A's copy is still its own and
  // has not been replaced by one received from B.
  EXPECT_EQ(query_text("SELECT origin_device_id IS NULL" + where), "1");
}

TEST(DialBackoff, FiveSecondsDoublingUpToTwoMinutes) {
  // The wait is 5 times 2 to the power of failures minus 1, held at 120: the fifth failure gives
  // 80, the sixth would give 160 and gives 120. The largest count checks that the doubling does
  // not overflow to a small wait.
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {
      {1, 5}, {2, 10}, {3, 20}, {4, 40}, {5, 80}, {6, 120}, {8, 120}, {0xffffffffu, 120}};
  for (const auto& [failures, seconds] : cases) EXPECT_EQ(backoff_seconds(failures), seconds);
}

TEST(DialTargets, EachPeerOnceAtItsAddressesWhenNotConnectedNorBackingOff) {
  sv::testing::TempDir dir;
  LanSyncState state;
  state.peers = load_peer_table(dir.path());
  const auto at = [](const char* text) { return *parse_socket_address(text); };
  // One peer for each case: two that can be dialed, one whose address does not parse, one without
  // an address, one in a session, and one whose next attempt is still to come.
  const std::vector<TrustedPeer> peers{
      {.device_id = "nearby-and-stored", .address = "192.168.1.8:41573"},
      {.device_id = "stored-only", .address = "[fe80::1%12]:41573"},
      {.device_id = "unparsable", .address = "somewhere"},
      {.device_id = "no-address"},
      {.device_id = "connected", .address = "192.168.1.9:41573"},
      {.device_id = "backing-off", .address = "192.168.1.10:41573"},
  };
  // The stored address is also among the nearby ones. The result must list it once and keep the
  // nearby addresses in their order.
  state.nearby["nearby-and-stored"].addresses = {at("10.0.0.2:41573"), at("192.168.1.8:41573")};
  // The receiver is not read, but it stays in scope so that the session's channel keeps both its
  // ends.
  auto [sender, receiver] = runtime::make_bounded_channel<OutboundMessage>(1);
  state.sessions.emplace("connected", SessionEntry{.outbound = sender});
  const auto now = std::chrono::steady_clock::now();
  state.dial_states["backing-off"] = DialState{now + 1s, 1, false};

  // The call also marks the peers it returns as being dialed, which is why the second call, with
  // the same list, leaves these two out.
  auto targets = choose_dial_targets(state, peers, now);
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(targets[0].peer.device_id, "nearby-and-stored");
  EXPECT_EQ(targets[0].addresses,
            (std::vector<tcp::endpoint>{at("10.0.0.2:41573"), at("192.168.1.8:41573")}));
  EXPECT_EQ(targets[1].peer.device_id, "stored-only");
  EXPECT_EQ(targets[1].addresses, (std::vector<tcp::endpoint>{at("[fe80::1%12]:41573")}));

  // Those being dialed are not chosen again; a back-off that has passed is.
  targets = choose_dial_targets(state, peers, now + 2s);
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(targets[0].peer.device_id, "backing-off");
}

TEST_F(PairingTest, FailedDialsBackOffAndASessionResetsTheWait) {
  std::uint16_t closed_port = 0;
  {
    asio::io_context io;
    tcp::acceptor probe(io, loopback(0));
    closed_port = probe.local_endpoint().port();
  }
  auto running = state();
  const DialTarget target{TrustedPeer{.device_id = "gone", .name = "Gone"},
                          {loopback(closed_port)}};
  // Runs the dials one after another and waits for each, so the failure count rises by exactly the
  // given number. The growing back-off does not hold them up, because it is applied when targets
  // are chosen and this calls the dial directly.
  const auto wait_after = [&](int failures) {
    auto body = [](DialTarget t, std::shared_ptr<LanSyncState> s) -> asio::awaitable<Result<void>> {
      co_await dialer_session(std::move(t), std::move(s));
      co_return Result<void>();
    };
    for (int i = 0; i < failures; ++i) ASSERT_TRUE(run(body(target, running)));
  };
  const auto backoff = [&] {
    std::lock_guard lock(running->dial_mutex);
    const auto& dial_state = running->dial_states.at("gone");
    return std::pair{dial_state.failures,
                     *dial_state.next_attempt - std::chrono::steady_clock::now()};
  };
  // One second of the schedule is 10 ms here.
  wait_after(3);
  // Three failures stand for 20 scheduled seconds, 200 ms here. Some of that has passed when it is
  // measured, hence a range below it and not one exact value.
  auto [failures, wait] = backoff();
  EXPECT_EQ(failures, 3u);
  EXPECT_GT(wait, 150ms);
  EXPECT_LE(wait, 200ms);
  wait_after(5);
  std::tie(failures, wait) = backoff();
  // Five more failures make eight. Doubling alone would give 640 scheduled seconds; the cap of 120
  // makes it 1200 ms.
  EXPECT_EQ(failures, 8u);
  EXPECT_GT(wait, 1100ms);
  EXPECT_LE(wait, 1200ms);
  reset_dial_backoff(*running, "gone");
  std::tie(failures, std::ignore) = backoff();
  EXPECT_EQ(failures, 0u);
  std::lock_guard lock(running->dial_mutex);
  EXPECT_FALSE(running->dial_states.at("gone").next_attempt);
}

}  // namespace
}  // namespace sv::core::sync
