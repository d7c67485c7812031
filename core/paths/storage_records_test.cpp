/*
 * Tests the identity and manifest records against literal JSON and against real files in a
 * temporary directory. Parsing is driven by tables of texts with the value or the error each
 * should give. The file tests write a file, run the reader or writer, and compare messages word
 * for word, so the wording of errors is fixed here too. The last tests cover the rendering of
 * records and the display of paths that are not valid Unicode.
 */
#include "core/paths/storage_records.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/fs/path_text.h"
#include "core/json/record.h"
#include "core/paths/state_file.h"
#include "testing/temp_dir.h"

namespace sv::core::paths {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Dereferences the parse result without a check, so it is only for literals known to be valid
// times.
time::UtcTime utc(std::string_view text) { return *time::parse_rfc3339(text); }

// The whole record is compared, so the cases also fix the conversion of the time: 10:15:30 at
// +02:00 equals 08:15:30 UTC.
TEST(StorageIdentity, ReadsObjectAndPositionalForms) {
  struct Case {
    std::string_view text;
    StorageIdentity expected;
  };
  const Case cases[] = {
      {R"({"version": 1, "environment": "prod", "createdAt": "2025-03-01T08:15:30.250Z"})",
       {1, "prod", utc("2025-03-01T08:15:30.250Z")}},
      // Any offset is taken and converted to UTC.
      {R"([1, "dev", "2025-03-01T10:15:30+02:00"])", {1, "dev", utc("2025-03-01T08:15:30Z")}},
      // Extra keys are skipped; a version nobody accepts still reads.
      {R"({"extra": [1, 2], "version": 2, "environment": "dev", "createdAt": "2025-01-01T00:00:00Z"})",
       {2, "dev", utc("2025-01-01T00:00:00Z")}},
  };
  for (const auto& c : cases) {
    auto identity = de_storage_identity(c.text);
    ASSERT_TRUE(identity) << c.text << ": " << identity.error().full();
    EXPECT_EQ(*identity, c.expected) << c.text;
  }
}

// Each case gives the start of the message; the position is checked apart, so the table need not
// hold column numbers. 70000 is refused because 16 unsigned bits end at 65535, and the last case
// because a second value follows a complete one.
TEST(StorageIdentity, RefusesBadInput) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  const Case cases[] = {
      {R"({"version": 1, "environment": "prod"})", "missing field `createdAt`"},
      {R"({"createdAt": "2025-01-01T00:00:00Z"})", "missing field `version`"},
      {R"({"version": 1, "version": 1, "environment": "dev", "createdAt": "2025-01-01T00:00:00Z"})",
       "duplicate field `version`"},
      {R"({"version": 70000, "environment": "dev", "createdAt": "2025-01-01T00:00:00Z"})",
       "invalid value: integer `70000`, expected u16"},
      {R"({"version": 1.5, "environment": "dev", "createdAt": "2025-01-01T00:00:00Z"})",
       "invalid type: floating point `1.5`, expected u16"},
      {R"({"version": 1, "environment": "dev", "createdAt": 5})",
       "invalid type: integer `5`, expected an RFC 3339 formatted date and time string"},
      {R"({"version": 1, "environment": "dev", "createdAt": "yesterday"})", ""},
      {R"([1, "dev"])", "invalid length 2, expected struct StorageIdentity with 3 elements"},
      {R"("prod")", "invalid type: string \"prod\", expected struct StorageIdentity"},
      {R"({"version": 1, "environment": "dev", "createdAt": "2025-01-01T00:00:00Z"} {})",
       "trailing characters"},
  };
  for (const auto& c : cases) {
    auto identity = de_storage_identity(c.text);
    ASSERT_FALSE(identity) << c.text;
    EXPECT_THAT(identity.error().message(), StartsWith(std::string(c.error))) << c.text;
    EXPECT_THAT(identity.error().message(), HasSubstr(" at line 1 column ")) << c.text;
  }
}

// message() holds the outermost context alone, while full() joins it to its cause with a colon, so
// both are checked. An empty object fails on version, the first required field.
TEST(StorageIdentity, ParseFailureNamesTheIdentity) {
  auto identity = parse_storage_identity_result(de_storage_identity("{}"));
  ASSERT_FALSE(identity);
  EXPECT_EQ(identity.error().message(), "failed to parse storage identity");
  EXPECT_EQ(identity.error().full(),
            "failed to parse storage identity: missing field `version` at line 1 column 1");
}

