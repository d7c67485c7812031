// What the listener and a session do with a trusted peer's messages, behind
// the wire: the input is a run of message headers, split at NUL bytes, from
// the peer whose record the peer table holds. Each one is read as the
// transport reads it and taken as the listener or the session takes it:
//   Hello        the protocol version both speak; for sync, whether the peer
//                is trusted; for a pairing, the SPAKE2 message (as a
//                difference from an honest dialer's message when it has a
//                message's length) and the record the pairing would store,
//                which the saved table reads back;
//   Push         a text's capture input;
//   CatchUp      the pages of the answer from an item store of 120 items,
//                followed to their end;
//   CatchUpPage  the watermark in the peer's record, saved and read back;
//   Unpair       the peer leaves the trusted peers for the former ones.
// The session's store, runtime and connection stay out: what each message
// does to them is the code above.

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/db/migrations.h"
#include "core/db/statement.h"
#include "core/fs/atomic_file.h"
#include "core/log/log.h"
#include "core/sync/catch_up_page.h"
#include "core/sync/hex.h"
#include "core/sync/identity.h"
#include "core/sync/pairing.h"
#include "core/sync/peers.h"
#include "core/sync/received_payload.h"
#include "core/sync/spake2.h"
#include "core/sync/wire.h"
#include "fuzz/scratch.h"

namespace fs = std::filesystem;
namespace lan = sv::core::sync;
using namespace std::chrono_literals;

