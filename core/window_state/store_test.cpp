/*
 * Runs the store against real files in a temporary folder, with the log captured. Tests seed the
 * state folder before calling open(), since the store reads its files only when opened or
 * reloaded, and then compare three views: what the store returns, what the file holds and what was
 * logged. Opening a second store on the same folder stands for a restart. Save failures are
 * provoked by putting a folder where the geometry file belongs.
 */
#include "core/window_state/store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/fs/path_text.h"
#include "testing/captured_log.h"
#include "testing/temp_dir.h"

namespace sv::core::window_state {
namespace {

namespace stdfs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// With a monitor of scale 1.5 starting at x 1920, "clipboard" lands on it and "viewer" on the
// primary, so the two entries can take different paths through the conversion.
constexpr std::string_view kLegacyText =
    R"({"clipboard": {"x": 1920, "y": 0, "width": 800, "height": 600},
        "viewer": {"x": 100, "y": 100, "width": 300, "height": 200}})";

// A path set whose data directory is the default one under a temporary
// folder, and its "state" folder.
class StoreTest : public ::testing::Test {
 protected:
  // The identifier picks the data directory, which lets one test work with two directories under
  // the same temporary folder.
  paths::AppPaths app_paths(std::string_view identifier = "com.example.skelvoran") const {
    return *paths::resolve_app_paths(identifier, false, {.local_app_data = dir_.path()});
  }
  // Spelled out by hand rather than taken from the resolved paths, so the tests also check where
  // the store puts its folder.
  stdfs::path state_dir(std::string_view identifier = "com.example.skelvoran") const {
    return dir_ / identifier / "dev" / "state";
  }
  stdfs::path geometry_file() const { return state_dir() / kGeometryFileName; }
  std::shared_ptr<WindowStateStore> open() const {
    auto store = window_state_open(app_paths());
    EXPECT_TRUE(store) << store.error().full();
    return *store;
  }

  testing::TempDir dir_;
  // Collects the messages of every store opened in the test, so counts of warnings cover all of
  // them.
  sv::testing::CapturedLog log_;
};

TEST_F(StoreTest, EmptyFolderThenRoundTrip) {
  auto store = open();
  // Checked before anything is reopened, as each open logs this line again.
  EXPECT_THAT(log_.messages(log::Level::Info),
              ElementsAre("window state store ready at " + core::fs::path_utf8(state_dir())));
  EXPECT_EQ(window_state_file_path(*store), geometry_file());
  EXPECT_EQ(window_state_get(*store, "clipboard"), std::nullopt);
  EXPECT_FALSE(window_state_has_legacy(*store));

  const WindowGeometry panel{10, 20, 640, 480, 1.5};
  ASSERT_TRUE(window_state_put(*store, "clipboard", panel));
  EXPECT_EQ(window_state_get(*store, "clipboard"), panel);
  EXPECT_EQ(*read_geometry_file(testing::read_file(geometry_file())),
            (Geometries{{"clipboard", panel}}));

  // A negative, fractional x is valid and has to survive the file unchanged.
  const WindowGeometry moved{-300.5, 0, 700, 500, 2};
  ASSERT_TRUE(window_state_put(*store, "clipboard", moved));
  ASSERT_TRUE(window_state_put(*store, "viewer", panel));
  // A separate store has only the file to go by, so this proves the puts reached the disk and that
  // the second kept the first one's key.
  auto reopened = open();
  EXPECT_EQ(window_state_get(*reopened, "clipboard"), moved);
  EXPECT_EQ(window_state_get(*reopened, "viewer"), panel);
  EXPECT_THAT(log_.warnings(), IsEmpty());
}

TEST_F(StoreTest, InvalidGeometryChangesNothing) {
  auto store = open();
  const WindowGeometry good{0, 0, 640, 480, 1};
  ASSERT_TRUE(window_state_put(*store, "clipboard", good));
  // Taken after the good put, to show below that refused puts did not rewrite the file.
  const auto on_disk = testing::read_file(geometry_file());

  // One zero width, one zero scale and one x just past the limit.
  for (const WindowGeometry bad : {WindowGeometry{0, 0, 0, 480, 1}, WindowGeometry{0, 0, 1, 1, 0},
                                   WindowGeometry{1000000.5, 0, 1, 1, 1}}) {
    auto refused = window_state_put(*store, "clipboard", bad);
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error().message(), StartsWith("invalid window geometry: WindowGeometry {"));
  }
  EXPECT_EQ(window_state_get(*store, "clipboard"), good);
  EXPECT_EQ(testing::read_file(geometry_file()), on_disk);
}

// Loading does not validate: the negative width is returned by get, while put refuses the very
// same values.
TEST_F(StoreTest, GeometriesFromTheFileAreServedAsTheyStand) {
  testing::write_file(geometry_file(), R"({"clipboard": [0, 0, -5, 100, 1]})");
  auto store = open();
  EXPECT_EQ(window_state_get(*store, "clipboard"), (WindowGeometry{0, 0, -5, 100, 1}));
  EXPECT_FALSE(window_state_put(*store, "clipboard", {0, 0, -5, 100, 1}));
}