TEST(StorageIdentity, FitsOnlyVersionOneOfTheSameEnvironment) {
  const auto at = utc("2025-01-01T00:00:00Z");
  EXPECT_TRUE(identity_fits({1, "prod", at}, true));
  EXPECT_FALSE(identity_fits({1, "prod", at}, false));
  EXPECT_TRUE(identity_fits({1, "dev", at}, false));
  EXPECT_FALSE(identity_fits({1, "Dev", at}, false));
  EXPECT_FALSE(identity_fits({2, "dev", at}, false));
}

// One directory goes through four states: no identity file, a good one, one that cannot be read as
// text, and one that is text but no identity. The later writes replace the same file, so their
// order decides what each read sees.
TEST(StorageIdentity, IdentityFileOfADirectory) {
  testing::TempDir dir;
  auto none = read_storage_identity_file(dir.path());
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());

  testing::write_file(
      dir / ".skelvoran-storage.json",
      R"({"version": 1, "environment": "dev", "createdAt": "2025-01-01T00:00:00Z"})");
  auto found = read_storage_identity_file(dir.path());
  ASSERT_TRUE(found && found->has_value());
  EXPECT_EQ((*found)->environment, "dev");

  // The bytes 0xFF and 0xFE never occur in UTF-8, so this fails while reading the text, before any
  // JSON parsing, and gives the message with the path.
  testing::write_file(dir / ".skelvoran-storage.json", "\xff\xfe");
  auto unreadable = read_storage_identity_file(dir.path());
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().message(), "failed to read storage identity " +
                                              core::fs::path_utf8(dir / ".skelvoran-storage.json"));

  // Valid JSON, but one value where three are needed, so the failure comes from the parse step and
  // its message carries no path.
  testing::write_file(dir / ".skelvoran-storage.json", "[1]");
  auto damaged = read_storage_identity_file(dir.path());
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error().message(), "failed to parse storage identity");
}

// The folder "env" does not exist beforehand, so the write has to create it. The text is compared
// byte for byte: two spaces of indent, camel-case keys in field order and no newline at the end.
TEST(StorageManifest, WritesIndentedAndReadsBack) {
  testing::TempDir dir;
  const auto path = dir / "env" / "storage.json";
  const StorageManifest manifest{1, "prod", "/data/skelvoran", utc("2025-03-01T08:15:30.250Z")};
  ASSERT_TRUE(write_storage_manifest(path, manifest));
  EXPECT_EQ(testing::read_file(path),
            "{\n"
            "  \"version\": 1,\n"
            "  \"environment\": \"prod\",\n"
            "  \"dataDir\": \"/data/skelvoran\",\n"
            "  \"updatedAt\": \"2025-03-01T08:15:30.250Z\"\n"
            "}");
  EXPECT_FALSE(std::filesystem::exists(dir / "env" / "storage.json.tmp"));
  auto read = read_storage_manifest(path);
  ASSERT_TRUE(read) << read.error().full();
  EXPECT_EQ(*read, manifest);
}

// Blanks around the array are accepted, and midnight at +01:00 becomes 23:00 UTC on the last day
// of the year before.
TEST(StorageManifest, ReadsPositionalFormAndRefusesDamage) {
  testing::TempDir dir;
  const auto path = dir / "storage.json";
  testing::write_file(path, R"(  [1, "dev", "/x", "2025-01-01T00:00:00+01:00"]  )");
  auto positional = read_storage_manifest(path);
  ASSERT_TRUE(positional) << positional.error().full();
  EXPECT_EQ(*positional, (StorageManifest{1, "dev", "/x", utc("2024-12-31T23:00:00Z")}));

  // In order: no JSON at all, a missing updatedAt, a number for a path, a negative version for an
  // unsigned field, and an array with one value too many.
  const std::string_view damaged[] = {
      "not json",
      R"({"version": 1, "environment": "dev", "dataDir": "/x"})",
      R"({"version": 1, "environment": "dev", "dataDir": 5, "updatedAt": "2025-01-01T00:00:00Z"})",
      R"({"version": -1, "environment": "dev", "dataDir": "/x", "updatedAt": "2025-01-01T00:00:00Z"})",
      R"([1, "dev", "/x", "2025-01-01T00:00:00Z", 5])",
  };
  for (auto text : damaged) {
    testing::write_file(path, text);
    auto read = read_storage_manifest(path);
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error().message(), "failed to parse " + core::fs::path_utf8(path)) << text;
  }

  auto missing = read_storage_manifest(dir / "absent.json");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().full(), "failed to read " + core::fs::path_utf8(dir / "absent.json") +
                                        ": No such file or directory");
}

