// Backup import: any file is identified or refused; whatever an archive
// holds is extracted into the staging folder and nowhere else; and what the
// import then reads of the staged folder is read as it reads it: the
// manifest, the settings (a whole record for a restore, a patch for a
// merge) and the resource files, copied into a live folder and staged for a
// restore. Nothing is written outside the sandbox's folders, and nothing
// there is a link.
//
// The first byte says how the file is made (the rest of the input follows
// it):
//   bits 0-1  0 a bare archive; 1 a container that declares itself plain;
//             2 a sealed container; 3 the rest is the file as it stands
//   bit 2     the archive is a gzip-compressed tar instead of a ZIP
//   bit 3     a container's magic is that of Quorvane's archives
//   bits 4-5  the entry limit: 256, 4, 2 or 1
//   bits 6-7  the size limit: 4 MiB, 4 KiB, 256 or 16 bytes
// A sealed container's next bytes: the password's length and bytes, a byte
// for the key's costs and the password the import is given (bits 0-1: the
// same, another, none; bit 2: memory 16 KiB instead of 8; bit 3: two passes;
// bits 4-7 name a fault: none, another key derivation, another cipher, a
// short salt, a short nonce, no key derivation, no cipher, too many passes,
// none, too little memory, too much, no lanes, another format version, the
// mode "plain", a payload shorter than the tag).
// The archive's entries follow as fuzz/archive_writer.h reads them; the
// harness writes the archive, so the checksums are right.
//
// A file as it stands that is a sealed container is opened with the
// password "fuzz" when its key derivation is cheap (as in the seed);
// dearer ones are tried without a password.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <argon2.h>
#include <sodium.h>

#include "core/backup/container.h"
#include "core/backup/extract.h"
#include "core/backup/resources.h"
#include "core/backup/restore.h"
#include "core/backup/writer.h"
#include "core/fs/guarded_read.h"
#include "core/json/record.h"
#include "core/log/log.h"
#include "core/settings/settings.h"
#include "core/settings/store.h"
#include "core/settings/validate.h"
#include "fuzz/archive_writer.h"
#include "fuzz/scratch.h"

namespace backup = sv::core::backup;
namespace settings = sv::core::settings;
namespace fs = std::filesystem;

