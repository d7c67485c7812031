/*
 * Follows the choice of a data directory from the host's folders to a path set, then through the
 * storage manifest and the identity file to the directory in use. The fixture sets up fake host
 * folders, and its helpers write the records a case needs before resolution runs. That order
 * matters: a successful resolution is remembered by a path set and its copies, so a case that
 * changes files afterwards calls paths() again to have them noticed. Results are judged by the
 * returned directories, the captured warnings and the manifest left on disk. The last tests check
 * path comparison, self-test identifiers and environment names without the fixture.
 */
#include "core/paths/app_paths.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "core/fs/path_text.h"
#include "core/paths/app_identifier.h"
#include "testing/captured_log.h"
#include "core/paths/environment.h"
#include "core/paths/storage_records.h"
#include "testing/temp_dir.h"

namespace sv::core::paths {
namespace {

namespace stdfs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::string_view kIdentifier = "com.example.skelvoran";

// A user's folders inside a temporary directory: the local data folder
// ("share"), the home and the executable ("bin/skelvoran").
class PathsTest : public ::testing::Test {
 protected:
  // The home stays unset and neither folder is created here, so a test can tell from "share"
  // existing that something was written.
  HostLocations host() const {
    return {.local_app_data = dir_ / "share", .executable = dir_ / "bin" / "skelvoran"};
  }
  // Dereferences without a check, so it suits only cases where the path set itself must resolve.
  // Each call gives a set that has remembered nothing yet.
  AppPaths paths(bool production = false) const {
    return *resolve_app_paths(kIdentifier, production, host());
  }
  // Spells the expected folder out by hand, so that environment_data_dir() is checked against
  // something other than its own result.
  stdfs::path env_dir(bool production = false) const {
    return dir_ / "share" / kIdentifier / (production ? "prod" : "dev");
  }
  stdfs::path manifest_path() const { return env_dir() / "storage.json"; }

  // Starts from a valid dev manifest and overwrites two fields, which lets a test produce a
  // mismatch. The ASSERT leaves only this helper on failure; the calling test carries on.
  void write_manifest(const stdfs::path& data_dir, std::string_view environment = "dev",
                      std::uint16_t version = 1) const {
    auto manifest = new_storage_manifest(false, data_dir);
    manifest.environment = environment;
    manifest.version = version;
    ASSERT_TRUE(write_storage_manifest(manifest_path(), manifest));
  }
  // A moved data directory marked with an identity of `environment`.
  stdfs::path moved_dir(std::string_view environment = "dev", std::uint16_t version = 1) const {
    // The folder is the same on every call, so a later call replaces the identity written by an
    // earlier one.
    const auto moved = dir_ / "moved";
    testing::write_file(
        moved / ".skelvoran-storage.json",
        json::write_text(StorageIdentity{version, std::string(environment), time::now_utc()}));
    return moved;
  }
  // A missing and an unreadable manifest both come back as nullopt, so tests assert that there is
  // a value before they look into it.
  std::optional<StorageManifest> manifest_on_disk() const {
    auto read = read_storage_manifest(manifest_path());
    return read ? std::optional(*read) : std::nullopt;
  }

