// The data folder on Windows: LocalAppData and portable mode, in folders
// whose names hold characters of any script and blanks.

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <io.h>

#include "core/fs/path_text.h"
#include "core/paths/app_paths.h"
#include "core/paths/storage_records.h"
#include "core/process/launch.h"
#include "testing/read_to_end.h"
#include "testing/temp_dir.h"

namespace sv::core::paths {
namespace {

using sv::testing::read_to_end;

namespace stdfs = std::filesystem;

constexpr std::string_view kIdentifier = "com.example.skelvoran";
TEST(AppPathsWindows, TheDataFolderLivesUnderLocalAppDataWhateverItsName) {
  sv::testing::TempDir dir;
  const stdfs::path local = dir / "用户 数据" / "Local App Data";
  // No executable is given, so there is no folder to search for a marker and the normal layout
  // applies.
  auto paths = resolve_app_paths(kIdentifier, false, {.local_app_data = local});
  ASSERT_TRUE(paths) << paths.error().full();
  const stdfs::path env = local / kIdentifier / "dev";
  EXPECT_EQ(environment_data_dir(*paths), env);

  // This first resolution writes the manifest that is read back below.
  auto data = resolve_data_dir(*paths);
  ASSERT_TRUE(data) << data.error().full();
  EXPECT_EQ(*data, env);
  auto db = db_file_path(*paths);
  ASSERT_TRUE(db) << db.error().full();
  EXPECT_TRUE(stdfs::is_directory(env / "db"));
  // The manifest names the folder in UTF-8, and reads back to the same path.
  auto manifest = read_storage_manifest(storage_json_path(env));
  ASSERT_TRUE(manifest) << manifest.error().full();
  EXPECT_EQ(manifest->data_dir, fs::path_utf8(env));
  // Windows paths are UTF-16 and the manifest is UTF-8. A character lost in either direction would
  // send the next start to another folder.
  EXPECT_EQ(fs::path_from_utf8(manifest->data_dir), env);
}

TEST(AppPathsWindows, AMovedDataFolderWithAChineseNameIsFoundAgain) {
  sv::testing::TempDir dir;
  const stdfs::path local = dir / "Local";
  const stdfs::path moved = dir / "移动 后的 数据";
  auto first = resolve_app_paths(kIdentifier, false, {.local_app_data = local});
  ASSERT_TRUE(first);
  // The first path set serves only to learn the environment folder; it is never resolved to a data
  // directory.
  const stdfs::path env = environment_data_dir(*first);
  stdfs::create_directories(moved);
  // Written as literal JSON rather than through StorageIdentity, so the test also pins the key
  // names and the time format on disk.
  sv::testing::write_file(
      moved / ".skelvoran-storage.json",
      R"({"version":1,"environment":"dev","createdAt":"2026-01-02T03:04:05Z"})");
  ASSERT_TRUE(write_storage_manifest(storage_json_path(env), new_storage_manifest(false, moved)));

  // A new path set stands for the next start of the program and has to find the folder from the
  // files alone.
  auto again = resolve_app_paths(kIdentifier, false, {.local_app_data = local});
  ASSERT_TRUE(again);
  auto resolution = read_storage_bootstrap(*again);
  ASSERT_TRUE(resolution) << resolution.error().full();
  EXPECT_EQ(resolution->data_dir, moved);
  EXPECT_EQ(resolution->unavailable_dir, std::nullopt);
}

TEST(AppPathsWindows, TheSystemNamesLocalAppDataAndTheExecutable) {
  const HostLocations host = current_host_locations();
  wchar_t* known = nullptr;
  ASSERT_TRUE(SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &known)));
  // The path copies the text, so the system's buffer can be freed right after.
  const stdfs::path expected(known);
  ::CoTaskMemFree(known);
  EXPECT_EQ(host.local_app_data, expected);
  EXPECT_EQ(local_app_data_dir(host), expected);
  // The fixed buffer is enough only while the test program's own path is shorter than MAX_PATH.
  wchar_t own[MAX_PATH];
  ::GetModuleFileNameW(nullptr, own, MAX_PATH);
  EXPECT_EQ(host.executable, stdfs::path(own));
  // A relative folder is refused, and Windows has no home to fall back to.
  EXPECT_FALSE(local_app_data_dir({.local_app_data = stdfs::path("relative")}));
}

// Portable mode as the program meets it: a copy of a program in a folder
// with a Chinese name and blanks, with and without "portable.txt" beside it.
TEST(AppPathsWindows, PortableModeFollowsTheMarkerBesideTheExecutable) {
  sv::testing::TempDir dir;
  const stdfs::path folder = dir / "便携 版 Skelvoran";
  stdfs::create_directories(folder);
  const stdfs::path program = folder / "skelvoran.exe";
  // The probe prints the portable folder it finds for its own location, so it has to run from
  // inside the test folder.
  stdfs::copy_file(SV_PORTABLE_PROBE, program);
  // Starts a new process for each question and returns what it printed.
  const auto portable_dir = [&program] {
    auto launched =
        process::launch_process({.executable = program, .output = process::StandardStream::Pipe});
    EXPECT_TRUE(launched) << launched.error().full();
    // An ASSERT cannot be used in a lambda that returns a value. The empty text matches neither
    // expected answer, so the test still fails.
    if (!launched) return std::string();
    // Reading to the end comes before the wait, since a child blocked on a full pipe would never
    // exit. The wait matters too: Windows does not delete a program file that is still running.
    std::string out = read_to_end(launched->output.get());
    ::WaitForSingleObject(launched->process.get(), 30000);
    return out;
  };
  EXPECT_EQ(portable_dir(), "<none>");
  sv::testing::write_file(folder / "portable.txt", "");
  EXPECT_EQ(portable_dir(), fs::path_utf8(folder / "data"));

  // The same folder is now resolved inside the test process, as a production run, hence "prod"
  // below.
  auto paths = resolve_app_paths(kIdentifier, true,
                                 {.local_app_data = dir / "Local", .executable = program});
  ASSERT_TRUE(paths);
  EXPECT_EQ(paths->portable_dir, folder / "data");
  EXPECT_EQ(paths->log_dir, folder / "data" / "logs");
  auto data = resolve_data_dir(*paths);
  ASSERT_TRUE(data) << data.error().full();
  EXPECT_EQ(*data, folder / "data" / "prod");
  // The marker wins over the local data folder that was also given, which is not even created.
  EXPECT_FALSE(stdfs::exists(dir / "Local"));
}

}  // namespace
}  // namespace sv::core::paths
