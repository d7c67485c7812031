// Pairing by code between running services: against the Python peer of
// testing/sync (dissononce, python3-spake2, b3sum) in both roles, and
// between two cores of this process on loopback.

#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <chrono>
#include <thread>

#include "core/json/node.h"
#include "core/ops/settings.h"
#include "core/root/memory_host_services.h"
#include "core/root/root_test_support.h"
#include "core/root/shutdown.h"
#include "core/root/startup.h"
#include "core/sync/dialer.h"
#include "core/sync/hex.h"
#include "core/sync/identity.h"
#include "core/sync/pair_device.h"
#include "core/sync/service.h"
#include "core/sync/status.h"
#include "testing/captured_log.h"
#include "testing/sync_peer.h"

namespace sv::core::sync {
namespace {

using asio::ip::tcp;
using namespace std::chrono_literals;

// Waits up to 10 seconds for `done`.
template <class F>
bool eventually(F done) {
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

bool has_line(const sv::testing::CapturedLog& log, std::string_view part) {
  const auto lines = log.lines();
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

std::string random_key_hex() { return to_hex(noise::generate_private_key().value().bytes()); }

std::string device_id_of_key(const std::string& private_hex) {
  noise::SecretKey key;
  const auto bytes = decode_hex(private_hex).value();
  std::copy(bytes.begin(), bytes.end(), key.data());
  return derive_device_id(noise::public_key_of(key).value());
}

Result<void> enable_sync(runtime::RuntimeHandle runtime,
                         const std::shared_ptr<root::CoreRoot>& root) {
  auto patch = json::parse_document(
      R"({"appearance": {"language": "en-US"}, "sync": {"lan": {"enabled": true}}})");
  SV_TRY(sv::testing::block_on(runtime, ops::root_update_settings_task(root, std::move(*patch))));
  SV_TRY(auto status,
         sv::testing::block_on(runtime, start_lan_sync(root, launch_lan_sync_control(true))));
  if (!status.running) return fail(status.last_error.value_or("not running"));
  return {};
}

class PairingTest : public root::test_support::RunningCore {
 protected:
  void SetUp() override {
    start();
    ASSERT_TRUE(enable_sync(runtime(), root()));
  }
  void TearDown() override {
    if (other_) {
      (void)run(root::root_shutdown(std::exchange(other_, nullptr)));
    }
  }

  LanSyncStatus status() { return build_lan_sync_status(core()); }
  std::uint16_t port() { return *status().listen_port; }
  std::string code() { return *status().pairing_code; }
  std::shared_ptr<LanSyncState> state() { return core().lan_sync.current_state(); }

  // A second core of this process, with LAN sync on, on its own data directory.
  const std::shared_ptr<root::CoreRoot>& other() {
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

  Result<std::string> pair(const std::shared_ptr<root::CoreRoot>& from, std::string address,
                           std::string typed_code) {
    return run(pair_with_device(from, PairTarget{PairTarget::Address{std::move(address)}},
                                std::move(typed_code)));
  }

  std::vector<TrustedPeer> trusted(const std::shared_ptr<root::CoreRoot>& of) {
    return clone_trusted_peers(*of->lan_sync.peers);
  }
  bool has_session(const std::shared_ptr<root::CoreRoot>& of, const std::string& device_id) {
    auto running = of->lan_sync.current_state();
    std::lock_guard lock(running->sessions_mutex);
    return running->sessions.contains(device_id);
  }

  sv::testing::TempDir other_dir_;
  std::shared_ptr<root::EventRecorder> other_events_ = std::make_shared<root::EventRecorder>();
  std::shared_ptr<root::CoreRoot> other_;
};

TEST_F(PairingTest, PythonDialerPairsWithOurListenerAndBothHoldTheOthersKey) {
  sv::testing::CapturedLog log;
  const auto python_key = random_key_hex();
  const auto python_id = device_id_of_key(python_key);
  const auto first_code = code();
  sv::testing::SyncPeer python({"dial", "--port", std::to_string(port()), "--code", first_code,
                                "--static-key", python_key, "--name", "Py Laptop", "--hold", "1"});
  const auto report = python.report();
  ASSERT_TRUE(report.is_object()) << report.dump();
  ASSERT_FALSE(report.contains("error")) << report.dump();
  EXPECT_EQ(report["result"], "paired") << report.dump();
  EXPECT_EQ(report["remote_static"], to_hex(state()->identity.public_key));
  EXPECT_EQ(report["received"][0]["device"]["name"], status().device_name);

  const auto peers = trusted(root());
  ASSERT_EQ(peers.size(), 1u);
  EXPECT_EQ(peers[0].device_id, python_id);
  EXPECT_EQ(peers[0].public_key, report["local_static"]);
  EXPECT_EQ(peers[0].name, "Py Laptop");
  EXPECT_EQ(peers[0].platform, db::Platform::Macos);
  EXPECT_EQ(peers[0].address, "127.0.0.1:41573");

  // A new code with five attempts; the connection went on as a session.
  const auto after = status();
  ASSERT_TRUE(after.pairing_code);
  EXPECT_NE(*after.pairing_code, first_code);
  EXPECT_EQ(after.pairing_attempts_left, 5);
  EXPECT_TRUE(has_line(log, "lan sync paired with Py Laptop (" + python_id + ")"));
  EXPECT_TRUE(eventually([&] { return has_line(log, "lan sync connected to Py Laptop"); }));
  const auto names = events_->names();
  EXPECT_NE(std::find(names.begin(), names.end(), "LanDevicePaired"), names.end());
}

TEST_F(PairingTest, OurDialerPairsWithAPythonListener) {
  sv::testing::CapturedLog log;
  const auto python_key = random_key_hex();
  sv::testing::SyncPeer python({"listen", "--code", "314159", "--static-key", python_key, "--name",
                                "Py Desk", "--listen-port", "5000", "--hold", "10"});
  const auto address = "127.0.0.1:" + std::to_string(python.listening_port());
  events_->clear();
  const auto paired = pair(root(), address, " 314-159 ");
  ASSERT_TRUE(paired) << paired.error().full();
  EXPECT_EQ(*paired, "Py Desk");
  const auto names = events_->names();
  EXPECT_NE(std::find(names.begin(), names.end(), "LanSyncChanged"), names.end());

  const auto peers = trusted(root());
  ASSERT_EQ(peers.size(), 1u);
  EXPECT_EQ(peers[0].device_id, device_id_of_key(python_key));
  EXPECT_EQ(peers[0].address, "127.0.0.1:5000");
  ASSERT_TRUE(eventually([&] { return has_session(root(), peers[0].device_id); }));

  // Turning LAN sync off ends the session, which the peer sees close.
  const auto our_key = to_hex(state()->identity.public_key);
  patch_settings(R"({"sync": {"lan": {"enabled": false}}})");
  const auto report = python.report();
  ASSERT_FALSE(report.contains("error")) << report.dump();
  EXPECT_EQ(report["result"], "paired");
  EXPECT_EQ(report["remote_static"], our_key);
  EXPECT_EQ(peers[0].public_key, report["local_static"]);
  EXPECT_EQ(report["received"][0]["intent"]["kind"], "pair");
}

TEST_F(PairingTest, FiveWrongCodesThenTheCodeIsUsedUp) {
  const auto right = code();
  const auto wrong = right == "000000" ? std::string("000001") : std::string("000000");
  for (int attempt = 1; attempt <= 6; ++attempt) {
    SCOPED_TRACE(attempt);
    sv::testing::SyncPeer python({"dial", "--port", std::to_string(port()), "--code",
                                  attempt <= 5 ? wrong : right, "--static-key", random_key_hex(),
                                  "--hold", "0.2"});
    const auto report = python.report();
    ASSERT_FALSE(report.contains("error")) << report.dump();
    const auto& last = report["received"].back();
    EXPECT_EQ(last["type"], "reject");
    EXPECT_EQ(last["reason"], attempt <= 5 ? "wrongCode" : "pairingUnavailable");
    EXPECT_EQ(status().pairing_attempts_left, attempt <= 5 ? 5 - attempt : 0);
  }
  EXPECT_FALSE(status().pairing_code);
  EXPECT_TRUE(trusted(root()).empty());

  // A refreshed code pairs again.
  ASSERT_TRUE(run(refresh_pairing_code(root())));
  sv::testing::SyncPeer python({"dial", "--port", std::to_string(port()), "--code", code(),
                                "--static-key", random_key_hex(), "--hold", "0.2"});
  EXPECT_EQ(python.report()["result"], "paired");
}

TEST_F(PairingTest, MalformedDialerMessagesAreAnsweredWrongCodeAndCostAnAttempt) {
  sv::testing::CapturedLog log;
  const auto element = std::string(64, '5');  // 32 bytes, whatever they encode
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
  std::uint8_t left = 5;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sv::testing::SyncPeer python({"dial", "--port", std::to_string(port()), "--code", code(),
                                  "--static-key", random_key_hex(), "--spake", c.spake, "--hold",
                                  "0.2"});
    const auto report = python.report();
    ASSERT_FALSE(report.contains("error")) << report.dump();
    EXPECT_EQ(report["received"][0], (nlohmann::json{{"type", "reject"}, {"reason", "wrongCode"}}));
    EXPECT_EQ(status().pairing_attempts_left, --left);
    EXPECT_TRUE(eventually([&] { return has_line(log, std::string(" ended: ") + c.error); }))
        << ::testing::PrintToString(log.lines());
  }
}

TEST_F(PairingTest, TheSeventeenthStalledConnectionIsDroppedAtOnce) {
  sv::testing::CapturedLog log;
  asio::io_context io;
  const tcp::endpoint listener(asio::ip::address_v4::loopback(), port());
  std::vector<tcp::socket> stalled;
  for (int i = 0; i < 16; ++i) {
    stalled.emplace_back(io).connect(listener);
  }
  tcp::socket seventeenth(io);
  seventeenth.connect(listener);
  const auto dropped =
      "lan sync drops 127.0.0.1:" + std::to_string(seventeenth.local_endpoint().port()) +
      ": too many pending handshakes";
  ASSERT_TRUE(eventually([&] { return has_line(log, dropped); }))
      << ::testing::PrintToString(log.lines());
  // Closed without a byte.
  char byte = 0;
  asio::error_code ec;
  EXPECT_EQ(asio::read(seventeenth, asio::buffer(&byte, 1), ec), 0u);
  EXPECT_EQ(ec, asio::error::eof);

  // One of the sixteen gives up; its permit lets the next connection in.
  const auto gone = "lan sync incoming connection from 127.0.0.1:" +
                    std::to_string(stalled[0].local_endpoint().port()) + " ended";
  stalled[0].close();
  ASSERT_TRUE(eventually([&] { return has_line(log, gone); }));
  tcp::socket admitted(io);
  admitted.connect(listener);
  pollfd ready{admitted.native_handle(), POLLIN, 0};
  EXPECT_EQ(::poll(&ready, 1, 300), 0) << "the admitted connection was closed";
  EXPECT_FALSE(has_line(
      log, "lan sync drops 127.0.0.1:" + std::to_string(admitted.local_endpoint().port())));
}

TEST_F(PairingTest, TwoServicesPairByTypedAddressAndKeepOneSession) {
  const auto& b = other();
  const auto a_state = state();
  const auto b_state = b->lan_sync.current_state();
  const auto a_address = "127.0.0.1:" + std::to_string(port());

  // Before pairing, a sync dial reaches a device that does not trust us.
  const DialPurpose any{DialPurpose::SyncAnyTrusted{}};
  auto dial_any = [&] {
    return run([](tcp::endpoint address, std::shared_ptr<LanSyncState> state, DialPurpose purpose)
                   -> asio::awaitable<Result<std::variant<std::string, SyncPeerError>>> {
      co_return co_await dial_peer_session(address, state, purpose);
    }(tcp::endpoint(asio::ip::address_v4::loopback(), port()), b_state, any));
  };
  auto before = dial_any();
  ASSERT_TRUE(before);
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
  EXPECT_EQ(b_peers[0].address, a_address);
  EXPECT_TRUE(eventually([&] {
    return has_session(root(), b_state->identity.device_id) &&
           has_session(b, a_state->identity.device_id);
  }));

  // A sync dial now succeeds; the duplicate rule keeps one session a side.
  auto again = dial_any();
  ASSERT_TRUE(again);
  ASSERT_TRUE(std::holds_alternative<std::string>(*again));
  EXPECT_TRUE(eventually([&] {
    std::lock_guard lock(a_state->sessions_mutex);
    return a_state->sessions.size() == 1;
  }));

  // The old code is gone: using it again from B fails against the new one.
  auto stale = pair(b, a_address, right);
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().full(), "The pairing code is incorrect");
}

TEST_F(PairingTest, PairingChecksComeInOrderAndNameTheFailure) {
  sv::testing::CapturedLog log;
  // A port nobody listens on.
  std::uint16_t closed_port = 0;
  {
    asio::io_context io;
    tcp::acceptor probe(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    closed_port = probe.local_endpoint().port();
  }
  const auto own = "127.0.0.1:" + std::to_string(port());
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
  EXPECT_TRUE(has_line(
      log, "lan sync pairing could not reach 127.0.0.1:" + std::to_string(closed_port) + ": "));
  EXPECT_EQ(status().pairing_attempts_left, 5);  // the self dial sent no hello

  // LAN sync off comes first, whatever else is wrong.
  patch_settings(R"({"sync": {"lan": {"enabled": false}}})");
  auto off = run(pair_with_device(root(), PairTarget{PairTarget::Nearby{"nobody"}}, "1"));
  ASSERT_FALSE(off);
  EXPECT_EQ(off.error().full(), "Turn on LAN sync first");
}

}  // namespace
}  // namespace sv::core::sync