  // GoogleTest builds a new fixture for each test, so neither the folder nor the recorded warnings
  // carry over from one test to the next.
  testing::TempDir dir_;
  sv::testing::CapturedLog log_;
};

#ifndef _WIN32
// Left out on Windows, where local_app_data_dir() has no home fallback and a path such as
// "/x/data" is not absolute for want of a drive.
TEST_F(PathsTest, LocalAppDataFollowsXdgThenHome) {
  struct Case {
    std::optional<stdfs::path> xdg, home;
    std::optional<stdfs::path> expected;
  };
  const Case cases[] = {
      {"/x/data", "/home/u", "/x/data"},
      {"relative/data", "/home/u", "/home/u/.local/share"},  // relative values are ignored
      {std::nullopt, "/home/u", "/home/u/.local/share"},
      {std::nullopt, "relative-home", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(local_app_data_dir({.local_app_data = c.xdg, .home = c.home}), c.expected);
  }
  // With no host folder at all, the path set is refused rather than placed relative to the working
  // directory.
  auto unresolved = resolve_app_paths(kIdentifier, false, {});
  ASSERT_FALSE(unresolved);
  EXPECT_EQ(unresolved.error().full(), "failed to resolve app local data dir");
}
#endif

TEST_F(PathsTest, NormalLayoutCreatesNothingUntilResolved) {
  const auto p = paths(true);
  EXPECT_EQ(p.app_dir, dir_ / "share" / kIdentifier);
  // The log folder sits beside the environment folder, not inside it.
  EXPECT_EQ(p.log_dir, dir_ / "share" / kIdentifier / "logs");
  EXPECT_EQ(p.portable_dir, std::nullopt);
  EXPECT_TRUE(p.production);
  EXPECT_EQ(environment_data_dir(p), env_dir(true));
  EXPECT_EQ(extensions_dir_path(p), env_dir(true) / "extensions");
  // Up to here paths have only been computed; the first write comes with read_storage_bootstrap().
  EXPECT_FALSE(stdfs::exists(dir_ / "share"));
}

TEST_F(PathsTest, FirstStartWritesTheManifestAndUsesTheDefault) {
  const auto p = paths();
  auto resolution = read_storage_bootstrap(p);
  ASSERT_TRUE(resolution) << resolution.error().full();
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  // The empty second field means that no moved directory was found missing.
  EXPECT_EQ(*resolution, (StorageResolution{env_dir(), std::nullopt}));

  const auto manifest = manifest_on_disk();
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->version, 1);
  EXPECT_EQ(manifest->environment, "dev");
  EXPECT_EQ(manifest->data_dir, core::fs::path_utf8(env_dir()));
  EXPECT_THAT(log_.warnings(), IsEmpty());
}

TEST_F(PathsTest, LayoutUnderTheDataDirectory) {
  const auto p = paths();
  // These two getters only name their folders. The database getter below creates the parent of its
  // file, and the state getter creates the folder it returns.
  EXPECT_EQ(*config_dir_path(p), env_dir() / "config");
  EXPECT_EQ(*resources_dir_path(p), env_dir() / "resources");
  EXPECT_FALSE(stdfs::exists(env_dir() / "config"));
  EXPECT_FALSE(stdfs::exists(env_dir() / "resources"));

  EXPECT_EQ(*db_file_path(p), env_dir() / "db" / "clipboard.db");
  EXPECT_TRUE(stdfs::is_directory(env_dir() / "db"));
  EXPECT_EQ(*state_dir_path(p), env_dir() / "state");
  EXPECT_TRUE(stdfs::is_directory(env_dir() / "state"));
}

TEST_F(PathsTest, LayoutFolderThatCannotBeMade) {
  const auto p = paths();
  // A plain file under the folder's name makes its creation fail whatever rights the test runs
  // with.
  testing::write_file(env_dir() / "db", "");
  testing::write_file(env_dir() / "state", "");
  auto db = db_file_path(p);
  ASSERT_FALSE(db);
  // message() holds the outermost text alone, so the system's own wording of the cause does not
  // matter here.
  EXPECT_EQ(db.error().message(),
            "failed to create db dir at " + core::fs::path_utf8(env_dir() / "db"));
  auto state = state_dir_path(p);
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error().message(),
            "failed to create dir at " + core::fs::path_utf8(env_dir() / "state"));
}

TEST_F(PathsTest, PortableModeKeepsEverythingBesideTheExecutable) {
  // The marker works by being there: its text is arbitrary here and empty in the Windows test.
  testing::write_file(dir_ / "bin" / "portable.txt", "anything");
  const auto portable_env = dir_ / "bin" / "data" / "dev";
  // A manifest in the portable environment folder has no effect.
  testing::write_file(portable_env / "storage.json", "not even json");

  const auto p = paths();
  EXPECT_EQ(p.portable_dir, dir_ / "bin" / "data");
  EXPECT_EQ(p.log_dir, dir_ / "bin" / "data" / "logs");
  EXPECT_EQ(*resolve_data_dir(p), portable_env);
  EXPECT_EQ(extensions_dir_path(p), portable_env / "extensions");
  // The stray manifest was neither parsed, which would have logged a warning, nor rewritten.
  EXPECT_EQ(testing::read_file(portable_env / "storage.json"), "not even json");
  EXPECT_FALSE(stdfs::exists(dir_ / "share"));
  EXPECT_THAT(log_.warnings(), IsEmpty());
}

TEST_F(PathsTest, PortableMarkerMustBeARegularFile) {
  // A directory named like the marker exists but is not a regular file, so it must not switch
  // portable mode on.
  stdfs::create_directories(dir_ / "bin" / "portable.txt");
  EXPECT_EQ(portable_data_dir(dir_ / "bin" / "skelvoran"), std::nullopt);
  EXPECT_EQ(portable_data_dir("skelvoran"), std::nullopt);  // no folder at all
  EXPECT_EQ(paths().portable_dir, std::nullopt);
}

TEST_F(PathsTest, MovedDirectoryIsUsedWhenItsIdentityFits) {
  const auto moved = moved_dir();
  write_manifest(moved);
  // Kept to show that using a fitting moved directory does not rewrite the manifest.
  const auto before = testing::read_file(manifest_path());

  const auto p = paths();
  EXPECT_EQ(*read_storage_bootstrap(p), (StorageResolution{moved, std::nullopt}));
  EXPECT_EQ(*db_file_path(p), moved / "db" / "clipboard.db");
  // Installation-wide files stay in the environment folder.
  EXPECT_EQ(extensions_dir_path(p), env_dir() / "extensions");
  EXPECT_TRUE(paths_differ(*resolve_data_dir(p), environment_data_dir(p)));
  EXPECT_EQ(testing::read_file(manifest_path()), before);
  EXPECT_THAT(log_.warnings(), IsEmpty());
}

TEST_F(PathsTest, DefaultDirectoryWrittenDifferentlyIsStillTheDefault) {
  stdfs::create_directories(env_dir());
  write_manifest(core::fs::path_utf8(env_dir()) + "/./");  // no identity file needed
  // The result keeps the manifest's spelling. Path equality goes element by element, so "dev/./"
  // is not equal to "dev" and the expected value has to repeat the suffix.
  EXPECT_EQ(*resolve_data_dir(paths()), stdfs::path(core::fs::path_utf8(env_dir()) + "/./"));
  EXPECT_THAT(log_.warnings(), IsEmpty());
}

TEST_F(PathsTest, MissingMovedDirectoryIsRememberedForLater) {
  const auto moved = dir_ / "moved";
  write_manifest(moved);
  const auto before = testing::read_file(manifest_path());

  // The run falls back to the default, while the second field carries the missing directory to the
  // caller.
  EXPECT_EQ(*read_storage_bootstrap(paths()), (StorageResolution{env_dir(), moved}));
  EXPECT_THAT(log_.warnings(), ElementsAre("storage data dir " + core::fs::path_utf8(moved) +
                                           " is missing, falling back to default data dir"));
  // The manifest must still name the moved directory, or the start after its return could not find
  // it.
  EXPECT_EQ(testing::read_file(manifest_path()), before);

  // Once it is back, the next start uses it again.
  moved_dir();
  EXPECT_EQ(*read_storage_bootstrap(paths()), (StorageResolution{moved, std::nullopt}));
}

TEST_F(PathsTest, ForeignOrOutdatedManifestIsReset) {
  struct Case {
    std::string_view environment;
    std::uint16_t version;
  };
  // "DEV" shows that the name is compared by case, and versions 2 and 0 that a newer and an older
  // number are both refused.
  for (const auto& c : {Case{"prod", 1}, Case{"DEV", 1}, Case{"dev", 2}, Case{"dev", 0}}) {
    log_.clear();
    // The identity in the moved directory fits, so only the manifest's own fields can cause the
    // reset. It is written anew each round because the round before replaced it.
    write_manifest(moved_dir(), c.environment, c.version);
    EXPECT_EQ(*resolve_data_dir(paths()), env_dir()) << c.environment << c.version;
    EXPECT_THAT(log_.warnings(),
                ElementsAre("storage manifest metadata mismatch, using default data dir"));
    const auto manifest = manifest_on_disk();
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->version, 1);
    EXPECT_EQ(manifest->environment, "dev");
    // Unlike a missing directory, a mismatch overwrites the manifest, and the moved location is
    // lost from it.
    EXPECT_EQ(manifest->data_dir, core::fs::path_utf8(env_dir()));
  }
}

