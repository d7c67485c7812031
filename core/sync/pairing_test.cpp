/*
 * Table-driven tests for the rules two devices follow when they pair and connect: cleaning a typed
 * code, proving the key, recording the peer, agreeing on a version and choosing between duplicate
 * sessions. Most tests pass fixed values to one function and compare its result with a table row.
 * The exception is the trusted peer test, which writes through a table backed by a temporary
 * directory and then loads that directory again.
 */
#include "core/sync/pairing.h"

#include <gtest/gtest.h>

#include "core/sync/hex.h"
#include "core/sync/identity.h"
#include "core/sync/listener.h"
#include "core/sync/session.h"
#include "testing/temp_dir.h"

namespace sv::core::sync {
namespace {

// Separators are dropped wherever they stand, and exactly six ASCII digits must remain. An en dash
// or full-width digits look right to a user but still reject the whole code, as does a stray byte
// after six good digits.
TEST(PairingCode, NormalFormDropsBlanksAndHyphensOnly) {
  const struct {
    std::string typed;
    std::optional<std::string> code;
  } cases[] = {
      {"123456", "123456"},
      {" 123 456 ", "123456"},
      {"123-456", "123456"},
      {"\t12\n34\r56", "123456"},
      {"123\u00a0456", "123456"},  // no-break space
      {"123\u3000456", "123456"},  // ideographic space
      {"--1-2-3-4-5-6--", "123456"},
      {"12345", std::nullopt},
      {"1234567", std::nullopt},
      {"123\u2013456", std::nullopt},                          // en dash
      {"\uff11\uff12\uff13\uff14\uff15\uff16", std::nullopt},  // full-width digits
      {"12345a", std::nullopt},
      {"", std::nullopt},
      {"123456\xff", std::nullopt},
  };
  for (const auto& c : cases) {
    // The rows share one assertion, so the trace is what tells which input failed.
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(normalize_pairing_code(c.typed), c.code);
  }
}

TEST(PairingConfirmation, RolesAndContextGiveDifferentValues) {
  const noise::SecretKey key(std::array<std::uint8_t, 32>{1, 2, 3});
  const noise::HandshakeHash hash{9};
  const noise::PublicKey dialer{4};
  const noise::PublicKey listener{5};
  // Baseline value. Each inequality below changes one input, except the one that swaps the two
  // public keys, which shows that their order counts.
  const auto mac = pairing_confirmation_mac(key, PairingRole::Dialer, hash, dialer, listener);
  EXPECT_EQ(mac, pairing_confirmation_mac(key, PairingRole::Dialer, hash, dialer, listener));
  EXPECT_NE(mac, pairing_confirmation_mac(key, PairingRole::Listener, hash, dialer, listener));
  EXPECT_NE(mac, pairing_confirmation_mac(key, PairingRole::Dialer, hash, listener, dialer));
  EXPECT_NE(mac, pairing_confirmation_mac(key, PairingRole::Dialer, noise::HandshakeHash{8}, dialer,
                                          listener));
  EXPECT_NE(mac, pairing_confirmation_mac(noise::SecretKey{}, PairingRole::Dialer, hash, dialer,
                                          listener));

  auto upper = to_hex(mac);
  // toupper is defined only for EOF and values that fit unsigned char, hence the inner cast.
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  auto first_differs = mac;
  // Flipping one bit at each end of the 32 bytes catches a comparison that stops early or skips
  // the last byte.
  first_differs[0] ^= 1;
  auto last_differs = mac;
  last_differs[31] ^= 0x80;
  // Text must decode to exactly 32 bytes, which is 64 hex digits: 62 digits are a correct prefix
  // yet fail, and 64 letters g have the right length but fail on content.
  const struct {
    const char* what;
    std::string text;
    bool matches;
  } cases[] = {
      {"exact", to_hex(mac), true},
      {"upper case", upper, true},
      {"first byte differs", to_hex(first_differs), false},
      {"last byte differs", to_hex(last_differs), false},
      {"31 bytes", to_hex(mac).substr(0, 62), false},
      {"33 bytes", to_hex(mac) + "00", false},
      {"odd length", to_hex(mac).substr(0, 63), false},
      {"not hex", std::string(64, 'g'), false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(mac_matches_hex(mac, c.text), c.matches);
  }
}

// The connection's own port, 50000, is replaced by the announced 41573. IPv6 addresses get
// brackets so the port's colon stays distinct, and a nonzero scope id such as 12 is kept, because
// a link-local address is ambiguous without it.
TEST(PairedPeerRecord, StoresTheConnectionAddressWithTheAnnouncedPort) {
  DeviceInfo device;
  device.name = "Laptop";
  device.platform = db::Platform::Macos;
  device.listen_port = 41573;
  const noise::PublicKey key{7, 7, 7};
  const struct {
    asio::ip::tcp::endpoint address;
    const char* stored;
  } cases[] = {
      {{asio::ip::make_address("192.168.1.8"), 50000}, "192.168.1.8:41573"},
      {{asio::ip::address_v6(asio::ip::make_address_v6("fe80::1").to_bytes(), 12), 50000},
       "[fe80::1%12]:41573"},
      {{asio::ip::make_address("fe80::1"), 50000}, "[fe80::1]:41573"},
  };
  for (const auto& c : cases) {
    const auto record = paired_peer_record(key, device, c.address);
    EXPECT_EQ(record.address, c.stored);
    EXPECT_EQ(record.device_id, derive_device_id(key));
    EXPECT_EQ(record.public_key, to_hex(key));
    EXPECT_EQ(record.name, "Laptop");
    EXPECT_EQ(record.platform, db::Platform::Macos);
    EXPECT_EQ(record.last_seen_at, record.paired_at);
    EXPECT_EQ(record.watermark, 0u);
    EXPECT_FALSE(record.epoch);
  }
}

TEST(RecordTrustedPeer, PairingAgainReplacesTheRecordAndTheFormerEntry) {
  sv::testing::TempDir dir;
  auto table = load_peer_table(dir.path());
  TrustedPeer other{.device_id = "other", .public_key = "aa", .name = "Other"};
  record_trusted_peer(*table, other);
  record_trusted_peer(*table,
                      TrustedPeer{.device_id = "laptop", .public_key = "01", .name = "Old"});
  (void)remove_trusted_peer(*table, "laptop");
  // The device id is the key of a record: the id removed above comes back with key 02, then 03
  // overwrites it in place of adding a third peer.
  record_trusted_peer(*table,
                      TrustedPeer{.device_id = "laptop", .public_key = "02", .name = "New"});
  record_trusted_peer(*table,
                      TrustedPeer{.device_id = "laptop", .public_key = "03", .name = "Newer"});

  // A fresh load shows that the changes reached the directory, not just the first table in memory.
  const auto saved = load_peer_table(dir.path());
  const auto contents = lock_trusted_peers(*saved).contents();
  // Fatal on mismatch, since the lines below index both entries.
  ASSERT_EQ(contents.peers.size(), 2u);
  EXPECT_EQ(contents.peers[0].device_id, "other");
  EXPECT_EQ(contents.peers[1].public_key, "03");
  EXPECT_TRUE(contents.former.empty());
}

// Both ends of a range are inclusive. For 1-3 and 1-2 the smaller upper end, 2, is chosen; for 1-2
// and 3-4 it lies below the larger lower end, 3, so there is no agreement.
TEST(ProtocolAgreement, TheHighestVersionBothSpeak) {
  const struct {
    VersionRange local, peer;
    std::optional<std::uint16_t> agreed;
  } cases[] = {
      {{1, 2}, {3, 4}, std::nullopt},
      {{3, 4}, {1, 2}, std::nullopt},
      {{1, 2}, {2, 5}, 2},
      {{1, 3}, {1, 2}, 2},
      {{2, 2}, {2, 2}, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(agree_protocol_version(c.local, c.peer), c.agreed);
  }
}

// A new session replaces one of the same direction, whichever id is lower. When directions differ,
// the session dialed by the lower id wins, so both devices, seeing opposite directions, keep the
// same connection. With local aa and peer bb, an incoming session loses to an existing outgoing
// one.
TEST(SessionRegistration, TheConnectionDialedByTheLowerIdStays) {
  using D = SessionDirection;
  const struct {
    const char* local;
    const char* peer;
    D direction;
    bool existing_outgoing;
    bool replaces;
  } cases[] = {
      // Local id sorts first: outgoing is preferred.
      {"aa", "bb", D::Incoming, true, false},
      {"aa", "bb", D::Outgoing, false, true},
      {"aa", "bb", D::Outgoing, true, true},
      {"aa", "bb", D::Incoming, false, true},
      // Peer id sorts first: incoming is preferred.
      {"bb", "aa", D::Outgoing, false, false},
      {"bb", "aa", D::Incoming, true, true},
      {"bb", "aa", D::Incoming, false, true},
      // A prefix sorts first.
      {"ab", "abc", D::Incoming, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.local << " " << c.peer << " " << (c.direction == D::Outgoing));
    EXPECT_EQ(session_replaces_existing(c.local, c.peer, c.direction, c.existing_outgoing),
              c.replaces);
  }
}

}  // namespace
}  // namespace sv::core::sync
