/*
 * Keeps the paired devices in memory behind one mutex and mirrors them to a JSON file. The lookups
 * and the removal take the lock through lock_trusted_peers, whose LockedPeers loads the file on
 * first use; a change is saved by save_peers_file under that same lock. The keep_aside_ flag links
 * the two ends: a load that could not use the file sets it, and the next save moves that file away
 * before writing. The Record specializations name the file's keys for both reading and writing.
 */
#include "core/sync/peers.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/db/item_kinds_json.h"
#include "core/fs/atomic_file.h"
#include "core/fs/guarded_read.h"
#include "core/fs/path_text.h"
#include "core/json/record.h"
#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/sync/state_file.h"

namespace sv::core::json {

template <>
struct Record<sync::TrustedPeer> {
  using R = sync::TrustedPeer;
  static constexpr std::string_view name = "TrustedPeer";
  // A missing key marked kRequired fails the whole read; the others leave their member's default,
  // such as 0 for the watermark. The order here is also the order of the keys in the written file.
  static constexpr auto fields =
      std::tuple{field("deviceId", "device_id", &R::device_id, kRequired),
                 field("publicKey", "public_key", &R::public_key, kRequired),
                 field("name", "name", &R::name, kRequired),
                 field("platform", "platform", &R::platform, kRequired),
                 field("address", "address", &R::address),
                 field("pairedAt", "paired_at", &R::paired_at, kRequired),
                 field("lastSeenAt", "last_seen_at", &R::last_seen_at),
                 field("watermark", "watermark", &R::watermark),
                 field("epoch", "epoch", &R::epoch)};
};

template <>
struct Record<sync::FormerPeer> {
  using R = sync::FormerPeer;
  static constexpr std::string_view name = "FormerPeer";
  static constexpr auto fields =
      std::tuple{field("deviceId", "device_id", &R::device_id, kRequired),
                 field("name", "name", &R::name, kRequired)};
};

template <>
struct Record<sync::PeersFile> {
  using R = sync::PeersFile;
  static constexpr std::string_view name = "PeersFile";
  static constexpr auto fields =
      std::tuple{field("version", "version", &R::version), field("peers", "peers", &R::peers),
                 field("former", "former", &R::former)};
};

}  // namespace sv::core::json

namespace sv::core::sync {
namespace {

constexpr std::string_view kPeersFileName = "peers.json";

// "YYYYmmdd-HHMMSS" of the current UTC time.
std::string aside_time_stamp() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  // gmtime_r fills this local value, where gmtime would return storage shared between threads.
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char text[32];
  const auto n = std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &utc);
  return std::string(text, n);
}

// Moves the file whose pairings the table could not take in out of the way
// of the first save. Nothing to do when it has gone meanwhile.
Result<void> keep_unreadable_file_aside(const std::filesystem::path& path) {
  const auto aside = path.parent_path() / core::fs::path_from_utf8(fmt::format(
                                              "{}.corrupt-{}", core::fs::path_utf8(path.filename()),
                                              aside_time_stamp()));
  std::error_code error;
  std::filesystem::rename(path, aside, error);
  if (error == std::errc::no_such_file_or_directory) return {};
  if (error) {
    return fail(Error(error.message())
                    .context(fmt::format("failed to keep unreadable {} aside as {}",
                                         fs::path_utf8(path), fs::path_utf8(aside))));
  }
  log::warn(log::target::kSyncPeers, "unreadable sync peers file kept as {}", fs::path_utf8(aside));
  return {};
}

Result<void> write_locked(const std::filesystem::path& path, const PeersFile& contents,
                          bool& keep_aside) {
  const auto dir = path.parent_path();
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) return fail(Error(error.message()).context("failed to create " + fs::path_utf8(dir)));
  // The flag falls only once the move has succeeded, so after a failed move the next save tries it
  // again instead of overwriting the pairings.
  if (keep_aside) {
    SV_TRY(keep_unreadable_file_aside(path));
    keep_aside = false;
  }
  return write_sync_file(path, write_peers_file(contents), fs::FileAccess::Shared);
}

}  // namespace

Result<PeersFile> read_peers_file(std::string_view text) {
  return json::read_text<PeersFile>(text);
}

std::string write_peers_file(const PeersFile& file) {
  // Works on a copy, so the caller's version stays as it was read, 0 for a file without one.
  PeersFile written = file;
  written.version = 1;
  return json::write_text(written);
}

PeerTable::PeerTable(std::filesystem::path path)
    : path_(std::move(path)), loaded_(false), keep_aside_(false) {}