TEST_F(PathsTest, MovedDirectoryOfAnotherEnvironmentIsForgotten) {
  struct Case {
    std::string_view label;
    // Called inside the loop, because the first two cases write to the same folder; made in
    // advance, both would hold the version 2 identity.
    std::function<stdfs::path()> make_dir;
  };
  const Case cases[] = {
      {"identity of prod", [&] { return moved_dir("prod"); }},
      {"identity version 2", [&] { return moved_dir("dev", 2); }},
      {"no identity",
       [&] {
         stdfs::create_directories(dir_ / "plain");
         return dir_ / "plain";
       }},
  };
  for (const auto& c : cases) {
    log_.clear();
    const auto moved = c.make_dir();
    write_manifest(moved);
    EXPECT_EQ(*resolve_data_dir(paths()), env_dir()) << c.label;
    EXPECT_THAT(log_.warnings(),
                ElementsAre("storage data dir " + core::fs::path_utf8(moved) +
                            " identity mismatch, falling back to default data dir"))
        << c.label;
    ASSERT_TRUE(manifest_on_disk());
    // The manifest now names the default, so later starts no longer look at the refused directory.
    EXPECT_EQ(manifest_on_disk()->data_dir, core::fs::path_utf8(env_dir())) << c.label;
  }
}

TEST_F(PathsTest, ProductionRunAcceptsProductionIdentity) {
  // The same "prod" identity that a dev run refuses above must be accepted once the manifest and
  // the run are production too.
  const auto moved = moved_dir("prod");
  auto manifest = new_storage_manifest(true, moved);
  ASSERT_TRUE(write_storage_manifest(env_dir(true) / "storage.json", manifest));
  EXPECT_EQ(*resolve_data_dir(paths(true)), moved);
}