// The clock is read before the manifest is made, which gives a lower bound to compare with instead
// of an exact time.
TEST(StorageManifest, NewManifestNamesTheRunningEnvironment) {
  const auto before = time::now_utc();
  const auto manifest = new_storage_manifest(true, "/data/prod");
  EXPECT_EQ(manifest.version, 1);
  EXPECT_EQ(manifest.environment, "prod");
  EXPECT_EQ(manifest.data_dir, "/data/prod");
  EXPECT_GE(manifest.updated_at, before);
  EXPECT_EQ(new_storage_manifest(false, "/d").environment, "dev");
}

// The blocks stop the write at successive steps: making the folder, checking the text, writing the
// temporary file, renaming it. Separate folder names keep them from disturbing one another.
TEST(StorageManifest, WriteFailures) {
  testing::TempDir dir;
  const auto manifest = new_storage_manifest(false, "/d");

  // The folder cannot be made: a file stands in its place.
  testing::write_file(dir / "blocked", "");
  auto no_dir = write_storage_manifest(dir / "blocked" / "storage.json", manifest);
  ASSERT_FALSE(no_dir);
  EXPECT_EQ(no_dir.error().message(),
            "failed to create manifest dir at " + core::fs::path_utf8(dir / "blocked"));

  auto bad_text = manifest;
  bad_text.data_dir = "/data/\xff";
  auto invalid = write_storage_manifest(dir / "storage.json", bad_text);
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().full(),
            "failed to serialize storage manifest: path contains invalid UTF-8 characters");
  EXPECT_FALSE(std::filesystem::exists(dir / "storage.json"));

  // The temporary file cannot be written: a folder holds its name.
  testing::write_file(dir / "a" / "storage.json.tmp" / "keep", "");
  auto no_tmp = write_storage_manifest(dir / "a" / "storage.json", manifest);
  ASSERT_FALSE(no_tmp);
  EXPECT_EQ(no_tmp.error().message(),
            "failed to write " + core::fs::path_utf8(dir / "a" / "storage.json.tmp"));

  // The rename cannot replace the target: a non-empty folder holds its name.
  testing::write_file(dir / "b" / "storage.json" / "keep", "");
  auto no_promote = write_storage_manifest(dir / "b" / "storage.json", manifest);
  ASSERT_FALSE(no_promote);
  EXPECT_EQ(no_promote.error().message(),
            "failed to promote " + core::fs::path_utf8(dir / "b" / "storage.json.tmp") + " to " +
                core::fs::path_utf8(dir / "b" / "storage.json"));
}

// Rendering uses the member names, such as data_dir, where the JSON uses dataDir, and a time
// without a fraction shows none.
TEST(StorageRecords, RenderByTheirMembers) {
  const StorageManifest manifest{1, "dev", "/x", utc("2025-03-01T08:15:30.250Z")};
  EXPECT_EQ(json::render(manifest),
            "StorageManifest { version: 1, environment: \"dev\", data_dir: \"/x\", "
            "updated_at: 2025-03-01T08:15:30.250Z }");
  EXPECT_EQ(
      json::render(StorageIdentity{1, "prod", utc("2025-03-01T08:15:30Z")}),
      "StorageIdentity { version: 1, environment: \"prod\", created_at: 2025-03-01T08:15:30Z }");
}

TEST(StateFile, DisplayPathReplacesWhatIsNotUnicode) {
#ifdef _WIN32
  // A name of UTF-16 units with an unpaired surrogate.
  const std::filesystem::path path(
      std::wstring{L'C', L':', L'\\', wchar_t(0xD800), L'\\', L'\u00E9'});
  EXPECT_EQ(display_path(path), "C:\\\xEF\xBF\xBD\\é");
#else
  // 0xFF becomes U+FFFD, the three bytes EF BF BD, and the valid é after it stays.
  EXPECT_EQ(display_path("/data/\xff/é"), "/data/\xEF\xBF\xBD/é");
#endif
}

}  // namespace
}  // namespace sv::core::paths
