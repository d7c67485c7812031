/*
 * Runs the identity code on real files in a temporary folder. A test puts a text in the place of
 * identity.json or leaves it out, loads with a reader that plays the machine, and then checks the
 * returned identity, the file and the captured log. Key pairs are made afresh in each test that
 * needs them. Where the b3sum tool is available, ids and tags are also compared with what it
 * computes, as a check independent of the code's own hashing.
 */
#include "core/sync/identity.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/fs/path_text.h"
#include "core/json/node.h"
#include "core/sync/hex.h"
#include "core/sync/labels.h"
#include "testing/captured_log.h"
#include "testing/hostile_files.h"
#include "testing/platform_skips.h"
#include "testing/temp_dir.h"

namespace sv::core::sync {
namespace {

using sv::testing::CapturedLog;
using sv::testing::read_file;
using sv::testing::TempDir;
using sv::testing::write_file;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// In the load tests this is the machine the test runs on, and kOtherGuid below is a foreign one
// whose tag must differ.
constexpr std::string_view kGuid = "3d1219c7c4c5404aaa1f6d2a48adfda4";
constexpr std::string_view kOtherGuid = "0b7e4b1c9f2d4e6a8c3b5d7f9e1a2c4b";

// The reader keeps its own copy of the text, so it does not depend on what the view points to.
MachineGuidReader machine(std::string_view guid) {
  return [guid = std::string(guid)]() -> Result<std::string> { return guid; };
}
// Fails instead of giving a blank text, because only a failed read is logged as a warning.
MachineGuidReader no_machine() {
  return []() -> Result<std::string> { return fail("the value is not there"); };
}

// The first line a command prints.
std::string output_of(const std::string& command) {
  // A command that cannot be started and one that prints nothing both give an empty text.
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  // Room enough for a digest of 64 digits and its line break, which fgets keeps and the loop below
  // removes.
  char line[256] = {};
  const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
  ::pclose(pipe);
  std::string out = read ? line : "";
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// What b3sum computes over a file's bytes.
std::string b3sum(const std::filesystem::path& file, const std::string& options = "") {
  // Without names the output is the bare digest. The shell sees the path in single quotes, so the
  // path itself must not contain one.
  return output_of(fmt::format("b3sum --no-names {} '{}'", options, fs::path_utf8(file)));
}

// The mask keeps the permission bits together with the set-id and sticky bits, so a stray one of
// those would also fail a comparison with 0600.
unsigned mode_of(const std::filesystem::path& path) {
  return static_cast<unsigned>(std::filesystem::status(path).permissions()) & 07777;
}

json::Document document_of(const std::filesystem::path& path) {
  auto document = json::parse_document(read_file(path));
  // Reports a parse failure but lets the test go on with an empty document.
  EXPECT_TRUE(document) << path;
  return document ? *document : json::Document();
}

// A valid key pair as the file writes it.
struct KeyPair {
  std::string public_hex;
  std::string private_hex;
};
// Both steps are expected to succeed, so their results are dereferenced unchecked.
KeyPair new_key_pair() {
  const auto private_key = noise::generate_private_key();
  const auto public_key = noise::public_key_of(*private_key);
  return {to_hex(*public_key), to_hex(private_key->bytes())};
}

// `machine_json` is put in as it stands, so callers bring the quotes of a string themselves and
// can also pass null, 5 or []. `extra` goes in before the closing brace and has to begin with a
// comma.
std::string identity_text(const KeyPair& keys, std::string_view machine_json,
                          std::string_view extra = "") {
  return fmt::format(R"({{"version": 1, "publicKey": "{}", "privateKey": "{}", "machine": {}, )"
                     R"("createdAt": "2026-01-02T03:04:05Z"{}}})",
                     keys.public_hex, keys.private_hex, machine_json, extra);
}

class IdentityTest : public ::testing::Test {
 protected:
  // Two levels below the temporary folder, and neither exists at first, so a first load has to
  // create both.
  std::filesystem::path sync_dir() const { return dir_ / "data" / "sync"; }
  std::filesystem::path file() const { return sync_dir() / "identity.json"; }
  void put(std::string_view text) const { write_file(file(), text); }

  Result<LoadedIdentity> load(const MachineGuidReader& reader) {
    return load_or_create_sync_identity(sync_dir(), reader);
  }

  TempDir dir_;
  // Collects what is logged from the start of the test; tests that look at one load alone clear it
  // before that load.
  CapturedLog log_;
};

TEST_F(IdentityTest, FirstStartWritesTheFile) {
  const auto loaded = load(machine(kGuid));
  ASSERT_TRUE(loaded) << loaded.error().full();
  EXPECT_FALSE(loaded->replaced);
  // The new file is written under this temporary name first, and a finished load must not leave it
  // behind.
  EXPECT_FALSE(std::filesystem::exists(sync_dir() / "identity.json.tmp"));

  const auto document = document_of(file());
  std::vector<std::string> keys;
  for (const auto& [key, value] : document.items()) keys.push_back(key);
  // ElementsAre compares the order as well, so this fixes the order of the keys in the file.
  EXPECT_THAT(keys, ElementsAre("version", "publicKey", "privateKey", "machine", "createdAt"));
  EXPECT_EQ(document["version"], 1);
  EXPECT_EQ(document["publicKey"], to_hex(loaded->identity.public_key));
  EXPECT_EQ(document["privateKey"], to_hex(loaded->identity.private_key.bytes()));
  EXPECT_EQ(document["machine"], *derive_machine_tag(kGuid));
  EXPECT_THAT(document["createdAt"].get<std::string>(), ::testing::EndsWith("Z"));
  // Two spaces of indentation.
  EXPECT_THAT(read_file(file()), HasSubstr("\n  \"version\": 1,"));

  // The key pair belongs together.
  EXPECT_EQ(*noise::public_key_of(loaded->identity.private_key), loaded->identity.public_key);
  EXPECT_THAT(log_.messages(), ElementsAre("sync identity ready: " + loaded->identity.device_id));
}

// The file that holds the private key is the owner's alone, when it is first
// written and when it replaces another machine's.
TEST_F(IdentityTest, NewFilesAreTheOwnersOnly) {
  SV_SKIP_WITHOUT_POSIX_MODES();
  ASSERT_TRUE(load(machine(kGuid)));
  EXPECT_EQ(mode_of(file()), 0600u);
  const auto keys = new_key_pair();
  put(identity_text(keys, fmt::format("\"{}\"", *derive_machine_tag(kOtherGuid))));
  // Opens the old file to other readers, so that 0600 afterwards shows that the replacement does
  // not take over the mode of the file it replaces.
  std::filesystem::permissions(file(), static_cast<std::filesystem::perms>(0644));
  const auto replaced = load(machine(kGuid));
  ASSERT_TRUE(replaced);
  EXPECT_TRUE(replaced->replaced);
  EXPECT_EQ(mode_of(file()), 0600u);
}

// The device id is the start of BLAKE3 over the 32 raw bytes of the key.
TEST_F(IdentityTest, TheDeviceIdIsTheStartOfWhatB3sumGivesForTheKey) {
  SV_SKIP_WITHOUT_LINUX_TOOL("b3sum");
  const auto loaded = load(machine(kGuid));
  ASSERT_TRUE(loaded) << loaded.error().full();
  const auto raw_key = dir_ / "public.key";
  // The file gets the raw bytes of the key, not its hex text, because the raw bytes are what the
  // id is hashed from.
  write_file(raw_key, std::string(reinterpret_cast<const char*>(loaded->identity.public_key.data()),
                                  loaded->identity.public_key.size()));
  const auto digest = b3sum(raw_key);
  ASSERT_EQ(digest.size(), 64u) << "b3sum is missing";
  // The digest has 64 digits for 32 bytes; the id is the first 20 of them, which is ten bytes.
  EXPECT_EQ(loaded->identity.device_id, digest.substr(0, 20));
}

TEST_F(IdentityTest, LaterStartsUseTheFileAsItStands) {
  const auto first = load(machine(kGuid));
  ASSERT_TRUE(first);
  // The whole text is kept for comparison, so even a rewrite with the same keys and a new
  // createdAt would show.
  const auto text = read_file(file());
  // Removes the "sync identity ready" line of the first load; a load that finds a usable file must
  // log nothing.
  log_.clear();

  const auto second = load(machine(kGuid));
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->replaced);
  EXPECT_EQ(second->identity.device_id, first->identity.device_id);
  EXPECT_EQ(second->identity.private_key.bytes(), first->identity.private_key.bytes());
  EXPECT_EQ(read_file(file()), text);
  EXPECT_THAT(log_.messages(), IsEmpty());
}

TEST_F(IdentityTest, AFileFromAnotherMachineIsReplacedAndReportedAsReplaced) {
  const auto keys = new_key_pair();
  // The key pair is valid and only the tag is foreign, so the tag must be what causes the
  // replacement.
  put(identity_text(keys, fmt::format("\"{}\"", *derive_machine_tag(kOtherGuid))));

  const auto loaded = load(machine(kGuid));
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(loaded->replaced);
  EXPECT_NE(to_hex(loaded->identity.public_key), keys.public_hex);
  const auto document = document_of(file());
  EXPECT_EQ(document["machine"], *derive_machine_tag(kGuid));
  EXPECT_EQ(document["publicKey"], to_hex(loaded->identity.public_key));
  EXPECT_THAT(log_.warnings(),
              ElementsAre("sync identity belongs to another machine, generating a new one"));
}

// Covers both ways of having no tag, a null and a missing key. This machine does have a tag, yet
// the load must not add it to the file.
TEST_F(IdentityTest, AFileWithoutMachineIsAcceptedAnywhereAndStaysSo) {
  const auto keys = new_key_pair();
  for (const std::string_view machine_json : {"null", ""}) {
    SCOPED_TRACE(machine_json);
    // identity_text always writes a "machine" key, so the text without one is put together here.
    const auto text = machine_json.empty()
                          ? fmt::format(R"({{"version": 1, "publicKey": "{}", "privateKey": "{}", )"
                                        R"("createdAt": "2026-01-02T03:04:05Z"}})",
                                        keys.public_hex, keys.private_hex)
                          : identity_text(keys, machine_json);
    put(text);
    const auto loaded = load(machine(kGuid));
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(loaded->replaced);
    EXPECT_EQ(to_hex(loaded->identity.public_key), keys.public_hex);
    EXPECT_EQ(read_file(file()), text);
  }
}

// The file names another machine, but with no tag of its own the load cannot tell and accepts the
// file. It still warns that the identifier could not be read.
TEST_F(IdentityTest, WithoutAMachineTagAnyReadableFileIsAcceptedAndNewOnesHaveNone) {
  const auto keys = new_key_pair();
  put(identity_text(keys, fmt::format("\"{}\"", *derive_machine_tag(kOtherGuid))));
  const auto accepted = load(no_machine());
  ASSERT_TRUE(accepted);
  EXPECT_FALSE(accepted->replaced);
  EXPECT_EQ(to_hex(accepted->identity.public_key), keys.public_hex);
  EXPECT_THAT(log_.warnings(), ElementsAre("read MachineGuid failed: the value is not there"));

  // With the file gone the same reader leads to a new identity, whose "machine" is written as
  // null.
  std::filesystem::remove(file());
  const auto created = load(no_machine());
  ASSERT_TRUE(created);
  EXPECT_TRUE(document_of(file())["machine"].is_null());
}

// The rows vary what a reader must put up with: the case of the digits, unknown keys, another
// version, and space after the object. The row with version 7 also has no "machine" and gives its
// time with an offset of +02:00.
TEST_F(IdentityTest, UsableFilesAreRead) {
  const auto keys = new_key_pair();
  const auto upper = [](std::string s) {
    // toupper is undefined for negative values, which a plain char may have, hence the cast to
    // unsigned char.
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  };
  const std::string tag = fmt::format("\"{}\"", *derive_machine_tag(kGuid));
  const struct {
    std::string name;
    std::string text;
  } cases[] = {
      {"upper-case hex", identity_text({upper(keys.public_hex), upper(keys.private_hex)}, tag)},
      {"an unknown key", identity_text(keys, tag, R"(, "note": {"any": [1, 2]})")},
      {"version 7", fmt::format(R"({{"version": 7, "publicKey": "{}", "privateKey": "{}", )"
                                R"("createdAt": "2026-01-02T05:04:05+02:00"}})",
                                keys.public_hex, keys.private_hex)},
      {"white space after the object", identity_text(keys, tag) + "\n\t \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put(c.text);
    const auto loaded = load(machine(kGuid));
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(loaded->replaced);
    EXPECT_EQ(to_hex(loaded->identity.public_key), keys.public_hex);
    // The file keeps its own form byte for byte; upper-case digits, for instance, are not written
    // back in lower case.
    EXPECT_EQ(read_file(file()), c.text);
  }
  // The log is not cleared between the rows, so this covers all the loads above.
  EXPECT_THAT(log_.warnings(), IsEmpty());
}

// In contrast to a file that cannot be read, one with unusable contents is replaced. Each row has
// one defect, and `reason` is a part of the warning that tells which check caught it.
TEST_F(IdentityTest, UnusableFilesAreReplacedWithTheReasonLogged) {
  const auto keys = new_key_pair();
  // Each half of a mixed pair is a good key by itself, so only the check that the two belong
  // together can reject it.
  const auto other = new_key_pair();
  // Swaps in damaged keys. Cutting two digits leaves 62, or 31 bytes, and adding "00" gives 66, or
  // 33 bytes. Both lengths stay even, so the key length check answers and not the hex decoder. The
  // "g" replaces a digit and keeps the length at 64.
  const auto with_keys = [](std::string_view public_hex, std::string_view private_hex) {
    return identity_text({std::string(public_hex), std::string(private_hex)}, "null");
  };
  const struct {
    std::string name;
    std::string text;
    // Only a fragment, matched anywhere in the warning. The versions -1 and 70000 both lie outside
    // the 16-bit range of 0 to 65535, hence their common reason.
    std::string reason;
  } cases[] = {
      {"not JSON", "{\"version\": 1,", "EOF while parsing"},
      {"a public key of 62 digits", with_keys(keys.public_hex.substr(2), keys.private_hex),
       "public key has wrong length"},
      {"a private key of 66 digits", with_keys(keys.public_hex, keys.private_hex + "00"),
       "private key has wrong length"},
      {"a non-hex digit", with_keys("g" + keys.public_hex.substr(1), keys.private_hex),
       "invalid hex string"},
      {"keys of two pairs", with_keys(keys.public_hex, other.private_hex),
       "public key does not belong to the private key"},
      {"version -1",
       fmt::format(R"({{"version": -1, "publicKey": "{}", "privateKey": "{}", )"
                   R"("createdAt": "2026-01-02T03:04:05Z"}})",
                   keys.public_hex, keys.private_hex),
       "invalid value"},
      {"version 70000",
       fmt::format(R"({{"version": 70000, "publicKey": "{}", "privateKey": "{}", )"
                   R"("createdAt": "2026-01-02T03:04:05Z"}})",
                   keys.public_hex, keys.private_hex),
       "invalid value"},
      {"a key given twice", identity_text(keys, "null", R"(, "machine": null)"),
       "duplicate field `machine`"},
      {"no createdAt",
       fmt::format(R"({{"version": 1, "publicKey": "{}", "privateKey": "{}"}})", keys.public_hex,
                   keys.private_hex),
       "missing field `createdAt`"},
      {"a number as machine", identity_text(keys, "5"), "invalid type"},
      {"text after the object", identity_text(keys, "null") + " x", "trailing characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put(c.text);
    // Cleared in each round, so that exactly one warning can be asked for below.
    log_.clear();
    const auto loaded = load(machine(kGuid));
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->replaced);
    EXPECT_NE(to_hex(loaded->identity.public_key), keys.public_hex);
    // The stored key must be the one returned, or the next start would come up with a different
    // identity.
    EXPECT_EQ(document_of(file())["publicKey"], to_hex(loaded->identity.public_key));
    const auto warnings = log_.warnings();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_THAT(warnings[0],
                ::testing::StartsWith("sync identity unreadable, generating a new one: "));
    EXPECT_THAT(warnings[0], HasSubstr(c.reason));
    // The secret never reaches the log.
    EXPECT_THAT(warnings[0], ::testing::Not(HasSubstr(keys.private_hex)));
    EXPECT_THAT(log_.messages(),
                ::testing::Contains("sync identity ready: " + loaded->identity.device_id));
  }
}

TEST_F(IdentityTest, AFileThatCannotBeReadStopsTheLoadAndStays) {
  // A folder in the file's place opens, but reading it fails.
  std::filesystem::create_directories(file());
  const auto loaded = load(machine(kGuid));
  ASSERT_FALSE(loaded);
  // message() is the outer text alone, while full() appends the cause. The test compares only the
  // outer text and leaves the system's wording open.
  EXPECT_EQ(loaded.error().message(), "failed to read " + fs::path_utf8(file()));
  // The folder is still there: a failed read must neither remove nor replace what it found.
  EXPECT_TRUE(std::filesystem::is_directory(file()));
}

// A FIFO, a device or a huge file in the file's place fails the load at
// once and stays: it may be the user's to mend, and no new key replaces it.
TEST_F(IdentityTest, WhatIsNoReadableFileStopsTheLoadAtOnce) {
  for (const auto kind : sv::testing::kHostileFiles) {
    // One byte over the limit, 65537, is the smallest size that is too large.
    sv::testing::plant_hostile_file(file(), kind, kMaxIdentityFileBytes + 1);
    const auto loaded = load(machine(kGuid));
    ASSERT_FALSE(loaded) << sv::testing::hostile_file_name(kind);
    EXPECT_EQ(loaded.error().message(), "failed to read " + fs::path_utf8(file()));
    // symlink_status looks at the entry itself, so a link would count as present wherever it
    // points.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(file())));
  }
}

TEST_F(IdentityTest, ASyncFolderThatCannotBeCreatedFails) {
  // With a plain file at this path the folder cannot be created, and the load ends before it looks
  // for an identity.
  write_file(sync_dir(), "a file where the folder should be");
  const auto loaded = load(machine(kGuid));
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().message(), "failed to create sync dir at " + fs::path_utf8(sync_dir()));
}

TEST_F(IdentityTest, AFailedWriteKeepsTheOldFile) {
  const auto keys = new_key_pair();
  // The list in place of a tag makes the file unusable, so the load gets as far as writing a new
  // one; a good file would have been returned before that.
  const std::string old = identity_text(keys, "[]");
  put(old);
  // A folder at the temporary file's place cannot be opened for writing.
  std::filesystem::create_directories(sync_dir() / "identity.json.tmp" / "blocker");
  const auto loaded = load(machine(kGuid));
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().message(),
            "failed to write " + fs::path_utf8(sync_dir() / "identity.json.tmp"));
  // The write fails at the temporary file, before the real one is touched, so even an unusable old
  // file stays.
  EXPECT_EQ(read_file(file()), old);
}

TEST(DeriveDeviceId, IsTheStartOfTheBlake3HashOfTheKey) {
  SV_SKIP_WITHOUT_LINUX_TOOL("b3sum");
  TempDir dir;
  write_file(dir / "zeros", std::string(32, '\0'));
  // The file holds the same 32 bytes as the key, so both hashes must begin with the same 20
  // digits.
  EXPECT_EQ(derive_device_id(noise::PublicKey{}), b3sum(dir / "zeros").substr(0, 20));
}

TEST(DeriveMachineTag, IsTheKeyDerivationOfTheTrimmedText) {
  SV_SKIP_WITHOUT_LINUX_TOOL("b3sum");
  TempDir dir;
  // Written without a line break, since b3sum hashes each byte while the code hashes the trimmed
  // text.
  write_file(dir / "guid", std::string(kGuid));
  const auto expected =
      b3sum(dir / "guid", fmt::format("--derive-key '{}'", kMachineTagContext)).substr(0, 32);
  // Without this check, a b3sum that printed nothing would show up as a wrong tag instead of a
  // missing digest.
  ASSERT_EQ(expected.size(), 32u);
  EXPECT_EQ(derive_machine_tag(kGuid), expected);
  EXPECT_NE(derive_machine_tag(kOtherGuid), expected);
}

// Needs no outside tool, so the trimming is also checked where b3sum is missing.
TEST(DeriveMachineTag, TrimsTheTextAndGivesNoneForBlankText) {
  const auto tag = derive_machine_tag(kGuid);
  ASSERT_TRUE(tag);
  EXPECT_EQ(tag->size(), 32u);
  EXPECT_EQ(derive_machine_tag(fmt::format(" \t{}\n", kGuid)), tag);
  EXPECT_NE(derive_machine_tag(kOtherGuid), tag);
  EXPECT_EQ(derive_machine_tag(""), std::nullopt);
  EXPECT_EQ(derive_machine_tag(" \n\u3000"), std::nullopt);
}

TEST(ReadMachineIdFile, ReadsTheFileOrSaysWhyNot) {
  TempDir dir;
  write_file(dir / "machine-id", std::string(kGuid) + "\n");
  // The line break stays in the result, because reading hands over the whole file and trimming is
  // left to derive_machine_tag.
  EXPECT_EQ(read_machine_id_file(dir / "machine-id"), std::string(kGuid) + "\n");
  const auto missing = read_machine_id_file(dir / "none");
  ASSERT_FALSE(missing);
  // full() joins the context and its cause with a colon, so the system's own reason stays visible
  // after the path.
  EXPECT_EQ(missing.error().full(),
            "failed to read " + fs::path_utf8(dir / "none") + ": No such file or directory");
}

}  // namespace
}  // namespace sv::core::sync