TEST_F(StoreTest, DamagedGeometryFileStartsEmptyAndIgnoresTheLegacyFile) {
  testing::write_file(geometry_file(), R"({"clipboard": {"x": 1, "y")");
  // This file is intact, so finding nothing pending shows it was passed over and did not merely
  // fail to parse.
  testing::write_file(state_dir() / kLegacyFileName, kLegacyText);
  auto store = open();
  ASSERT_EQ(log_.warnings().size(), 1u);
  EXPECT_THAT(log_.warnings()[0],
              StartsWith("failed to parse window state at " + core::fs::path_utf8(geometry_file()) +
                         ", using defaults: "));
  EXPECT_EQ(window_state_get(*store, "clipboard"), std::nullopt);
  EXPECT_FALSE(window_state_has_legacy(*store));

  // The next put replaces the damaged text with the whole map, here a single entry.
  ASSERT_TRUE(window_state_put(*store, "viewer", {1, 2, 3, 4, 1}));
  EXPECT_EQ(*read_geometry_file(testing::read_file(geometry_file())),
            (Geometries{{"viewer", {1, 2, 3, 4, 1}}}));
}

TEST_F(StoreTest, UnreadableGeometryFileIsAWarning) {
  stdfs::create_directories(geometry_file());  // exists, but cannot be read as a file
  auto store = open();
  // A folder in the file's place passes the existence check and then fails in the read, which logs
  // a different message from a parse failure.
  ASSERT_EQ(log_.warnings().size(), 1u);
  EXPECT_THAT(log_.warnings()[0],
              StartsWith("failed to read window state at " + core::fs::path_utf8(geometry_file()) +
                         ", using defaults: "));
  EXPECT_EQ(window_state_get(*store, "clipboard"), std::nullopt);
}

TEST_F(StoreTest, LegacyEntriesAreConvertedOnce) {
  testing::write_file(state_dir() / kLegacyFileName, kLegacyText);
  auto store = open();
  ASSERT_TRUE(window_state_has_legacy(*store));
  EXPECT_EQ(window_state_get(*store, "clipboard"), std::nullopt);

  // A geometry recorded meanwhile is newer than the 1.x entry of its key.
  const WindowGeometry viewer{5, 5, 50, 50, 1};
  // This put creates the geometry file, yet the pending entries stay: they live in memory, and the
  // files are not looked at again before a reload.
  ASSERT_TRUE(window_state_put(*store, "viewer", viewer));

  const MonitorArea monitors[] = {{1.0, 0, 0, 1920, 1080}, {1.5, 1920, 0, 2560, 1440}};
  auto converted = window_state_migrate_legacy(*store, monitors);
  ASSERT_TRUE(converted) << converted.error().full();
  // Only "clipboard" counts; "viewer" is skipped because the put above already gave it a geometry.
  EXPECT_EQ(*converted, 1u);
  EXPECT_FALSE(window_state_has_legacy(*store));
  // The corner x 1920 belongs to the second monitor: 1920 / 1.5 = 1280 and 600 / 1.5 = 400.
  EXPECT_EQ(window_state_get(*store, "clipboard"), (WindowGeometry{1280, 0, 800 / 1.5, 400, 1.5}));
  EXPECT_EQ(window_state_get(*store, "viewer"), viewer);
  EXPECT_THAT(log_.messages(log::Level::Info),
              ::testing::Contains("migrated 1 window state(s) from window-state.json"));
  EXPECT_EQ(testing::read_file(state_dir() / kLegacyFileName), kLegacyText);

  // Nothing pending any more: no write, and a new start reads the geometry file.
  stdfs::remove(geometry_file());
  EXPECT_EQ(*window_state_migrate_legacy(*store, monitors), 0u);
  // The file was removed first so that any write by the second conversion would bring it back.
  EXPECT_FALSE(stdfs::exists(geometry_file()));
  ASSERT_TRUE(window_state_put(*store, "viewer", viewer));
  // The 1.x file is still there, but the put has recreated the geometry file, which takes
  // precedence at the next open.
  EXPECT_FALSE(window_state_has_legacy(*open()));
}

TEST_F(StoreTest, ConversionWithoutMonitorsStillWritesAndClears) {
  testing::write_file(state_dir() / kLegacyFileName, kLegacyText);
  auto store = open();
  // No entry can be placed without a monitor, yet the save succeeds, so the pending entries are
  // dropped for good.
  EXPECT_EQ(*window_state_migrate_legacy(*store, {}), 0u);
  EXPECT_FALSE(window_state_has_legacy(*store));
  // The empty map is written too; its file keeps a later start from offering the 1.x entries
  // again.
  EXPECT_EQ(testing::read_file(geometry_file()), "{}");
}

