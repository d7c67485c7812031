#pragma once

// The identity of this installation in LAN sync: a static X25519 key pair,
// used in every Noise handshake, and the device id derived from its public
// key, by which peers, the peer table and discovery name the device.
//
// It lives in "identity.json" in the data directory's "sync" folder:
//
//   {
//     "version": 1,
//     "publicKey": "<64 lower-case hex digits>",
//     "privateKey": "<64 lower-case hex digits>",
//     "machine": "<machine tag>" or null,
//     "createdAt": "<RFC 3339, UTC>"
//   }
//
// The file is created owner-only (mode 0600 from the first byte on) and the
// private key never reaches a log line or an error text. The machine tag
// ties the file to the machine that made it, so that a data directory copied
// to another machine does not give two machines one identity.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/sync/noise.h"
#include "core/time/rfc3339.h"

namespace sv::core::sync {

struct SyncIdentity {
  std::string device_id;  // 20 lower-case hex characters
  noise::PublicKey public_key{};
  noise::SecretKey private_key;
};

struct LoadedIdentity {
  SyncIdentity identity;
  // A file was there but could not be used (unreadable, keys of the wrong
  // length or not one pair, made on another machine) and a new identity
  // took its place; every pairing made with the old key is void.
  bool replaced = false;
};

// The contents of "identity.json".
struct IdentityFile {
  std::uint16_t version = 1;
  std::string public_key;   // hex
  std::string private_key;  // hex
  std::optional<std::string> machine;
  time::UtcTime created_at{};
};

// What a file's text holds: the identity and the machine tag it names.
struct StoredIdentity {
  SyncIdentity identity;
  std::optional<std::string> machine;
};

// Reads the text of "identity.json"; fails when it is no identity file, a
// key is not 32 bytes of hex or the public key is not the private key's.
[[nodiscard]] Result<StoredIdentity> read_identity_file(std::string_view text);

// The text that stands for this machine: on Windows the registry value
// MachineGuid (os/win/machine_guid.h), on Linux "/etc/machine-id"
// (read_machine_id_file). A failure means that the machine has no tag.
using MachineGuidReader = std::function<Result<std::string>()>;

// The most "identity.json" or a machine-id file may hold to be read; both
// hold well under a kilobyte.
inline constexpr std::uint64_t kMaxIdentityFileBytes = std::uint64_t{64} * 1024;

// The whole of a machine-id file such as "/etc/machine-id", read guarded
// (core/fs/guarded_read.h).
[[nodiscard]] Result<std::string> read_machine_id_file(
    const std::filesystem::path& path = "/etc/machine-id");

// The machine tag of a machine's identifier text: the text trimmed of white
// space, derived with BLAKE3 in key-derivation mode, the first 16 bytes as
// 32 lower-case hex digits. Nothing for an empty text.
[[nodiscard]] std::optional<std::string> derive_machine_tag(std::string_view guid);

// The first 20 lower-case hex digits of the BLAKE3 hash of a public key.
[[nodiscard]] std::string derive_device_id(const noise::PublicKey& public_key);

// Reads the identity in `sync_dir` (created when missing; the file read
// guarded, so a FIFO, a device or a file over kMaxIdentityFileBytes in its
// place is a read failure), or makes and
// stores a new one when there is no file, when the file cannot be used or
// when it belongs to another machine. Fails only when the folder cannot be
// created, an existing file cannot be read, or a new identity cannot be
// made or stored; nothing is replaced then.
[[nodiscard]] Result<LoadedIdentity> load_or_create_sync_identity(
    const std::filesystem::path& sync_dir, const MachineGuidReader& read_machine_guid);

}  // namespace sv::core::sync
