/*
 * Checks how backups are identified, sealed and opened, mostly through tables of small byte
 * strings. Identification is tried on heads at and beyond each length limit, then on real files,
 * FIFOs and devices. The sealing tests share one container made once per suite, and each damages
 * its own copy or swaps the header while keeping the sealed bytes. Expected errors follow the
 * order of the checks, so reordering those in the code under test can change which message a case
 * gets.
 */
#include "core/backup/container.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/backup/backup_test_support.h"
#include "core/backup/extract.h"
#include "core/fs/path_text.h"
#include "testing/hostile_files.h"
#include "testing/temp_dir.h"

namespace sv::core::backup {
namespace {

using test_support::container_bytes;

// 34 bytes long, so a container built with it has its payload at offset 50.
constexpr std::string_view kPlainHeader = R"({"formatVersion":1,"mode":"plain"})";

struct IdentifyCase {
  std::string name;
  std::string bytes;
  // Matched as a prefix of the full error text, because a parse failure goes on with details that
  // the table does not fix.
  std::string error;  // empty: accepted
  BackupMode mode = BackupMode::Plain;
};

TEST(IdentifyBackup, AcceptsBareArchivesAndValidHeadersOnly) {
  std::string padded = R"({"formatVersion":1,"mode":"encrypted"})";
  // Trailing spaces are legal JSON whitespace, so the header reaches exactly 65,536 bytes and
  // still parses. The "length too large" case is one byte longer.
  padded.resize(kMaxHeaderLength, ' ');
  // The cases run from shortest to most complete. "magic only" ends at byte 12, before the length;
  // the truncated header keeps 20 bytes, which is the 16 before the header and 4 of its 34.
  // "unknown start" differs from the magic in its last letter only.
  const std::vector<IdentifyCase> cases = {
      {"empty", "", std::string(kNotABackup)},
      {"one byte", "P", std::string(kNotABackup)},
      {"bare zip", "PK", "", BackupMode::Plain},
      {"bare gzip", "\x1f\x8b", "", BackupMode::Plain},
      {"zip start without magic", "PKxxxxxxxxxxxxxxxx", "", BackupMode::Plain},
      {"unknown start", "SKELVORANBAX0000", std::string(kNotABackup)},
      {"magic only", "SKELVORANBAK", "failed to read backup header length: unexpected end of file"},
      {"length zero", container_bytes(kBackupMagic, ""), std::string(kInvalidHeader)},
      {"length too large", container_bytes(kBackupMagic, std::string(kMaxHeaderLength + 1, ' ')),
       std::string(kInvalidHeader)},
      {"largest header", container_bytes(kBackupMagic, padded), "", BackupMode::Encrypted},
      {"truncated header", container_bytes(kBackupMagic, kPlainHeader).substr(0, 20),
       "failed to read backup header: unexpected end of file"},
      {"other version", container_bytes(kBackupMagic, R"({"formatVersion":2,"mode":"plain"})"),
       std::string(kUnsupportedVersion)},
      {"version beyond u16",
       container_bytes(kBackupMagic, R"({"formatVersion":70000,"mode":"plain"})"),
       "failed to parse backup header"},
      {"mode missing", container_bytes(kBackupMagic, R"({"formatVersion":1})"),
       "failed to parse backup header"},
      {"mode twice",
       container_bytes(kBackupMagic, R"({"formatVersion":1,"mode":"plain","mode":"plain"})"),
       "failed to parse backup header"},
      {"extra members",
       container_bytes(kQuorvaneMagic, R"({"formatVersion":1,"mode":"plain","x":[1]})"), "",
       BackupMode::Plain},
  };
  for (const IdentifyCase& c : cases) {
    auto identified = identify_backup(c.bytes);
    if (c.error.empty()) {
      ASSERT_TRUE(identified.has_value()) << c.name << ": " << identified.error().full();
      EXPECT_EQ(identified->mode, c.mode) << c.name;
    } else {
      ASSERT_FALSE(identified.has_value()) << c.name;
      EXPECT_TRUE(identified.error().full().starts_with(c.error))
          << c.name << ": " << identified.error().full();
    }
  }
}

TEST(ReadBackupContainer, ReadsOnlyTheHeadOfAFile) {
  sv::testing::TempDir dir;
  // A container whose sealed part is far beyond what identification reads.
  sv::testing::write_file(dir / "big.skelvoranbak",
                          container_bytes(kBackupMagic, kPlainHeader, std::string(1 << 20, 'x')));
  auto mode = read_backup_container(dir / "big.skelvoranbak");
  ASSERT_TRUE(mode.has_value()) << mode.error().full();
  // The head that is read also holds many of the "x" bytes after the header, so this shows that
  // they do not disturb identification.
  EXPECT_EQ(*mode, BackupMode::Plain);
  // message() is the outermost text alone; full() adds the causes behind it, such as "not a
  // regular file" in the next test.
  EXPECT_EQ(read_backup_container(dir / "missing").error().message(),
            "failed to open backup " + core::fs::path_utf8(dir / "missing"));
}

// A FIFO or a device picked as the backup is refused at once.
TEST(ReadBackupContainer, RefusesAFifoOrADeviceAtOnce) {
  SV_SKIP_WITHOUT_FIFOS();
  sv::testing::TempDir dir;
  for (const auto kind : {sv::testing::HostileFile::Fifo, sv::testing::HostileFile::DevZero}) {
    sv::testing::plant_hostile_file(dir / "planted", kind, 0);
    EXPECT_EQ(
        read_backup_container(dir / "planted").error().full(),
        "failed to open backup " + core::fs::path_utf8(dir / "planted") + ": not a regular file");
    // The full read of the file has to refuse the same things, under its own wording.
    EXPECT_EQ(
        read_backup_file(dir / "planted").error().full(),
        "failed to read backup " + core::fs::path_utf8(dir / "planted") + ": not a regular file");
  }
}

// One sealed container shared by the tests that damage it (key derivation
// takes a while).
class SealedContainer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    payload_ = new std::string("PK payload bytes that the container protects");
    // Sealing overwrites its argument, so it works on a copy and payload_ keeps the plain text to
    // compare with.
    std::string sealed = *payload_;
    auto prefix = seal_backup_payload(sealed, "correct horse");
    ASSERT_TRUE(prefix.has_value()) << prefix.error().full();
    file_ = new std::string(*prefix + sealed);
  }
  static void TearDownTestSuite() {
    delete payload_;
    delete file_;
  }
  static Result<std::string> open(const std::string& file,
                                  std::optional<std::string_view> password) {
    // Takes the same two steps as extract_backup does for a sealed container, without the
    // extraction.
    SV_TRY(auto identified, identify_backup(file));
    return open_sealed_payload(file, identified, password);
  }
  // The file with its header replaced.
  static std::string with_header(std::string_view header) {
    auto identified = identify_backup(*file_);
    // The sealed bytes stay as they were, and container_bytes writes a length that fits the new
    // header, so a failure comes from the header's content and not from its framing.
    return container_bytes(kBackupMagic, header,
                           std::string_view(*file_).substr(identified->payload_offset));
  }
  static std::string header_text() {
    auto identified = identify_backup(*file_);
    // Written by the same serialiser as the sealed file, which lets a test edit one value and
    // leave the rest alone.
    return json::write_document(*identified->header).dump();
  }
  // Static pointers, because the suite's setup fills them once for all its tests and its teardown
  // frees them.
  static inline std::string* payload_ = nullptr;
  static inline std::string* file_ = nullptr;
};

