/*
 * Checks the monitor areas on their own and then the conversion against real files in a temporary
 * folder. Each conversion test writes a 1.x file, opens a store on that folder, converts, and
 * looks at both the store and the captured log. Opening a second store on the same folder stands
 * for the next start of the program.
 */
#include "app/platform/window_state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testing/captured_log.h"
#include "testing/temp_dir.h"

namespace sv::app::platform {
namespace {

namespace ws = core::window_state;

os::MonitorInfo monitor(std::int32_t left, std::int32_t top, std::int32_t right,
                        std::int32_t bottom, std::uint32_t dpi) {
  // The conversion reads just the monitor rectangle and the DPI, so one rectangle fills both
  // places and zeros fill the rest.
  const os::Rect rect{left, top, right, bottom};
  return {rect, rect, 0, 0, dpi};
}

void write(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  // The temporary stream closes at the end of the statement, so the file is complete before a
  // store loads it.
  std::ofstream(path, std::ios::binary) << text;
}

TEST(MonitorAreas, ScaleFromTheDpiAndSidesBelowOneAsZero) {
  const os::MonitorInfo monitors[] = {monitor(0, 0, 1920, 1080, 96),
                                      monitor(1920, -200, 3840, 880, 144),
                                      monitor(10, 10, 5, 10, 120)};
  const std::vector<ws::MonitorArea> areas = monitor_areas(monitors);
  ASSERT_EQ(areas.size(), 3U);
  EXPECT_EQ(areas[0].scale, 1.0);
  EXPECT_EQ(areas[1].scale, 1.5);
  EXPECT_EQ(areas[1].left, 1920);
  EXPECT_EQ(areas[1].top, -200);
  EXPECT_EQ(areas[1].width, 1920U);
  EXPECT_EQ(areas[1].height, 1080U);
  // Right 5 minus left 10 is -5, and bottom 10 minus top 10 is 0; both sides count as 0, while 120
  // / 96 still gives a scale of 1.25.
  EXPECT_EQ(areas[2].width, 0U);
  EXPECT_EQ(areas[2].height, 0U);
  EXPECT_EQ(areas[2].scale, 1.25);
}

class LegacyConversion : public ::testing::Test {
 protected:
  std::filesystem::path state_dir() const { return dir_ / "state"; }
  // Loads the folder anew on each call, so the result depends on what is on disk at that moment.
  std::unique_ptr<ws::WindowStateStore> open() const {
    return std::make_unique<ws::WindowStateStore>(state_dir(), ws::window_state_load(state_dir()));
  }
  testing::TempDir dir_;
};

TEST_F(LegacyConversion, ConvertsOnceWithTheMonitorsOfTheDesktop) {
  // The first entry lies on the second monitor (144 DPI); the second exactly
  // on the right edge of every monitor; the third has no width.
  write(state_dir() / ws::kLegacyFileName,
        R"({"clipboard": {"x": 1920, "y": 0, "width": 800, "height": 600},
            "edge": {"x": 3840, "y": 0, "width": 100, "height": 100},
            "empty": {"x": 10, "y": 10, "width": 0, "height": 100}})");
  const os::MonitorInfo monitors[] = {monitor(0, 0, 1920, 1080, 96),
                                      monitor(1920, 0, 3840, 1080, 144)};
  {
    testing::CapturedLog log;
    auto store = open();
    convert_legacy_window_state(*store, monitors);
    const auto clipboard = ws::window_state_get(*store, "clipboard");
    ASSERT_TRUE(clipboard);
    // The second monitor's scale is 144 / 96 = 1.5, so x is 1920 / 1.5 = 1280, the width 800 / 1.5
    // = 533.33 and the height 600 / 1.5 = 400.
    EXPECT_EQ(clipboard->x, 1280);
    EXPECT_EQ(clipboard->y, 0);
    EXPECT_NEAR(clipboard->width, 533.33, 0.01);
    EXPECT_EQ(clipboard->height, 400);
    EXPECT_EQ(clipboard->scale, 1.5);
    // A right edge is exclusive: x = 3840 lies on neither monitor, so this entry is dropped.
    // Together with the one without a width, that leaves a count of 1 in the log line.
    EXPECT_EQ(ws::window_state_get(*store, "edge"), std::nullopt);
    EXPECT_EQ(ws::window_state_get(*store, "empty"), std::nullopt);
    EXPECT_EQ(log.lines().back(),
              "INFO Skelvoran::platform::window_state converted 1 window state(s) from 1.x with 2 "
              "monitor(s)");
  }
  // The next start finds the geometry file and logs nothing about 1.x.
  testing::CapturedLog log;
  auto store = open();
  convert_legacy_window_state(*store, monitors);
  for (const std::string& line : log.lines()) EXPECT_EQ(line.find("1.x"), std::string::npos);
  EXPECT_TRUE(ws::window_state_get(*store, "clipboard"));
}

TEST_F(LegacyConversion, AFailedSaveKeepsTheEntriesForTheNextStart) {
  write(state_dir() / ws::kLegacyFileName,
        R"({"clipboard": {"x": 100, "y": 100, "width": 800, "height": 600}})");
  // The store is opened before the folder below blocks the geometry file, so loading succeeds and
  // the save alone fails.
  auto store = open();
  // A folder where the geometry file belongs: the save fails.
  std::filesystem::create_directories(state_dir() / ws::kGeometryFileName);
  testing::CapturedLog log;
  const os::MonitorInfo monitors[] = {monitor(0, 0, 1920, 1080, 96)};
  convert_legacy_window_state(*store, monitors);
  ASSERT_FALSE(log.lines().empty());
  EXPECT_EQ(log.lines().back().rfind("WARN Skelvoran::platform::window_state the 1.x window state "
                                     "could not be converted: ",
                                     0),
            0U)
      << log.lines().back();
  EXPECT_TRUE(ws::window_state_has_legacy(*store));
}

}  // namespace
}  // namespace sv::app::platform
