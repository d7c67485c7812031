#pragma once

// The backup file's container. A backup without a password is a bare ZIP
// archive. A backup with a password is:
//
//   offset 0    12 bytes  magic "SKELVORANBAK" (Quorvane's archives: "QUORVANEBAK1")
//   offset 12   4 bytes   header length N, unsigned little-endian, 1 to 65,536
//   offset 16   N bytes   ContainerHeader as compact UTF-8 JSON
//   16 + N      rest      XChaCha20-Poly1305 ciphertext of the payload + 16-byte tag
//
// The key is Argon2id (version 0x13) of the password's bytes as typed, with
// the header's salt and costs, 32 bytes long; no associated data, so the
// header is not bound to the ciphertext (a changed salt or nonce still fails,
// because the key or the nonce no longer fit). Keys and password copies are
// wiped after use.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/error.h"
#include "core/json/record.h"

namespace sv::core::backup {

inline constexpr std::string_view kBackupMagic = "SKELVORANBAK";
inline constexpr std::string_view kQuorvaneMagic = "QUORVANEBAK1";
inline constexpr std::size_t kMagicSize = 12;
inline constexpr std::uint32_t kMaxHeaderLength = 65536;
// What identification reads at most: magic, length and the largest header.
inline constexpr std::size_t kMaxContainerHead = kMagicSize + 4 + kMaxHeaderLength;

enum class BackupMode : std::uint8_t { Encrypted, Plain };

struct KdfHeader {
  std::string algorithm;
  std::uint32_t memory_kib = 0;
  std::uint32_t time_cost = 0;
  std::uint32_t parallelism = 0;
  std::vector<std::uint8_t> salt;
  friend bool operator==(const KdfHeader&, const KdfHeader&) = default;
};

struct CipherHeader {
  std::string algorithm;
  std::vector<std::uint8_t> nonce;
  friend bool operator==(const CipherHeader&, const CipherHeader&) = default;
};

struct ContainerHeader {
  std::uint16_t format_version = 0;
  BackupMode mode = BackupMode::Encrypted;
  std::optional<KdfHeader> kdf;
  std::optional<CipherHeader> cipher;
  friend bool operator==(const ContainerHeader&, const ContainerHeader&) = default;
};

// The user-facing texts of the container.
inline constexpr std::string_view kNotABackup = "不是有效的 Skelvoran 备份文件";
inline constexpr std::string_view kInvalidHeader = "备份文件头无效";
inline constexpr std::string_view kUnsupportedVersion = "暂不支持该备份格式版本";
inline constexpr std::string_view kInvalidEncryptedHeader = "加密备份文件头无效";
inline constexpr std::string_view kPasswordRequired = "请输入备份密码";
inline constexpr std::string_view kUnsupportedEncryption = "暂不支持该备份加密格式";
inline constexpr std::string_view kWrongPasswordOrDamaged = "备份密码不正确或文件已损坏";

// What the start of a file says it is.
struct Identified {
  BackupMode mode = BackupMode::Plain;
  // The container's header and where the sealed payload starts; none for a
  // bare archive.
  std::optional<ContainerHeader> header;
  std::size_t payload_offset = 0;
};

// Identifies the bytes at the start of a file (at least kMaxContainerHead of
// them when the file is that long): a bare ZIP ("PK") or gzip (1F 8B) is
// plain; a known magic is followed by a valid header whose mode is
// answered. Errors as read_backup_container.
[[nodiscard]] Result<Identified> identify_backup(std::string_view head);

// Identifies a file from at most kMaxContainerHead bytes of its start,
// without reading the payload: "failed to open backup {path}", "failed to
// read backup magic", or the texts of identify_backup.
[[nodiscard]] Result<BackupMode> read_backup_container(const std::filesystem::path& path);

// Seals a payload in place: new salt and nonce, the key from the password
// with the fixed costs (64 MiB, 3 passes, 1 lane); `payload` becomes the
// ciphertext with its tag, and the answer is what precedes it in the file
// (magic, header length, header).
[[nodiscard]] Result<std::string> seal_backup_payload(std::string& payload,
                                                      std::string_view password);

// Opens the sealed payload of an identified container with the password:
// the header checks, the key derivation and the tag check, in that order.
[[nodiscard]] Result<std::string> open_sealed_payload(std::string_view file,
                                                      const Identified& identified,
                                                      std::optional<std::string_view> password);

}  // namespace sv::core::backup

namespace sv::core::json {

template <>
struct EnumNames<backup::BackupMode> {
  static constexpr std::array<std::string_view, 2> json{"encrypted", "plain"};
  static constexpr std::array<std::string_view, 2> rendered{"Encrypted", "Plain"};
};

template <>
struct Record<backup::KdfHeader> {
  using R = backup::KdfHeader;
  static constexpr std::string_view name = "KdfHeader";
  static constexpr auto fields = std::tuple{
      field("algorithm", "algorithm", &R::algorithm, kRequired),
      field("memoryKib", "memory_kib", &R::memory_kib, kRequired),
      field("timeCost", "time_cost", &R::time_cost, kRequired),
      field("parallelism", "parallelism", &R::parallelism, kRequired),
      field("salt", "salt", &R::salt, kRequired),
  };
};

template <>
struct Record<backup::CipherHeader> {
  using R = backup::CipherHeader;
  static constexpr std::string_view name = "CipherHeader";
  static constexpr auto fields = std::tuple{
      field("algorithm", "algorithm", &R::algorithm, kRequired),
      field("nonce", "nonce", &R::nonce, kRequired),
  };
};

template <>
struct Record<backup::ContainerHeader> {
  using R = backup::ContainerHeader;
  static constexpr std::string_view name = "ContainerHeader";
  static constexpr auto fields = std::tuple{
      field("formatVersion", "format_version", &R::format_version, kRequired),
      field("mode", "mode", &R::mode, kRequired),
      field("kdf", "kdf", &R::kdf),
      field("cipher", "cipher", &R::cipher),
  };
};

}  // namespace sv::core::json