TEST_F(StoreTest, UnreadableLegacyFileLeavesAnEmptyPendingSet) {
  // The x is not a whole number, so the file fails to parse; it exists, though, and so leaves an
  // empty pending set instead of none.
  testing::write_file(state_dir() / kLegacyFileName, R"({"clipboard": {"x": 0.5}})");
  auto store = open();
  EXPECT_EQ(log_.warnings().size(), 1u);
  EXPECT_TRUE(window_state_has_legacy(*store));
  EXPECT_EQ(*window_state_migrate_legacy(*store, {}), 0u);
  EXPECT_THAT(log_.messages(log::Level::Info),
              ::testing::Contains("migrated 0 window state(s) from window-state.json"));
  EXPECT_EQ(testing::read_file(geometry_file()), "{}");
  // The conversion of the empty set wrote "{}", so a new store finds a geometry file and no longer
  // reads the bad one.
  EXPECT_FALSE(window_state_has_legacy(*open()));
}

TEST_F(StoreTest, FailedSaveKeepsTheNewValueForTheNextSave) {
  auto store = open();
  // A non-empty folder in the geometry file's place makes the rename fail.
  testing::write_file(geometry_file() / "blocker", "");
  const WindowGeometry panel{1, 2, 3, 4, 1};
  auto failed = window_state_put(*store, "clipboard", panel);
  ASSERT_FALSE(failed);
  // The save writes this sibling first; the error names both paths because the rename onto the
  // folder is the step that failed.
  const auto tmp = state_dir() / (std::string(kGeometryFileName) + ".tmp");
  EXPECT_EQ(failed.error().message(), "failed to promote " + core::fs::path_utf8(tmp) + " to " +
                                          core::fs::path_utf8(geometry_file()));
  // The map is changed before the save, so the value is already served although the file lacks it.
  EXPECT_EQ(window_state_get(*store, "clipboard"), panel);

  stdfs::remove_all(geometry_file());
  ASSERT_TRUE(window_state_put(*store, "viewer", panel));
  // Two entries: the put of "viewer" saves the whole map and carries the earlier "clipboard"
  // along.
  EXPECT_EQ(read_geometry_file(testing::read_file(geometry_file()))->size(), 2u);
}

TEST_F(StoreTest, FailedConversionSaveKeepsThePendingEntries) {
  testing::write_file(state_dir() / kLegacyFileName, kLegacyText);
  auto store = open();
  testing::write_file(geometry_file() / "blocker", "");
  // One monitor at scale 1 holds both corners, (1920, 0) and (100, 100), so both entries convert
  // with their numbers unchanged.
  const MonitorArea monitors[] = {{1.0, 0, 0, 4000, 2000}};
  EXPECT_FALSE(window_state_migrate_legacy(*store, monitors));
  EXPECT_TRUE(window_state_has_legacy(*store));
  // The converted geometry is already served while its 1.x entry is still pending.
  EXPECT_EQ(window_state_get(*store, "viewer"), (WindowGeometry{100, 100, 300, 200, 1}));

  stdfs::remove_all(geometry_file());
  // The count is 0 because both keys are in the map by now, but the save still runs and writes
  // both entries.
  EXPECT_EQ(*window_state_migrate_legacy(*store, monitors), 0u);  // already converted in memory
  EXPECT_FALSE(window_state_has_legacy(*store));
  EXPECT_EQ(read_geometry_file(testing::read_file(geometry_file()))->size(), 2u);
}

TEST_F(StoreTest, ReloadFollowsTheDataDirectory) {
  auto store = open();
  ASSERT_TRUE(window_state_put(*store, "clipboard", {1, 2, 3, 4, 1}));
  const auto old_file = testing::read_file(geometry_file());

  const std::string_view other = "com.example.other";
  // The other directory holds just the 1.x file, so after the reload the store has pending entries
  // and no geometries.
  testing::write_file(state_dir(other) / kLegacyFileName, kLegacyText);
  ASSERT_TRUE(window_state_reload(*store, app_paths(other)));
  EXPECT_EQ(window_state_file_path(*store), state_dir(other) / kGeometryFileName);
  // Geometries of the former directory are replaced, not merged.
  EXPECT_EQ(window_state_get(*store, "clipboard"), std::nullopt);
  EXPECT_TRUE(window_state_has_legacy(*store));
  // The old file keeps its text and the new folder gains no geometry file: a reload only reads.
  EXPECT_EQ(testing::read_file(geometry_file()), old_file);
  EXPECT_FALSE(stdfs::exists(state_dir(other) / kGeometryFileName));
}

TEST_F(StoreTest, StateFolderThatCannotBeMadeFailsOpenAndReload) {
  auto store = open();
  ASSERT_TRUE(window_state_put(*store, "clipboard", {1, 2, 3, 4, 1}));

  const std::string_view blocked = "com.example.blocked";
  // A plain file where the state folder belongs makes creating that folder fail.
  testing::write_file(dir_ / blocked / "dev" / "state", "");
  auto opened = window_state_open(app_paths(blocked));
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message(),
            "failed to create dir at " + core::fs::path_utf8(state_dir(blocked)));

  EXPECT_FALSE(window_state_reload(*store, app_paths(blocked)));
  // The folder is resolved before the store is changed, so path and geometries are still those of
  // the first directory.
  EXPECT_EQ(window_state_file_path(*store), geometry_file());
  EXPECT_EQ(window_state_get(*store, "clipboard"), (WindowGeometry{1, 2, 3, 4, 1}));
}

}  // namespace
}  // namespace sv::core::window_state