TEST_F(SealedContainer, OpensWithThePasswordAndIsNewEachTime) {
  auto opened = open(*file_, "correct horse");
  ASSERT_TRUE(opened.has_value()) << opened.error().full();
  EXPECT_EQ(*opened, *payload_);
  EXPECT_EQ(file_->substr(0, kMagicSize), kBackupMagic);
  EXPECT_EQ(identify_backup(*file_)->mode, BackupMode::Encrypted);
  // The ciphertext is as long as the payload, and the tag adds 16 bytes.
  EXPECT_EQ(file_->size(), identify_backup(*file_)->payload_offset + payload_->size() + 16);

  std::string again = *payload_;
  auto prefix = seal_backup_payload(again, "correct horse");
  ASSERT_TRUE(prefix.has_value());
  EXPECT_NE(*prefix + again, *file_);  // new salt and nonce
  // Position 0 means that the header starts with this text. It stops at the salt's bracket because
  // the bytes after it are random.
  EXPECT_EQ(
      header_text().find(
          R"({"formatVersion":1,"mode":"encrypted","kdf":{"algorithm":"argon2id","memoryKib":65536,"timeCost":3,"parallelism":1,"salt":[)"),
      0u);
}

TEST_F(SealedContainer, WrongPasswordAndEveryDamageGiveOneMessage) {
  EXPECT_EQ(open(*file_, "wrong horse").error().message(), kWrongPasswordOrDamaged);
  const std::size_t payload_start = identify_backup(*file_)->payload_offset;
  // The first and sixth ciphertext bytes, then the last byte of the tag.
  for (std::size_t at : {payload_start, payload_start + 5, file_->size() - 1}) {
    std::string damaged = *file_;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x01);
    EXPECT_EQ(open(damaged, "correct horse").error().message(), kWrongPasswordOrDamaged) << at;
  }
  std::string header = header_text();
  // The 8 skips the searched text itself, so `salt` is where the first number starts.
  const std::size_t salt = header.find("\"salt\":[") + 8;
  const std::size_t first_end = header.find(',', salt);
  const std::string first = header.substr(salt, first_end - salt);
  // Always a different value that still fits a byte. The salt keeps its 16 numbers and passes the
  // size check, so only the derived key changes and the tag fails.
  header.replace(salt, first_end - salt, first == "7" ? "8" : "7");
  EXPECT_EQ(open(with_header(header), "correct horse").error().message(), kWrongPasswordOrDamaged);
  // 15 sealed bytes are one too few to hold a tag.
  EXPECT_EQ(open(file_->substr(0, payload_start + 15), "correct horse").error().message(),
            kWrongPasswordOrDamaged);
}