// loaded_ starts true, so load_once returns at once and the file at the path is not read into this
// table.
PeerTable::PeerTable(std::filesystem::path path, PeersFile contents, bool keep_aside)
    : path_(std::move(path)),
      loaded_(true),
      contents_(std::move(contents)),
      keep_aside_(keep_aside) {}

void PeerTable::load_once() {
  if (loaded_) return;
  // Set before the read, so that a failed attempt is not repeated and a file changed later goes
  // unnoticed.
  loaded_ = true;
  auto text = fs::read_guarded_file_if_present(path_, kMaxPeersFileBytes);
  // A missing file is the first run. One that is there but cannot be read
  // may still hold pairings: it must not be overwritten by the first save.
  if (!text) {
    keep_aside_ = true;
    return;
  }
  // The outer result tells whether reading worked, the inner optional whether a file was there.
  if (!*text) return;
  auto file = read_peers_file(**text);
  if (!file) {
    log::warn(log::target::kSyncPeers, "sync peers file unreadable, starting empty: {}",
              file.error().full());
    keep_aside_ = true;
    return;
  }
  contents_ = std::move(*file);
}

std::shared_ptr<PeerTable> load_peer_table(const std::filesystem::path& sync_dir) {
  return std::make_shared<PeerTable>(sync_dir / kPeersFileName);
}

// The mutex is not recursive: a thread holding a LockedPeers must release it before it calls a
// function that locks the table itself, such as find_trusted_peer.
LockedPeers lock_trusted_peers(PeerTable& table) { return LockedPeers(table); }

void save_peers_file(LockedPeers& locked) {
  PeerTable& table = *locked.table_;
  auto written = write_locked(table.path_, table.contents_, table.keep_aside_);
  if (!written) {
    log::warn(log::target::kSyncPeers, "save sync peers failed: {}", written.error().full());
  }
}

std::optional<TrustedPeer> find_trusted_peer(PeerTable& table, std::string_view device_id) {
  auto locked = lock_trusted_peers(table);
  const auto& peers = locked.contents().peers;
  const auto it = std::find_if(peers.begin(), peers.end(),
                               [&](const TrustedPeer& p) { return p.device_id == device_id; });
  if (it == peers.end()) return std::nullopt;
  // Copied while the lock is held, since a pointer into the vector could dangle after another
  // thread's change.
  return *it;
}

bool lookup_trusted_peer(PeerTable& table, std::string_view device_id,
                         std::string_view public_key_hex) {
  auto locked = lock_trusted_peers(table);
  const auto& peers = locked.contents().peers;
  // Tests id and key on the same record and does not stop at the first id: if two records share
  // one, either key matches.
  return std::any_of(peers.begin(), peers.end(), [&](const TrustedPeer& p) {
    return p.device_id == device_id && p.public_key == public_key_hex;
  });
}

std::optional<TrustedPeer> remove_trusted_peer(PeerTable& table, std::string_view device_id) {
  auto locked = lock_trusted_peers(table);
  auto& contents = locked.contents();
  const auto it = std::find_if(contents.peers.begin(), contents.peers.end(),
                               [&](const TrustedPeer& p) { return p.device_id == device_id; });
  if (it == contents.peers.end()) return std::nullopt;
  // Taken out before the erase, which destroys the element and invalidates the iterator.
  TrustedPeer removed = std::move(*it);
  contents.peers.erase(it);
  // Clearing the id first leaves one former entry for it, at the end and with the latest name.
  std::erase_if(contents.former, [&](const FormerPeer& p) { return p.device_id == device_id; });
  contents.former.push_back(FormerPeer{removed.device_id, removed.name});
  save_peers_file(locked);
  return removed;
}

std::vector<TrustedPeer> clone_trusted_peers(PeerTable& table) {
  auto locked = lock_trusted_peers(table);
  return locked.contents().peers;
}

// With epoch "e1" and mark 10, a page ending at 7 or 10 changes nothing and one ending at 15 moves
// the mark to 15; a page ending at 3 under "e2" sets it to 3. The record is neither locked nor
// saved here.
bool advance_catch_up_mark(TrustedPeer& peer, const std::string& epoch, std::uint64_t until) {
  // An absent epoch differs from every string, even an empty one, so the first page sets both
  // members.
  if (peer.epoch != epoch) {
    peer.epoch = epoch;
    peer.watermark = until;
    return true;
  }
  if (peer.watermark >= until) return false;
  peer.watermark = until;
  return true;
}

}  // namespace sv::core::sync
