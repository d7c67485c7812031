#pragma once

// The devices this one has paired with: the trusted peers, each with its
// static public key and the bookkeeping of the sync with it, and the former
// peers, unpaired devices kept by id and name so that items received from
// them still name their device.
//
// The table lives in memory for the whole run and is mirrored in
// "peers.json" in the data directory's "sync" folder, rewritten as a whole
// after every change while the table's lock is held, so that two saves never
// interleave:
//
//   {
//     "version": 1,
//     "peers": [{"deviceId", "publicKey", "name", "platform", "address",
//                "pairedAt", "lastSeenAt", "watermark", "epoch"}, ...],
//     "former": [{"deviceId", "name"}, ...]
//   }
//
// Reading is tolerant of what is missing (no "version", no "former", no
// optional peer key) and of keys it does not know, but one malformed peer, a
// key given twice or an unknown platform makes the whole file unreadable.
// The table then starts empty, and the unreadable file is moved aside as
// "peers.json.corrupt-YYYYmmdd-HHMMSS" (UTC) before the first save, so the
// pairings it holds are never overwritten; a file that exists but could not
// be read at all is treated the same way.
//
// Lock order: any lock of the sync service first, the peer table's last;
// nothing else is locked while it is held.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/item_kinds.h"
#include "core/error.h"
#include "core/time/rfc3339.h"

namespace sv::core::sync {

// One paired device.
struct TrustedPeer {
  std::string device_id;
  std::string public_key;  // 64 lower-case hex digits, compared as text
  std::string name;
  db::Platform platform = db::Platform::Windows;
  // Where its listener was last seen: "192.168.1.8:41573", "[fe80::1%12]:41573".
  std::optional<std::string> address;
  time::UtcTime paired_at{};
  std::optional<time::UtcTime> last_seen_at;
  // The highest capture sequence number of the peer's items received within
  // its database epoch `epoch`.
  std::uint64_t watermark = 0;
  std::optional<std::string> epoch;
  friend bool operator==(const TrustedPeer&, const TrustedPeer&) = default;
};

// A device that was paired and then unpaired.
struct FormerPeer {
  std::string device_id;
  std::string name;
  friend bool operator==(const FormerPeer&, const FormerPeer&) = default;
};

struct PeersFile {
  std::uint16_t version = 0;  // absent in the file: 0; always written as 1
  std::vector<TrustedPeer> peers;
  std::vector<FormerPeer> former;
  friend bool operator==(const PeersFile&, const PeersFile&) = default;
};

// Reads the text of "peers.json"; only white space may follow the object.
[[nodiscard]] Result<PeersFile> read_peers_file(std::string_view text);
// The text of "peers.json": two-space indentation, "version" 1, every key of
// every peer, nulls included.
[[nodiscard]] std::string write_peers_file(const PeersFile& file);

class LockedPeers;

class PeerTable {
 public:
  // A table whose contents are read from `path` the first time it is locked.
  explicit PeerTable(std::filesystem::path path);
  // A table of these contents. `keep_aside`: a file stands at `path` whose
  // pairings did not make it into `contents`; it goes aside before the first
  // save.
  PeerTable(std::filesystem::path path, PeersFile contents, bool keep_aside = false);
  PeerTable(const PeerTable&) = delete;
  PeerTable& operator=(const PeerTable&) = delete;

 private:
  friend class LockedPeers;
  friend void save_peers_file(LockedPeers& locked);
  // Reads the file unless that has been done; called with the lock held.
  void load_once();
  const std::filesystem::path path_;
  std::mutex mutex_;
  bool loaded_;
  PeersFile contents_;
  bool keep_aside_;
};

// The table's contents while its lock is held.
class LockedPeers {
 public:
  [[nodiscard]] PeersFile& contents() { return table_->contents_; }
  [[nodiscard]] const std::filesystem::path& path() const { return table_->path_; }

 private:
  friend LockedPeers lock_trusted_peers(PeerTable& table);
  friend void save_peers_file(LockedPeers& locked);
  explicit LockedPeers(PeerTable& table) : table_(&table), lock_(table.mutex_) {
    table.load_once();
  }
  PeerTable* table_;
  std::unique_lock<std::mutex> lock_;
};

// The most "peers.json" may hold to be read: far more than any number of
// pairings a person makes.
inline constexpr std::uint64_t kMaxPeersFileBytes = std::uint64_t{1024} * 1024;

// The table of "peers.json" in `sync_dir`, read (guarded, see
// core/fs/guarded_read.h) the first time the table is used, so that nothing
// is read while LAN sync is off and no one asks for the pairings: the file's
// peers, or an empty table when the file is missing, cannot be read (no log
// line) or does not parse (the WARN "sync peers file unreadable, starting
// empty: " and the error). Never fails.
[[nodiscard]] std::shared_ptr<PeerTable> load_peer_table(const std::filesystem::path& sync_dir);

// Locks the table; the callers below lock it themselves.
[[nodiscard]] LockedPeers lock_trusted_peers(PeerTable& table);

// Writes the locked contents to "peers.json" through its temporary sibling,
// creating the folder. A failure is logged ("save sync peers failed: ") and
// not reported: the change stays in memory and the next save writes it.
void save_peers_file(LockedPeers& locked);

// A copy of the first trusted peer with this device id.
[[nodiscard]] std::optional<TrustedPeer> find_trusted_peer(PeerTable& table,
                                                           std::string_view device_id);
// Whether one trusted peer has exactly this device id and this key text (a
// key in upper-case hex is not the same key text).
[[nodiscard]] bool lookup_trusted_peer(PeerTable& table, std::string_view device_id,
                                       std::string_view public_key_hex);
// Removes the first trusted peer with this device id, keeps it as the last
// former peer (dropping older former entries of the id), saves the file and
// answers the removed peer; nothing changes for an unknown id.
std::optional<TrustedPeer> remove_trusted_peer(PeerTable& table, std::string_view device_id);

// Takes the end of a page of the peer's catch-up answer: the watermark grows
// within one epoch and starts again at the page's end when the peer's epoch
// changes. False when the record stays as it was.
[[nodiscard]] bool advance_catch_up_mark(TrustedPeer& peer, const std::string& epoch,
                                         std::uint64_t until);

// A copy of the trusted peers in table order.
[[nodiscard]] std::vector<TrustedPeer> clone_trusted_peers(PeerTable& table);

}  // namespace sv::core::sync
