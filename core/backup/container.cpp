/*
 * Recognises a backup from its first bytes, and seals or opens the password-protected payload
 * behind its header. identify_backup parses the head and answers the mode, the header and where
 * the payload starts; open_sealed_payload needs that answer for the same file. Sealing overwrites
 * the payload in place and returns the prefix that must be written before it. Both directions get
 * their key from derive_key: sealing with the fixed write costs, opening with the header's own
 * costs once they are within the caps.
 */
#include "core/backup/container.h"

#include <argon2.h>
#include <sodium.h>

#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "core/fs/fd.h"
#include "core/fs/guarded_read.h"
#include "core/fs/path_text.h"

namespace sv::core::backup {

namespace {

// Compared byte for byte when a header is read, so "Argon2id" counts as an unsupported algorithm.
constexpr std::string_view kKdfAlgorithm = "argon2id";
constexpr std::string_view kCipherAlgorithm = "xchacha20poly1305";
constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kNonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr std::size_t kKeySize = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
// The costs of every backup this program writes.
constexpr std::uint32_t kWriteMemoryKib = 65536;
constexpr std::uint32_t kWriteTimeCost = 3;
constexpr std::uint32_t kWriteParallelism = 1;
// The highest costs a header may ask of the reader.
constexpr std::uint32_t kMaxMemoryKib = 524288;
constexpr std::uint32_t kMaxTimeCost = 16;
constexpr std::uint32_t kMaxParallelism = 16;
// The cipher's message limit (2^38 - 64 bytes).
constexpr std::uint64_t kMaxSealedPayload = (std::uint64_t{1} << 38) - 64;

constexpr std::string_view kEndOfFile = "unexpected end of file";

// A derived key that wipes itself.
struct Key {
  std::array<unsigned char, kKeySize> bytes{};
  Key() = default;
  // Copies are forbidden so that the destructor wipes the one place the key is held. This is why
  // derive_key fills a caller's Key instead of returning one.
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() { sodium_memzero(bytes.data(), bytes.size()); }
};

Result<void> derive_key(Key& key, std::string_view password, const std::vector<std::uint8_t>& salt,
                        std::uint32_t memory_kib, std::uint32_t time_cost,
                        std::uint32_t parallelism) {
  // The parameter limits of Argon2 itself, reported before any work.
  int refused = ARGON2_OK;
  // Lower bounds only; the callers keep the costs under the upper caps, which also stops 8 *
  // parallelism from overflowing. With 8 KiB and 2 lanes, 8 < 16 gives the too-little-memory
  // error.
  if (time_cost < ARGON2_MIN_TIME)
    refused = ARGON2_TIME_TOO_SMALL;
  else if (parallelism < ARGON2_MIN_LANES)
    refused = ARGON2_LANES_TOO_FEW;
  else if (memory_kib < ARGON2_MIN_MEMORY || memory_kib < 8 * parallelism)
    refused = ARGON2_MEMORY_TOO_LITTLE;
  if (refused != ARGON2_OK) {
    return fail(Error(argon2_error_message(refused)).context("failed to build argon2 params"));
  }
  const int derived =
      argon2id_hash_raw(time_cost, memory_kib, parallelism, password.data(), password.size(),
                        salt.data(), salt.size(), key.bytes.data(), key.bytes.size());
  if (derived != ARGON2_OK) {
    return fail(Error(argon2_error_message(derived)).context("failed to derive backup key"));
  }
  return {};
}

std::uint32_t read_le32(std::string_view bytes) {
  std::uint32_t value = 0;
  // Needs at least 4 bytes. The last byte goes in first: 22 00 00 00 gives 0x22, or 34. Without
  // the unsigned cast a byte from 0x80 up could sign-extend and overwrite the higher bits.
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  return value;
}

void append_le32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

bool starts_with_bare_archive(std::string_view head) {
  return head.size() >= 2 &&
         ((head[0] == 'P' && head[1] == 'K') || (static_cast<unsigned char>(head[0]) == 0x1f &&
                                                 static_cast<unsigned char>(head[1]) == 0x8b));
}

}  // namespace

Result<Identified> identify_backup(std::string_view head) {
  const bool container =
      head.size() >= kMagicSize &&
      (head.substr(0, kMagicSize) == kBackupMagic || head.substr(0, kMagicSize) == kQuorvaneMagic);
  if (!container) {
    if (starts_with_bare_archive(head)) return Identified{BackupMode::Plain, std::nullopt, 0};
    return fail(std::string(kNotABackup));
  }
  if (head.size() < kMagicSize + 4) {
    return fail(Error(std::string(kEndOfFile)).context("failed to read backup header length"));
  }
  const std::uint32_t length = read_le32(head.substr(kMagicSize, 4));
  // Bounded before it is used: the sum below is then at most 16 + 65,536 and cannot wrap.
  if (length == 0 || length > kMaxHeaderLength) return fail(std::string(kInvalidHeader));
  const std::size_t header_start = kMagicSize + 4;
  if (head.size() < header_start + length) {
    return fail(Error(std::string(kEndOfFile)).context("failed to read backup header"));
  }
  auto header = json::read_text<ContainerHeader>(head.substr(header_start, length));
  if (!header) return fail(std::move(header.error()).context("failed to parse backup header"));
  // Checked after parsing, so version 2 gets its own message, while 70000 does not fit the 16-bit
  // field and is a parse failure.
  if (header->format_version != 1) return fail(std::string(kUnsupportedVersion));
  const BackupMode mode = header->mode;
  // A 34-byte header puts the payload at 12 + 4 + 34 = 50.
  return Identified{mode, std::move(*header), header_start + length};
}

Result<BackupMode> read_backup_container(const std::filesystem::path& path) {
  // Opened guarded: a FIFO or a device picked as the backup is refused.
  auto file = core::fs::open_guarded_file(path);
  if (!file) {
    return fail(std::move(file).error().context(
        fmt::format("failed to open backup {}", core::fs::path_utf8(path))));
  }
  std::string head(kMaxContainerHead, '\0');
  std::size_t filled = 0;
  // A read may return fewer bytes than asked, so it repeats until the buffer is full or the file
  // ends.
  while (filled < head.size()) {
    const ssize_t n = ::read(file->get(), head.data() + filled, head.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(Error(core::fs::errno_text()).context("failed to read backup magic"));
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  // Cut to what was read; otherwise the zero filling would pass for file bytes in the length
  // checks of identify_backup.
  head.resize(filled);
  SV_TRY(auto identified, identify_backup(head));
  return identified.mode;
}

Result<std::string> seal_backup_payload(std::string& payload, std::string_view password) {
  // A repeated call answers 1, which is not a failure.
  if (sodium_init() < 0) return fail("failed to initialise the random source");
  ContainerHeader header{
      1, BackupMode::Encrypted,
      KdfHeader{std::string(kKdfAlgorithm), kWriteMemoryKib, kWriteTimeCost, kWriteParallelism,
                std::vector<std::uint8_t>(kSaltSize)},
      CipherHeader{std::string(kCipherAlgorithm), std::vector<std::uint8_t>(kNonceSize)}};
  randombytes_buf(header.kdf->salt.data(), header.kdf->salt.size());
  randombytes_buf(header.cipher->nonce.data(), header.cipher->nonce.size());

  Key key;
  SV_TRY(derive_key(key, password, header.kdf->salt, kWriteMemoryKib, kWriteTimeCost,
                    kWriteParallelism));

  if (payload.size() >= kMaxSealedPayload) {
    return fail(Error("payload too large").context("failed to encrypt backup payload"));
  }
  const std::size_t plain_size = payload.size();
  // Growing the string may move it, so the pointer is taken afterwards. The size check comes
  // first, so a payload that is too large is left as it was.
  payload.resize(plain_size + kTagSize);
  auto* bytes = reinterpret_cast<unsigned char*>(payload.data());
  unsigned long long tag_size = 0;
  if (crypto_aead_xchacha20poly1305_ietf_encrypt_detached(
          bytes, bytes + plain_size, &tag_size, bytes, plain_size, nullptr, 0, nullptr,
          header.cipher->nonce.data(), key.bytes.data()) != 0) {
    return fail(Error("cipher error").context("failed to encrypt backup payload"));
  }

  const std::string header_text = json::write_document(header).dump();
  if (header_text.size() > 0xffffffffu) return fail("backup header is too large");
  std::string prefix(kBackupMagic);
  append_le32(prefix, static_cast<std::uint32_t>(header_text.size()));
  prefix += header_text;
  return prefix;
}

Result<std::string> open_sealed_payload(std::string_view file, const Identified& identified,
                                        std::optional<std::string_view> password) {
  // Requires a container: a bare archive has no header to dereference.
  const ContainerHeader& header = *identified.header;
  if (!header.kdf || !header.cipher) return fail(std::string(kInvalidEncryptedHeader));
  if (!password || password->empty()) return fail(std::string(kPasswordRequired));
  const KdfHeader& kdf = *header.kdf;
  const CipherHeader& cipher = *header.cipher;
  if (kdf.algorithm != kKdfAlgorithm || cipher.algorithm != kCipherAlgorithm) {
    return fail(std::string(kUnsupportedEncryption));
  }
  // The costs come from the file and are capped before Argon2 allocates anything: 524,288 KiB is
  // 512 MiB. Costs that are too low are left to derive_key.
  if (kdf.salt.size() != kSaltSize || cipher.nonce.size() != kNonceSize ||
      kdf.memory_kib > kMaxMemoryKib || kdf.time_cost > kMaxTimeCost ||
      kdf.parallelism > kMaxParallelism) {
    return fail(std::string(kInvalidEncryptedHeader));
  }
  Key key;
  SV_TRY(derive_key(key, *password, kdf.salt, kdf.memory_kib, kdf.time_cost, kdf.parallelism));

  // Clamped because substr throws when the offset lies past the end; the empty rest then fails the
  // tag-size check.
  std::string_view sealed = file.substr(std::min(identified.payload_offset, file.size()));
  if (sealed.size() < kTagSize) return fail(std::string(kWrongPasswordOrDamaged));
  const std::size_t plain_size = sealed.size() - kTagSize;
  std::string payload(sealed.substr(0, plain_size));
  auto* bytes = reinterpret_cast<unsigned char*>(payload.data());
  const auto* tag = reinterpret_cast<const unsigned char*>(sealed.data() + plain_size);
  // A failed tag cannot tell a wrong password from changed bytes, so both get the same message.
  if (crypto_aead_xchacha20poly1305_ietf_decrypt_detached(bytes, nullptr, bytes, plain_size, tag,
                                                          nullptr, 0, cipher.nonce.data(),
                                                          key.bytes.data()) != 0) {
    sodium_memzero(payload.data(), payload.size());
    return fail(std::string(kWrongPasswordOrDamaged));
  }
  return payload;
}

}  // namespace sv::core::backup