namespace {

fs::path sandbox;

// The folders the import may write to.
const std::array<std::string_view, 3> kWritable = {"staging", "live", "resource-staging"};

void expect_confined() {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(sandbox, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::path& path = it->path();
    const auto relative = path.lexically_relative(sandbox);
    bool allowed = false;
    for (const std::string_view folder : kWritable) allowed |= *relative.begin() == folder;
    if (!allowed) {
      std::fprintf(stderr, "written outside the import's folders: %s\n", path.c_str());
      std::abort();
    }
    if (it->is_symlink()) {
      std::fprintf(stderr, "a link: %s\n", path.c_str());
      std::abort();
    }
  }
}

bool cheap_key(const backup::Identified& identified) {
  if (!identified.header || !identified.header->kdf) return false;
  const auto& kdf = *identified.header->kdf;
  return kdf.memory_kib <= 64 && kdf.time_cost <= 2 && kdf.parallelism <= 1;
}

// A restore reads the settings as the product does: tolerantly, value by
// value, then validated. What it gives writes back to a record that reads
// strictly as the same settings.
void restored_settings(const fs::path& file) {
  const auto loaded = backup::read_backup_settings(file);
  if (!loaded) return;
  if (loaded->all_defaults || !settings::settings_validate(loaded->settings)) std::abort();
  const auto again = settings::settings_from_text(settings::settings_to_text(loaded->settings));
  if (!again || !(*again == loaded->settings)) std::abort();
}

// A merge applies them as a patch to the live settings: what it stores
// validates, and reads back from the file as itself.
void merged_settings(const fs::path& file) {
  auto patch = backup::read_json_file(file);
  if (!patch || (patch->is_object() && patch->empty())) return;
  const fs::path config = sandbox / "live" / "config";
  std::error_code ignored;
  fs::remove_all(config, ignored);
  auto store = settings::settings_store_open_at(config, "en-US");
  if (!store) std::abort();
  const auto updated = settings::settings_apply_patch(**store, *patch);
  if (!updated) return;
  if (!settings::settings_validate(*updated)) std::abort();
  const auto text = sv::core::fs::read_guarded_file(config / settings::kSettingsFileName,
                                                    sv::core::fs::kMaxStateFileBytes);
  if (!text) std::abort();
  const auto again = settings::settings_from_text(*text);
  if (!again || !(*again == *updated)) std::abort();
}

void read_staged(const fs::path& staged) {
  // The manifest decides whether a restore is allowed: a partial backup
  // names a scope.
  if (const auto manifest = backup::read_json_file(staged / "manifest.json")) {
    (void)(manifest->is_object() && manifest->contains("scope") && !(*manifest)["scope"].is_null());
  }
  restored_settings(staged / "config" / "settings.json");
  merged_settings(staged / "config" / "settings.json");
  (void)backup::copy_missing_resources(staged / "resources", sandbox / "live" / "resources");
  if (auto staging =
          backup::stage_backup_resources(sandbox / "resource-staging", staged / "resources")) {
    expect_confined();
  }
}

struct BackupFile {
  std::string bytes;
  std::optional<std::string> password;  // what the import is given
  backup::ExtractLimits limits;
  bool as_it_stands = false;  // the input's own bytes
};

// The next byte of the input, 0 after its end.
std::uint8_t take_byte(std::string_view& input) {
  if (input.empty()) return 0;
  const auto byte = static_cast<std::uint8_t>(input.front());
  input.remove_prefix(1);
  return byte;
}

std::string container_prefix(bool quorvane, const backup::ContainerHeader& header) {
  const std::string text = sv::core::json::write_document(header).dump();
  std::string prefix(quorvane ? backup::kQuorvaneMagic : backup::kBackupMagic);
  for (int i = 0; i < 4; ++i) prefix += static_cast<char>((text.size() >> (8 * i)) & 0xff);
  return prefix + text;
}

// How a sealed container is made: its password, costs and header fault.
struct Seal {
  std::string password;
  std::uint8_t choice = 0;
};

Seal take_seal(std::string_view& input) {
  Seal seal;
  const std::size_t length = std::min<std::size_t>(take_byte(input), input.size());
  seal.password = std::string(input.substr(0, length));
  input.remove_prefix(length);
  seal.choice = take_byte(input);
  return seal;
}

// Seals `payload` as the program does, with the input's password and cheap
// costs, and with the header fault the input names.
std::string sealed_container(bool quorvane, const Seal& seal, std::string_view payload) {
  backup::KdfHeader kdf{"argon2id", (seal.choice & 4) != 0 ? 16u : 8u,
                        (seal.choice & 8) != 0 ? 2u : 1u, 1, std::vector<std::uint8_t>(16, 0x5a)};
  backup::CipherHeader cipher{
      "xchacha20poly1305",
      std::vector<std::uint8_t>(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES, 0xa5)};
  std::array<unsigned char, crypto_aead_xchacha20poly1305_ietf_KEYBYTES> key{};
  if (argon2id_hash_raw(kdf.time_cost, kdf.memory_kib, kdf.parallelism, seal.password.data(),
                        seal.password.size(), kdf.salt.data(), kdf.salt.size(), key.data(),
                        key.size()) != ARGON2_OK) {
    std::abort();
  }
  std::string sealed(payload.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES, '\0');
  unsigned long long sealed_size = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(
      reinterpret_cast<unsigned char*>(sealed.data()), &sealed_size,
      reinterpret_cast<const unsigned char*>(payload.data()), payload.size(), nullptr, 0, nullptr,
      cipher.nonce.data(), key.data());
  backup::ContainerHeader header{1, backup::BackupMode::Encrypted, kdf, cipher};
  switch (seal.choice >> 4) {
    case 1:
      header.kdf->algorithm = "argon2i";
      break;
    case 2:
      header.cipher->algorithm = "aes256gcm";
      break;
    case 3:
      header.kdf->salt.pop_back();
      break;
    case 4:
      header.cipher->nonce.pop_back();
      break;
    case 5:
      header.kdf.reset();
      break;
    case 6:
      header.cipher.reset();
      break;
    case 7:
      header.kdf->time_cost = 17;
      break;
    case 8:
      header.kdf->time_cost = 0;
      break;
    case 9:
      header.kdf->memory_kib = 7;
      break;
    case 10:
      header.kdf->memory_kib = 524289;
      break;
    case 11:
      header.kdf->parallelism = 0;
      break;
    case 12:
      header.format_version = 2;
      break;
    case 13:
      header.mode = backup::BackupMode::Plain;
      break;
    case 14:
      sealed.resize(std::min<std::size_t>(sealed.size(), 15));
      break;
    default:
      break;
  }
  return container_prefix(quorvane, header) + sealed;
}

BackupFile backup_file(std::string_view input) {
  constexpr std::array<std::uint64_t, 4> kEntryLimits = {256, 4, 2, 1};
  constexpr std::array<std::uint64_t, 4> kSizeLimits = {4u << 20, 4096, 256, 16};
  const std::uint8_t how = take_byte(input);
  BackupFile file;
  file.limits = {.max_total_bytes = kSizeLimits[(how >> 6) & 3],
                 .max_entries = kEntryLimits[(how >> 4) & 3]};
  enum Form { kBare, kPlainContainer, kSealedContainer, kAsItStands };
  const int form = how & 3;
  if (form == kAsItStands) {
    file.bytes = std::string(input);
    file.as_it_stands = true;
    return file;
  }
  const Seal seal = form == kSealedContainer ? take_seal(input) : Seal{};
  const auto entries = sv::fuzz::read_archive_entries(input);
  const std::string payload =
      (how & 4) != 0 ? sv::fuzz::write_tar_gz(entries) : sv::fuzz::write_zip(entries);
  const bool quorvane = (how & 8) != 0;
  if (form == kBare) {
    file.bytes = payload;
  } else if (form == kPlainContainer) {
    file.bytes = container_prefix(quorvane, {1, backup::BackupMode::Plain, {}, {}}) + payload;
  } else {
    file.bytes = sealed_container(quorvane, seal, payload);
    if ((seal.choice & 3) == 0) file.password = seal.password;
    if ((seal.choice & 3) == 1) file.password = seal.password + "x";
  }
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sv::core::log::set_max_level(sv::core::log::Level::Error);
  if (sodium_init() < 0) std::abort();
  sandbox = sv::fuzz::scratch_folder("backup");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (const std::string_view folder : kWritable) fs::create_directories(sandbox / folder);
  const fs::path staging_parent = sandbox / "staging";

  BackupFile made = backup_file(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string_view file = made.bytes;
  const auto identified = backup::identify_backup(file);
  if (!identified) return 0;
  if (made.as_it_stands && cheap_key(*identified)) made.password = "fuzz";
  {
    const auto staged =
        backup::extract_backup(file, *identified, made.password, staging_parent, made.limits);
    expect_confined();
    if (staged && staged->origin == backup::ImportOrigin::Own) read_staged(staged->dir.path());
    expect_confined();
  }
  // The staged folder goes with its handle; a failed extraction leaves none.
  std::error_code ec;
  if (!fs::is_empty(staging_parent, ec)) {
    std::fprintf(stderr, "the staging folder was not removed\n");
    std::abort();
  }
  fs::remove_all(sandbox / "live", ec);
  fs::remove_all(sandbox / "resource-staging", ec);
  return 0;
}