TEST_F(SealedContainer, RefusesHeadersOutsideTheBoundsBeforeDeriving) {
  const std::string salt = "[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16]";
  auto header = [&](std::string kdf_algorithm, int memory, int time, int lanes,
                    std::string salt_text) {
    std::string nonce_text = "[";
    // 24 numbers, the nonce size that the reader demands, so that no case fails on the nonce by
    // accident.
    for (int i = 0; i < 24; ++i) nonce_text += (i ? ",1" : "1");
    nonce_text += "]";
    return fmt::format(
        R"({{"formatVersion":1,"mode":"encrypted","kdf":{{"algorithm":"{}","memoryKib":{},"timeCost":{},"parallelism":{},"salt":{}}},"cipher":{{"algorithm":"xchacha20poly1305","nonce":{}}}}})",
        kdf_algorithm, memory, time, lanes, salt_text, nonce_text);
  };
  struct Case {
    std::string header;
    std::optional<std::string_view> password;
    std::string message;
  };
  // Each case breaks one rule. The first two "Argon2id" rows show that a missing password is
  // reported before an unknown algorithm. 524289 and 17 lie one above their caps. The last two
  // pass the caps and are refused by the lower bounds in derive_key: no passes at all, and 8 KiB
  // for 2 lanes, which need 16.
  const std::vector<Case> cases = {
      {R"({"formatVersion":1,"mode":"plain","kdf":null})", "secret",
       std::string(kInvalidEncryptedHeader)},
      {header("Argon2id", 65536, 3, 1, salt), std::nullopt, std::string(kPasswordRequired)},
      {header("Argon2id", 65536, 3, 1, salt), "secret", std::string(kUnsupportedEncryption)},
      {header("argon2id", 524289, 3, 1, salt), "secret", std::string(kInvalidEncryptedHeader)},
      {header("argon2id", 65536, 17, 1, salt), "secret", std::string(kInvalidEncryptedHeader)},
      {header("argon2id", 65536, 3, 17, salt), "secret", std::string(kInvalidEncryptedHeader)},
      {header("argon2id", 65536, 3, 1, "[1,2,3]"), "secret", std::string(kInvalidEncryptedHeader)},
      {header("argon2id", 65536, 0, 1, salt), "secret", "failed to build argon2 params"},
      {header("argon2id", 8, 1, 2, salt), "secret", "failed to build argon2 params"},
  };
  for (const Case& c : cases) {
    auto opened = open(with_header(c.header), c.password);
    ASSERT_FALSE(opened.has_value()) << c.header;
    EXPECT_EQ(opened.error().message(), c.message) << c.header;
  }
}

}  // namespace
}  // namespace sv::core::backup
