/*
 * Builds small ZIP, tar and container files in memory, passes them through identify_backup and
 * extract_backup, and checks either the staged folder or the refusal. The fixture's two helpers
 * share one temporary parent folder, and a refusal counts only if that folder is empty afterwards.
 * A test must therefore let go of a successful result before it expects a refusal. Bounds are
 * mostly lowered through ExtractLimits, so that a few MiB are enough to cross them.
 */
#include "core/backup/extract.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/backup/backup_test_support.h"
#include "core/fs/path_text.h"
#include "testing/temp_dir.h"

namespace sv::core::backup {
namespace {

using test_support::folder_entries;
using test_support::minimal_payload_entries;
using test_support::tar_gz_bytes;
using test_support::TarTestEntry;
using test_support::zip_bytes;
using test_support::ZipTestEntry;

class Extraction : public ::testing::Test {
 protected:
  // Passes no password, so the tests that go through here cover only payloads readable without
  // one, and refusals.
  Result<StagedImport> extract(const std::string& file, const ExtractLimits& limits = {}) {
    SV_TRY(auto identified, identify_backup(file));
    return extract_backup(file, identified, std::nullopt, parent_.path(), limits);
  }
  // A refused archive leaves nothing in the staging parent.
  void expect_refused(const std::string& file, std::string_view message,
                      const ExtractLimits& limits = {}) {
    // The message must match exactly, while the causes behind it are not compared. A failed ASSERT
    // leaves only this helper, so the calling test goes on with its next case.
    auto staged = extract(file, limits);
    ASSERT_FALSE(staged.has_value());
    EXPECT_EQ(staged.error().message(), message);
    EXPECT_TRUE(folder_entries(parent_.path()).empty());
  }
  // GoogleTest builds a new fixture for each test, so leftovers can come only from calls within
  // the same test.
  sv::testing::TempDir parent_;
};

TEST_F(Extraction, ZipPayloadIsStagedPrivatelyAndRemovedWithItsHandle) {
  auto entries = minimal_payload_entries();
  entries.push_back({"resources/clipboard-images/origin/ab/ab.png", "png"});
  entries.push_back({"resources/empty/", ""});
  // Declared outside the block so that the path outlives the handle whose destruction removes the
  // folder.
  std::filesystem::path dir;
  {
    auto staged = extract(zip_bytes(entries));
    ASSERT_TRUE(staged.has_value()) << staged.error().full();
    EXPECT_EQ(staged->origin, ImportOrigin::Own);
    dir = staged->dir.path();
    EXPECT_EQ(dir.parent_path(), parent_.path());
    EXPECT_TRUE(core::fs::path_utf8(dir.filename()).starts_with(".tmp"));
#ifndef _WIN32  // on Windows an access list keeps it private, which the core's fs tests check
    EXPECT_EQ(std::filesystem::status(dir).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
#endif
    EXPECT_EQ(sv::testing::read_file(dir / "resources/clipboard-images/origin/ab/ab.png"), "png");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "resources/empty"));
  }
  EXPECT_FALSE(std::filesystem::exists(dir));
}

TEST_F(Extraction, ZipEntryPathsStayInsideTheFolder) {
  // Backslashes count as separators too: "a\\..\\..\\x" enters one folder and climbs two, which
  // ends outside just like "a/../../x".
  for (std::string name : {"../x", "/etc/x", "C:/x", "a/../../x", "a\\..\\..\\x", "..\\x"}) {
    auto entries = minimal_payload_entries();
    entries.push_back({name, "escape"});
    expect_refused(zip_bytes(entries), kInvalidEntryPath);
  }
  // Dots are accepted in a ZIP as long as the path resolves inside: "a/../b.txt" comes to "b.txt".
  // Tar entries are held to a stricter rule in TarEntriesMustBePlainFilesAndFolders.
  for (std::string name : {"a/../b.txt", "./c.txt"}) {
    auto entries = minimal_payload_entries();
    entries.push_back({name, "inside"});
    auto staged = extract(zip_bytes(entries));
    ASSERT_TRUE(staged.has_value()) << name << ": " << staged.error().full();
  }
}

TEST_F(Extraction, RefusesSpecialZipEntriesAndOversizedPayloads) {
  auto with = [](ZipTestEntry extra) {
    auto entries = minimal_payload_entries();
    entries.push_back(std::move(extra));
    return zip_bytes(entries);
  };
  expect_refused(with({"resources/link", "/etc/passwd", S_IFLNK}), kUnsupportedEntry);
  expect_refused(with({"resources/fifo", "", S_IFIFO}), kUnsupportedEntry);
  // Small compressed, large decompressed.
  const std::string bomb = with({"resources/zeros", std::string(4 << 20, '\0')});
  // Shows that the next bound counts decompressed bytes: the file is under 64 KiB, far below the 1
  // MiB limit, and only its 4 MiB of content exceeds it.
  ASSERT_LT(bomb.size(), 64u << 10);
  expect_refused(bomb, kPayloadTooLarge, {.max_total_bytes = 1 << 20});
  // Extraction needs three files (manifest, database, settings), so one more makes at least four
  // entries against a limit of three.
  expect_refused(with({"resources/one", "1"}), kTooManyEntries, {.max_entries = 3});
}

// Bounds no real backup reaches: an entry larger than the program writes,
// more than the data disk holds, or an inflation far beyond real data. Each is
// refused from the sizes the archive declares, before anything is written,
// and the cause names the entry.
TEST_F(Extraction, ArchivesBeyondTheBoundsAreRefusedBeforeAnythingIsWritten) {
  auto with = [](ZipTestEntry extra) {
    auto entries = minimal_payload_entries();
    entries.push_back(std::move(extra));
    return zip_bytes(entries);
  };
  // Two MiB that DEFLATE cannot shrink much.
  std::string varied(2 << 20, '\0');
  // A fixed seed gives the same bytes on each run, and unsigned arithmetic wraps by definition.
  // The top byte is taken because the low bits of such a generator repeat after short periods. The
  // first state is 1103527590 (0x41C67EA6), which gives 0x41, the letter A.
  std::uint32_t state = 1;
  for (char& c : varied) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  // Half the size of the 2 MiB text. The two cases that use it have no "resources/" entry, so
  // max_entry_bytes is the limit that refuses them.
  const ExtractLimits one_mib_entries{.max_entry_bytes = 1 << 20,
                                      .max_resource_entry_bytes = 1 << 20};
  struct Case {
    std::string name;
    std::string file;
    ExtractLimits limits;
    std::string_view message;
    std::string cause;
  };
  // The sizes are chosen so that the intended bound is the one that trips. The 8 MiB runs of zeros
  // go well past the spared first MiB. The largest possible free_space_margin exceeds the free
  // space of a real disk, and the expected "room for 0 MiB" requires the subtraction to stop at
  // zero instead of wrapping.
  const std::vector<Case> cases{
      {"resource over the image limit",
       with({"resources/big.png", varied}),
       {.max_resource_entry_bytes = 1 << 20},
       kEntryTooLarge,
       "resources/big.png"},
      {"database over the entry limit",
       zip_bytes(
           {{"manifest.json", "{}"}, {"db/clipboard.db", varied}, {"config/settings.json", "{}"}}),
       one_mib_entries, kEntryTooLarge, "db/clipboard.db"},
      {"zeros inflated a thousandfold",
       with({"resources/zeros", std::string(8 << 20, '\0')}),
       {},
       kAbnormalRatio,
       "resources/zeros"},
      {"more than the disk holds",
       with({"resources/a.png", "png"}),
       {.free_space_margin = std::numeric_limits<std::uint64_t>::max()},
       kNotEnoughSpace,
       "at least 1 MiB to extract, room for 0 MiB"},
      // gzip at its usual level stays below the thousand; the bound is lowered.
      {"tar inflated beyond the ratio",
       tar_gz_bytes({{"zeros", std::string(8 << 20, '\0')}}),
       {.max_ratio = 100},
       kAbnormalRatio,
       "zeros"},
      {"tar entry over the entry limit", tar_gz_bytes({{"quorvane.db", varied}}), one_mib_entries,
       kEntryTooLarge, "quorvane.db"},
  };
  for (const Case& c : cases) {
    auto staged = extract(c.file, c.limits);
    ASSERT_FALSE(staged.has_value()) << c.name;
    EXPECT_EQ(staged.error().message(), c.message) << c.name;
    // The last link of the error chain is the innermost cause, which names the entry or the space.
    EXPECT_EQ(staged.error().chain().back(), c.cause) << c.name;
    EXPECT_TRUE(folder_entries(parent_.path()).empty()) << c.name;
  }
  // Real data of the same sizes passes the default bounds.
  auto staged = extract(with({"resources/photo.png", varied}));
  // At 2 MiB this entry is past the spared MiB, so it passes because it hardly shrinks, not
  // because the ratio is skipped.
  ASSERT_TRUE(staged.has_value()) << staged.error().full();
  // So does a small run of zeros, below the MiB that the ratio spares.
  EXPECT_TRUE(extract(with({"resources/blank.png", std::string(1 << 20, '\0')})).has_value());
}

TEST_F(Extraction, ZipEntriesThatLieAboutTheirSizeAreStoppedWhileCopying) {
  std::string archive = zip_bytes({{"manifest.json", std::string(2 << 20, 'a')},
                                   {"db/clipboard.db", "db"},
                                   {"config/settings.json", "{}"}});
  // Declare one byte for the first entry in its local and central headers.
  for (std::string_view signature :
       {std::string_view("PK\x03\x04", 4), std::string_view("PK\x01\x02", 4)}) {
    // The first match of each signature belongs to manifest.json, the first entry written, whose
    // content of repeated "a" cannot contain one.
    const std::size_t at = archive.find(signature);
    ASSERT_NE(at, std::string::npos);
    // The uncompressed size is at offset 22 of a local header and 24 of a central one; the third
    // signature byte, 3 or 1, tells them apart.
    const std::size_t size_field = at + (signature[2] == 3 ? 22 : 24);
    // The value is little-endian, and the explicit length keeps its zero bytes in the string.
    archive.replace(size_field, 4, std::string("\x01\x00\x00\x00", 4));
  }
  // The declared sizes now add up to 1 + 2 + 2 = 5 bytes, so the 1 MiB total cannot refuse the
  // archive on those; the first entry really inflates to 2 MiB.
  auto staged = extract(archive, {.max_total_bytes = 1 << 20});
  ASSERT_FALSE(staged.has_value());
  EXPECT_TRUE(folder_entries(parent_.path()).empty());
}

TEST_F(Extraction, RequiresThePayloadEntriesAfterExtracting) {
  // The texts are spelled out here, so rewording the constants in the header fails this test.
  expect_refused(zip_bytes({{"manifest.json", "{}"}, {"db/clipboard.db", "db"}}),
                 "备份文件缺少设置文件");
  expect_refused(zip_bytes({{"manifest.json", "{}"}, {"config/settings.json", "{}"}}),
                 "备份文件缺少历史数据库");
  // Manifest and settings are both absent, and the manifest is the one that must be reported.
  expect_refused(zip_bytes({{"db/clipboard.db", "db"}}), "备份文件缺少 manifest.json");
  // The leading "PK" is enough to be taken for a ZIP, so the failure comes from reading the
  // payload and not from identification.
  expect_refused("PK not really a zip", "failed to read backup zip payload");
}

TEST_F(Extraction, GzipPayloadIsQuorvanesArchive) {
  // There is no manifest or settings file here: the entries required of a ZIP payload are not
  // required of a tar.
  auto staged = extract(
      tar_gz_bytes({{"images", "", S_IFDIR}, {"images/a.png", "png"}, {"quorvane.db", "db"}}));
  ASSERT_TRUE(staged.has_value()) << staged.error().full();
  EXPECT_EQ(staged->origin, ImportOrigin::Quorvane);
  EXPECT_EQ(sv::testing::read_file(staged->dir / "images/a.png"), "png");
}

TEST_F(Extraction, TarEntriesMustBePlainFilesAndFolders) {
  for (std::string path : {"./x", "a/../b", "../x", "/x"}) {
    expect_refused(tar_gz_bytes({{path, "data"}}), kInvalidEntryPath);
  }
  expect_refused(tar_gz_bytes({{"link", "/etc/passwd", S_IFLNK}}), kUnsupportedEntry);
  // Entry "b" has a regular file's mode and is still refused, so checking the mode alone would not
  // do.
  expect_refused(tar_gz_bytes({{"a", "x"}, {"b", "a", S_IFREG, true}}), kUnsupportedEntry);
  expect_refused(tar_gz_bytes({{"zeros", std::string(4 << 20, '\0')}}), kPayloadTooLarge,
                 {.max_total_bytes = 1 << 20});
  expect_refused(tar_gz_bytes({{"a", "1"}, {"b", "2"}}), kTooManyEntries, {.max_entries = 1});
  // Only the two gzip signature bytes are right, which selects the tar path before the reader
  // fails.
  expect_refused(std::string("\x1f\x8b garbage", 10), "failed to read Quorvane archive entry");
}

TEST_F(Extraction, APlainContainerCarriesItsPayloadUnsealed) {
  const std::string payload = zip_bytes(minimal_payload_entries());
  {
    // The block drops the staged folder at its end; otherwise expect_refused below would find it
    // in the parent and fail.
    auto staged = extract(test_support::container_bytes(
        kQuorvaneMagic, R"({"formatVersion":1,"mode":"plain"})", payload));
    ASSERT_TRUE(staged.has_value()) << staged.error().full();
    EXPECT_EQ(staged->origin, ImportOrigin::Own);
  }
  // The payload is the same readable ZIP, but the declared mode decides: a header that says
  // "encrypted" without the details for it is refused, never read as plain.
  expect_refused(test_support::container_bytes(
                     kBackupMagic, R"({"formatVersion":1,"mode":"encrypted"})", payload),
                 kInvalidEncryptedHeader);
  expect_refused("\x01\x02", kNotABackup);
}

}  // namespace
}  // namespace sv::core::backup