TEST_F(PathsTest, DamagedManifestIsKeptAndTheDefaultUsedForThisRun) {
  // The samples are text that is not JSON, JSON that lacks required fields, and a byte that cannot
  // occur in UTF-8.
  const std::string_view damaged[] = {"not json", R"({"version": 1})", "\xff"};
  for (auto text : damaged) {
    log_.clear();
    testing::write_file(manifest_path(), text);
    EXPECT_EQ(*read_storage_bootstrap(paths()), (StorageResolution{env_dir(), std::nullopt}));
    // The "\xff" sample fails the UTF-8 check while the file is read, before parsing starts, hence
    // the other verb.
    const auto verb = text == "\xff" ? "read " : "parse ";
    EXPECT_THAT(log_.warnings(),
                ElementsAre("storage manifest unreadable, using default data dir: failed to " +
                            std::string(verb) + core::fs::path_utf8(manifest_path())));
    // A damaged manifest keeps its bytes, whereas a readable one with the wrong environment or
    // version is replaced.
    EXPECT_EQ(testing::read_file(manifest_path()), text);
  }
}

TEST_F(PathsTest, UnreadableIdentityKeepsTheMovedLocation) {
  const auto moved = moved_dir();
  write_manifest(moved);
  const auto before = testing::read_file(manifest_path());
  const auto identity_path = moved / ".skelvoran-storage.json";
  const auto good_identity = testing::read_file(identity_path);

  struct Case {
    std::string_view content;
    std::string reason;
  };
  const Case cases[] = {
      {"{\"version\": 1", "failed to parse storage identity"},
      {"\xff", "failed to read storage identity " + core::fs::path_utf8(identity_path)},
  };
  for (const auto& c : cases) {
    log_.clear();
    testing::write_file(identity_path, c.content);
    // The moved directory exists, so it is not reported as unavailable even though the default is
    // used.
    EXPECT_EQ(*read_storage_bootstrap(paths()), (StorageResolution{env_dir(), std::nullopt}));
    EXPECT_THAT(log_.warnings(),
                ElementsAre("storage data dir " + core::fs::path_utf8(moved) +
                            " identity unreadable, falling back to default data dir: " + c.reason));
    // As the manifest is untouched, repairing the identity file alone brings the moved directory
    // back below.
    EXPECT_EQ(testing::read_file(manifest_path()), before);
  }

  // Repaired, the moved directory is used again.
  testing::write_file(identity_path, good_identity);
  EXPECT_EQ(*resolve_data_dir(paths()), moved);
}

TEST_F(PathsTest, ResolutionIsRememberedPerPathSet) {
  const auto moved = moved_dir();
  write_manifest(moved);
  const auto p = paths();
  // Copied before anything is resolved, so the copy can only know the result if both share one
  // memo.
  const auto copy = p;
  ASSERT_EQ(*resolve_data_dir(p), moved);

  // Without a manifest a fresh resolution ends at the default, so getting the moved directory
  // proves that the result was remembered.
  stdfs::remove(manifest_path());
  EXPECT_EQ(*resolve_data_dir(p), moved);
  EXPECT_EQ(*resolve_data_dir(copy), moved);         // copies share the memo
  EXPECT_EQ(*resolve_data_dir(paths()), env_dir());  // a new path set resolves afresh
}