namespace {

constexpr lan::VersionRange kLocalProtocol{1, 2};
const auto kNow = *sv::core::time::parse_rfc3339("2026-03-01T12:00:00Z");

struct World {
  fs::path folder;
  lan::noise::PublicKey peer_key{};
  std::string peer_id;
  std::string peer_key_hex;
  std::unique_ptr<SQLite::Database> items;
};

World& world() {
  static World w;
  return w;
}

void expect(bool condition) {
  if (!condition) std::abort();
}

// 120 items in capture order: every seventh sensitive, every eleventh a
// file list, the first twenty last used two weeks ago.
void fill_items(SQLite::Database& db) {
  expect(sv::core::db::run_migrations(db, sv::core::db::item_database_migrations()).has_value());
  SQLite::Statement insert(db,
                           "INSERT INTO clipboard_items (id, kind, content, content_hash, "
                           "is_sensitive, platform, created_at, updated_at, last_used_at, "
                           "sync_seq) VALUES (?, ?, ?, ?, ?, 'linux', ?, ?, ?, ?)");
  for (int seq = 1; seq <= 120; ++seq) {
    const auto at = sv::core::db::item_time_text(seq <= 20 ? kNow - 14 * 24h : kNow - 1h);
    insert.bind(1, "item-" + std::to_string(seq));
    insert.bind(2, seq % 11 == 0 ? "files" : "text");
    insert.bind(3, "/tmp/x");
    insert.bind(4, std::to_string(seq));
    insert.bind(5, seq % 7 == 0 ? 1 : 0);
    insert.bind(6, at);
    insert.bind(7, at);
    insert.bind(8, at);
    insert.bind(9, seq);
    insert.exec();
    insert.reset();
  }
  db.exec("UPDATE sync_counter SET value = 125, created_at = 'epoch-1' WHERE id = 1");
}

std::uint64_t seq_of(const std::string& id) { return std::stoull(id.substr(5)); }

void catch_up(const lan::Message::CatchUp& ask) {
  auto plan = lan::read_catch_up_page(*world().items, ask.after, ask.epoch, kNow);
  expect(plan.has_value());
  std::uint64_t from = ask.epoch == plan->epoch ? ask.after : 0;
  // The pages follow each other to the end, each above the last.
  for (int page = 0; page < 12; ++page) {
    expect(plan->ids.size() <= static_cast<std::size_t>(lan::kCatchUpPageSize));
    expect(plan->until >= from);
    std::uint64_t previous = from;
    for (const auto& id : plan->ids) {
      const std::uint64_t seq = seq_of(id);
      expect(seq > previous && seq <= plan->until && seq % 7 != 0 && seq % 11 != 0 && seq > 20);
      previous = seq;
    }
    if (!plan->more) return;
    from = plan->until;
    plan = lan::read_catch_up_page(*world().items, from, plan->epoch, kNow);
    expect(plan.has_value());
  }
  std::abort();  // more pages than the window holds
}

void hello(lan::PeerTable& table, const lan::Message::Hello& hello) {
  const auto& peer = hello.device.protocol;
  if (const auto version = lan::agree_protocol_version(kLocalProtocol, peer)) {
    expect(*version >= std::max(kLocalProtocol.min, peer.min) &&
           *version <= std::min(kLocalProtocol.max, peer.max));
  }
  if (std::holds_alternative<lan::Intent::Sync>(hello.intent.kind)) {
    expect(lan::lookup_trusted_peer(table, world().peer_id, world().peer_key_hex) ==
           lan::find_trusted_peer(table, world().peer_id).has_value());
    return;
  }
  const auto* pair = std::get_if<lan::Intent::Pair>(&hello.intent.kind);
  if (pair == nullptr) return;
  auto message = lan::decode_hex(pair->spake);
  if (!message) return;
  // A message of the right length is read as its difference from the
  // message of an honest dialer with the same code: zeros are that dialer,
  // and both sides then agree on the key.
  auto dialer = lan::Spake2::start(lan::SpakeSide::A, "123456");
  bool honest = message->size() == lan::kSpakeMessageLen;
  if (honest) {
    for (std::size_t i = 0; i < message->size(); ++i) {
      honest &= (*message)[i] == 0;
      (*message)[i] ^= dialer.message()[i];
    }
  }
  auto spake = lan::Spake2::start(lan::SpakeSide::B, "123456");
  const auto key = spake.finish(*message);
  expect(key.has_value() || !honest);
  if (!key) return;
  if (honest) {
    const auto dialer_key = dialer.finish(spake.message());
    expect(dialer_key && dialer_key->bytes() == key->bytes());
  }
  const asio::ip::tcp::endpoint from(asio::ip::make_address("192.168.1.8"), 50000);
  auto record = lan::paired_peer_record(world().peer_key, hello.device, from);
  const auto recorded = record;
  lan::record_trusted_peer(table, std::move(record));
  lan::PeerTable again(world().folder / "peers.json");
  const auto found = lan::find_trusted_peer(again, recorded.device_id);
  expect(found && found->name == recorded.name && found->platform == recorded.platform &&
         found->address == recorded.address);
}

void catch_up_page(lan::PeerTable& table, const lan::Message::CatchUpPage& page) {
  std::optional<lan::TrustedPeer> before;
  {
    auto locked = lan::lock_trusted_peers(table);
    auto& peers = locked.contents().peers;
    const auto found = std::find_if(peers.begin(), peers.end(), [](const lan::TrustedPeer& p) {
      return p.device_id == world().peer_id;
    });
    if (found == peers.end()) return;
    before = *found;
    if (lan::advance_catch_up_mark(*found, page.epoch, page.until)) lan::save_peers_file(locked);
  }
  lan::PeerTable again(world().folder / "peers.json");
  const auto after = lan::find_trusted_peer(again, world().peer_id);
  expect(after && after->epoch == page.epoch);
  if (before->epoch == page.epoch) {
    expect(after->watermark == std::max(before->watermark, page.until));
  } else {
    expect(after->watermark == page.until);
  }
}

void unpair(lan::PeerTable& table) {
  (void)lan::remove_trusted_peer(table, world().peer_id);
  expect(!lan::lookup_trusted_peer(table, world().peer_id, world().peer_key_hex));
  lan::PeerTable again(world().folder / "peers.json");
  auto locked = lan::lock_trusted_peers(again);
  const auto& former = locked.contents().former;
  expect(std::any_of(former.begin(), former.end(),
                     [](const lan::FormerPeer& p) { return p.device_id == world().peer_id; }));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sv::core::log::set_max_level(sv::core::log::Level::Error);
  World& w = world();
  w.folder = sv::fuzz::scratch_folder("sync-session");
  const auto key = lan::noise::generate_private_key().value();
  w.peer_key = lan::noise::public_key_of(key).value();
  w.peer_id = lan::derive_device_id(w.peer_key);
  w.peer_key_hex = lan::to_hex(w.peer_key);
  w.items = std::make_unique<SQLite::Database>(":memory:", SQLite::OPEN_READWRITE);
  fill_items(*w.items);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const World& w = world();
  lan::PeersFile file;
  file.version = 1;
  file.peers.push_back(lan::TrustedPeer{.device_id = w.peer_id,
                                        .public_key = w.peer_key_hex,
                                        .name = "Peer",
                                        .address = "192.168.1.8:41573",
                                        .paired_at = kNow - 48h,
                                        .watermark = 40,
                                        .epoch = "epoch-1"});
  if (!sv::core::fs::write_file_atomically_or_error(w.folder / "peers.json",
                                                    lan::write_peers_file(file))) {
    std::abort();
  }
  lan::PeerTable table(w.folder / "peers.json");

  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\0');
    const auto message = lan::deserialize_sync_message(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (!message) continue;
    const auto& kind = message->kind;
    if (const auto* h = std::get_if<lan::Message::Hello>(&kind)) {
      hello(table, *h);
    } else if (const auto* push = std::get_if<lan::Message::Push>(&kind)) {
      if (push->item.kind == sv::core::db::ClipboardKind::Text) {
        (void)lan::received_text_payload(push->item);
      }
    } else if (const auto* ask = std::get_if<lan::Message::CatchUp>(&kind)) {
      catch_up(*ask);
    } else if (const auto* page = std::get_if<lan::Message::CatchUpPage>(&kind)) {
      catch_up_page(table, *page);
    } else if (std::holds_alternative<lan::Message::Unpair>(kind)) {
      unpair(table);
    }
  }
  return 0;
}
