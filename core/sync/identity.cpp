/*
 * Loads this installation's key pair from its file, or makes and stores a new one. The load
 * computes the machine tag, reads the file, has read_identity_file check the keys, and then
 * compares the tags. A file that cannot be read ends the load with an error, while one that reads
 * but cannot be used leads to a new identity. Guards overwrite the file's text and the private
 * key's hex when their scope ends, on early returns too.
 */
#include "core/sync/identity.h"

#include <blake3.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

#include "core/fs/atomic_file.h"
#include "core/fs/guarded_read.h"
#include "core/fs/path_text.h"
#include "core/json/record.h"
#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/sync/hex.h"
#include "core/sync/labels.h"
#include "core/sync/state_file.h"
#include "core/text/utf8.h"

namespace sv::core::json {

template <>
struct Record<sync::IdentityFile> {
  using R = sync::IdentityFile;
  static constexpr std::string_view name = "IdentityFile";
  // Only "machine" may be absent, which reads as no tag. The keys are written in the order given
  // here.
  static constexpr auto fields =
      std::tuple{field("version", "version", &R::version, kRequired),
                 field("publicKey", "public_key", &R::public_key, kRequired),
                 field("privateKey", "private_key", &R::private_key, kRequired),
                 field("machine", "machine", &R::machine),
                 field("createdAt", "created_at", &R::created_at, kRequired)};
};

}  // namespace sv::core::json