TEST_F(PathsTest, ConcurrentFirstCallersShareOneResolution) {
  // This directory is never created, so each resolution that really runs logs one warning, and the
  // number of warnings counts the runs.
  write_manifest(dir_ / "unplugged");
  const auto p = paths();
  // The slots exist before the threads start and the vector does not grow, so the references stay
  // valid. Each thread writes its own slot and needs no lock.
  std::vector<std::optional<StorageResolution>> seen(8);
  {
    // A jthread joins when destroyed, so the end of this block waits for every thread before the
    // slots are read.
    std::vector<std::jthread> threads;
    for (auto& slot : seen) {
      threads.emplace_back([copy = p, &slot] {
        auto r = read_storage_bootstrap(copy);
        if (r) slot = *r;
      });
    }
  }
  for (const auto& r : seen) {
    // A call that failed left its slot empty, which does not compare equal either.
    EXPECT_EQ(r, (StorageResolution{env_dir(), dir_ / "unplugged"}));
  }
  EXPECT_EQ(log_.warnings().size(), 1u);  // the manifest was looked at once
}

TEST_F(PathsTest, FailedResolutionIsRetried) {
  const auto p = paths();
  // A regular file in place of the app folder keeps the environment folder below it from being
  // created.
  testing::write_file(p.app_dir, "a file where the app folder belongs");
  auto blocked = read_storage_bootstrap(p);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().message(),
            "failed to create bootstrap dir at " + core::fs::path_utf8(env_dir()));

  stdfs::remove(p.app_dir);
  // The same path set succeeds now, so the failure was not remembered.
  EXPECT_EQ(*resolve_data_dir(p), env_dir());
}

TEST_F(PathsTest, ManifestThatCannotBeRewrittenFailsTheResolution) {
  // The foreign environment forces a reset, and with it a rewrite of the manifest.
  write_manifest(moved_dir(), "prod");
  // A directory that is not empty occupies the name of the temporary file, so the write fails
  // before any rename is tried.
  testing::write_file(env_dir() / "storage.json.tmp" / "keep", "");
  const auto p = paths();
  auto failed = read_storage_bootstrap(p);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(),
            "failed to write " + core::fs::path_utf8(env_dir() / "storage.json.tmp"));

  stdfs::remove_all(env_dir() / "storage.json.tmp");
  EXPECT_EQ(*resolve_data_dir(p), env_dir());  // nothing was remembered
}

TEST(PathsDiffer, ComparesComponentsOnly) {
  struct Case {
    std::string_view a, b;
    bool differ;
  };
  // Doubled and trailing slashes and "." do not count, but letter case and a leading slash do.
  // ".." is not folded away: if "x" were a symbolic link, "/data/x/../prod" could lie somewhere
  // else.
  const Case cases[] = {
      {"/data/prod", "/data/prod", false},  {"/data/prod", "/data/prod/", false},
      {"/data//prod", "/data/prod", false}, {"/data/./prod/.", "/data/prod", false},
      {"/data/prod", "/data/dev", true},    {"/data/prod", "/data/Prod", true},
      {"/data/prod", "data/prod", true},    {"/data/x/../prod", "/data/prod", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(paths_differ(c.a, c.b), c.differ) << c.a << " vs " << c.b;
  }
}

TEST(AppIdentifier, SelfTestNameMustBeFolderSafe) {
  EXPECT_EQ(*selftest_app_identifier("list-bench"), "com.gwenlarch.skelvoran.selftest-list-bench");
  EXPECT_EQ(*selftest_app_identifier("Smoke2"), "com.gwenlarch.skelvoran.selftest-Smoke2");
  // Separators of both kinds, dots, blanks, a letter outside ASCII and the empty name are all
  // refused, so the name can neither leave nor split its folder.
  for (std::string_view bad : {"", "../x", "a/b", "a b", "a.b", "é", "a\\b"}) {
    auto id = selftest_app_identifier(bad);
    ASSERT_FALSE(id) << bad;
    EXPECT_THAT(id.error().message(), ::testing::EndsWith("may hold only letters, digits and '-'"));
  }
}

TEST(Environment, BuildEnvironmentIsProdOrDev) {
  EXPECT_EQ(environment_text(true), "prod");
  EXPECT_EQ(environment_text(false), "dev");
  // Holds for either build: in a dev build production_build() is false, which gives "dev" again.
  EXPECT_EQ(environment_text(production_build()), build_environment());
}

}  // namespace
}  // namespace sv::core::paths