namespace sv::core::sync {
namespace {

constexpr std::string_view kIdentityFileName = "identity.json";

// Overwrites a text or a byte buffer that held key material.
template <class Buffer>
void wipe(Buffer& buffer) {
  // A plain memset on a buffer about to be destroyed may be optimised away; OPENSSL_cleanse is
  // not.
  if (!buffer.empty()) OPENSSL_cleanse(buffer.data(), buffer.size());
}

// Wipes a text that held a private key when it goes.
struct Wiped {
  // Declare the guard after the text it points to: locals are destroyed in reverse order, so the
  // text is still alive when it is wiped.
  std::string* text = nullptr;
  ~Wiped() {
    if (text != nullptr) wipe(*text);
  }
};

// Goes through decode_hex, so an odd length fails there as "invalid hex string", while 66 digits
// decode to 33 bytes and fail here on length. The error names the key by `which` and never quotes
// its digits.
Result<std::array<std::uint8_t, noise::kKeyLen>> decode_key(std::string_view hex,
                                                            std::string_view which) {
  SV_TRY(auto bytes, decode_hex(hex));
  if (bytes.size() != noise::kKeyLen) {
    wipe(bytes);
    return fail(std::string(which) + " key has wrong length");
  }
  std::array<std::uint8_t, noise::kKeyLen> key{};
  std::copy(bytes.begin(), bytes.end(), key.begin());
  wipe(bytes);
  return key;
}

// Having no tag is no failure of the load. A reader that fails is logged; a blank text gives no
// tag silently.
std::optional<std::string> this_machine_tag(const MachineGuidReader& read_machine_guid) {
  auto guid = read_machine_guid();
  if (!guid) {
    log::warn(log::target::kSyncIdentity, "read MachineGuid failed: {}", guid.error().full());
    return std::nullopt;
  }
  return derive_machine_tag(*guid);
}

Result<SyncIdentity> generate_identity() {
  auto private_key = noise::generate_private_key();
  if (!private_key) {
    return fail(std::move(private_key).error().context("failed to generate sync keypair"));
  }
  auto public_key = noise::public_key_of(*private_key);
  if (!public_key) {
    return fail(std::move(public_key).error().context("failed to generate sync keypair"));
  }
  return SyncIdentity{derive_device_id(*public_key), *public_key, std::move(*private_key)};
}

}  // namespace

Result<StoredIdentity> read_identity_file(std::string_view text) {
  // The version has to fit 16 bits but is not compared with anything, so a file with version 7 is
  // read like one with version 1.
  SV_TRY(auto file, json::read_text<IdentityFile>(text));
  Wiped wipe_private{&file.private_key};
  SV_TRY(const auto public_key, decode_key(file.public_key, "public"));
  SV_TRY(auto private_bytes, decode_key(file.private_key, "private"));
  const noise::SecretKey private_key(private_bytes);
  // The SecretKey has been built by now, so this plain copy is no longer needed.
  wipe(private_bytes);
  // A pair that does not belong together would fail every handshake with
  // every peer; it is as useless as a missing key.
  SV_TRY(const auto derived, noise::public_key_of(private_key));
  if (derived != public_key) return fail("public key does not belong to the private key");
  return StoredIdentity{{derive_device_id(public_key), public_key, private_key},
                        std::move(file.machine)};
}

Result<std::string> read_machine_id_file(const std::filesystem::path& path) {
  // The text is returned untrimmed, with its closing line break; derive_machine_tag takes that
  // off.
  auto text = fs::read_guarded_file(path, kMaxIdentityFileBytes);
  if (!text) return fail(std::move(text).error().context("failed to read " + fs::path_utf8(path)));
  return std::move(*text);
}

std::optional<std::string> derive_machine_tag(std::string_view guid) {
  // Trimming keeps a line break at the end of the identifier from changing the tag. A change to
  // the trimming or to the context text would give this machine another tag, and files that carry
  // the old one would be replaced.
  const std::string_view trimmed = text::trim_unicode_whitespace(guid);
  if (trimmed.empty()) return std::nullopt;
  // The hasher takes a C string, and the copy guarantees the terminating zero.
  const std::string context(kMachineTagContext);
  blake3_hasher hasher;
  blake3_hasher_init_derive_key(&hasher, context.c_str());
  blake3_hasher_update(&hasher, trimmed.data(), trimmed.size());
  std::array<std::uint8_t, BLAKE3_OUT_LEN> derived{};
  blake3_hasher_finalize(&hasher, derived.data(), derived.size());
  return to_hex(std::span(derived).first(16));
}

std::string derive_device_id(const noise::PublicKey& public_key) {
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  blake3_hasher_update(&hasher, public_key.data(), public_key.size());
  std::array<std::uint8_t, BLAKE3_OUT_LEN> digest{};
  blake3_hasher_finalize(&hasher, digest.data(), digest.size());
  // Ten bytes give 20 digits. The id is not stored but derived at each load, so another length or
  // hash would rename existing devices.
  return to_hex(std::span(digest).first(10));
}

Result<LoadedIdentity> load_or_create_sync_identity(const std::filesystem::path& sync_dir,
                                                    const MachineGuidReader& read_machine_guid) {
  std::error_code error;
  std::filesystem::create_directories(sync_dir, error);
  if (error) {
    return fail(
        Error(error.message()).context("failed to create sync dir at " + fs::path_utf8(sync_dir)));
  }
  const auto path = sync_dir / kIdentityFileName;
  // Needed both for the comparison with the file's tag and for a new file.
  const auto machine = this_machine_tag(read_machine_guid);

  bool replaced = false;
  auto read = fs::read_guarded_file_if_present(path, kMaxIdentityFileBytes);
  // A missing file is not an error here: the result then holds an empty optional, and the code
  // goes on to make a new identity.
  if (!read) return fail(std::move(read).error().context("failed to read " + fs::path_utf8(path)));
  // The tags are compared only when both the file and this machine have one; if either is missing,
  // a file with a good key pair is accepted.
  if (std::optional<std::string>& text = *read) {
    Wiped wipe_text{&*text};
    auto parsed = read_identity_file(*text);
    if (!parsed) {
      log::warn(log::target::kSyncIdentity, "sync identity unreadable, generating a new one: {}",
                parsed.error().full());
      replaced = true;
    } else if (parsed->machine && machine && *parsed->machine != *machine) {
      log::warn(log::target::kSyncIdentity,
                "sync identity belongs to another machine, generating a new one");
      replaced = true;
    } else {
      // Used as it stands; the file is not rewritten, not even to add a tag
      // that was missing when it was made.
      return LoadedIdentity{std::move(parsed->identity), false};
    }
  }

  SV_TRY(auto identity, generate_identity());
  IdentityFile file{
      .version = 1,
      .public_key = to_hex(identity.public_key),
      .private_key = to_hex(identity.private_key.bytes()),
      .machine = machine,
      .created_at = time::now_utc(),
  };
  // The private key now exists as hex in the record and again in the JSON text, so each has its
  // own guard. Both are set before the write, which may return early.
  Wiped wipe_private{&file.private_key};
  std::string bytes = json::write_text(file);
  Wiped wipe_bytes{&bytes};
  // The identity is logged and returned only once it is stored; otherwise the next start would
  // make a different one.
  SV_TRY(write_sync_file(path, bytes, fs::FileAccess::OwnerOnly));
  log::info(log::target::kSyncIdentity, "sync identity ready: {}", identity.device_id);
  return LoadedIdentity{std::move(identity), replaced};
}

}  // namespace sv::core::sync
