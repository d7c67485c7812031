/*
 * Checks the device file's text against real Python output, its loading against a table of good
 * and bad files, and the cache against a temporary folder. The Python comparison generates one
 * script that writes a file for each map, runs it once and compares the files byte for byte; it is
 * skipped where python3 is not available. The cache tests look at the file and the map in memory
 * together, because a merge has to keep the two in step.
 */
#include "core/wetype/devices.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "testing/captured_log.h"
#include "testing/temp_dir.h"
#include "testing/platform_skips.h"

namespace sv::core::wetype {
namespace {

// Binary mode keeps line ends as they are on disk. A file that cannot be opened reads as empty
// text, so the caller's comparison fails instead of the helper.
std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

// What Python writes for each map with json.dumps(indent=2): the keys as
// decimal strings in the map's (numeric) order. One interpreter for all.
std::vector<std::string> python_dumps(const std::filesystem::path& dir,
                                      const std::vector<DeviceMap>& cases) {
  std::ostringstream script;
  script << "import json\n";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    script << "d = {}\n";
    for (const auto& [uin, name] : cases[i]) {
      script << "d['" << uin << "'] = bytes.fromhex('";
      // Names travel as the hex of their UTF-8 bytes, which spares the script any quoting. Two
      // nibbles per byte keep the leading zero: \x01 becomes 01 and Ü becomes c39c. The switch
      // back to decimal matters for the next uin.
      for (unsigned char c : name) script << std::hex << (c >> 4) << (c & 15) << std::dec;
      script << "').decode('utf-8')\n";
    }
    script << "open('" << (dir / std::to_string(i)).string() << "', 'w', encoding='utf-8')"
           << ".write(json.dumps(d, indent=2))\n";
  }
  // The temporary stream closes at the end of this statement, so the script is complete on disk
  // before Python starts.
  std::ofstream(dir / "dump.py") << script.str();
  EXPECT_EQ(std::system(("python3 " + (dir / "dump.py").string()).c_str()), 0);
  std::vector<std::string> out;
  for (std::size_t i = 0; i < cases.size(); ++i) out.push_back(read_all(dir / std::to_string(i)));
  return out;
}

TEST(WeTypeDevicesFile, IsByteEqualToPythonsIndentedDump) {
  SV_SKIP_WITHOUT_LINUX_TOOL("python3");
  sv::testing::TempDir temp;
  // 10 is listed before 9 to show that the order is numeric; sorted as text, "10" would come
  // first. The third uin is the largest that 64 bits hold.
  const std::vector<DeviceMap> cases = {
      {},
      {{10, "ten"}, {9, "nine"}, {18446744073709551615ULL, "max"}},
      {{1, "quote \" back \\ tab \t nl \n ctl \x01 \x1f del \x7f"}},
      // Everything beyond ASCII as \u escapes, astral characters as pairs.
      {{2, "Ü phone 手机 😀"}, {3, ""}},
  };
  const auto expected = python_dumps(temp.path(), cases);
  ASSERT_EQ(expected.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(devices_json_text(cases[i]), expected[i]);
  }
}

// One bad member discards the whole file: "1" is fine beside "2x", yet the result is empty.
// 18446744073709551616 is one more than a u64 holds.
TEST(WeTypeDevicesFile, LoadsOrFallsBackToEmpty) {
  sv::testing::TempDir temp;
  const auto path = temp.path() / "wetype" / "devices.json";
  const struct {
    std::optional<std::string> file;  // none: no file
    DeviceMap devices;
    std::string warning;  // "" for none
  } cases[] = {
      {std::nullopt, {}, ""},
      {" {\"10\": \"a\", \"9\": \"b\", \"10\": \"c\"} ", {{9, "b"}, {10, "c"}}, ""},
      {"[]", {}, "WeType device cache invalid: "},
      {R"({"-1": "a"})", {}, "WeType device cache invalid: "},
      {R"({"1": "a", "2x": "b"})", {}, "WeType device cache invalid: "},
      {R"({"1": 5})", {}, "WeType device cache invalid: "},
      {R"({"18446744073709551616": "a"})", {}, "WeType device cache invalid: "},
      {R"({"1": "a"} x)", {}, "WeType device cache invalid: "},
  };
  for (const auto& c : cases) {
    // Removes the previous row's file, so that a row without a file really has none.
    std::filesystem::remove_all(path.parent_path());
    if (c.file) {
      std::filesystem::create_directories(path.parent_path());
      std::ofstream(path) << *c.file;
    }
    sv::testing::CapturedLog log;
    EXPECT_EQ(load_wetype_devices(path), c.devices) << c.file.value_or("(none)");
    const auto lines = log.lines();
    if (c.warning.empty()) {
      EXPECT_TRUE(lines.empty()) << c.file.value_or("(none)");
    } else {
      // Stops the test here, before lines[0] is read from a list that may be empty.
      ASSERT_EQ(lines.size(), 1u) << *c.file;
      EXPECT_NE(lines[0].find(c.warning), std::string::npos) << lines[0];
    }
  }
}

TEST(WeTypeDeviceCache, MergesAndWritesOnlyOnChange) {
  sv::testing::TempDir temp;
  const auto path = temp.path() / "wetype" / "devices.json";
  WeTypeDeviceCache cache(path, {});
  // The folder does not exist yet, so the first merge has to create it. Uin 11 has a blank name
  // and is left out of both the file and the map.
  ASSERT_TRUE(cache.merge({{10, "ten"}, {9, " nine"}, {11, " \t "}}));
  EXPECT_EQ(read_all(path), "{\n  \"9\": \" nine\",\n  \"10\": \"ten\"\n}");
  EXPECT_EQ(cache.name_for_origin("wetype:+10"), "ten");
  EXPECT_EQ(cache.name_for_origin("wetype:11"), std::nullopt);
  EXPECT_EQ(cache.name_for_origin("wetype:10x"), std::nullopt);
  EXPECT_EQ(cache.name_for_origin("lan:10"), std::nullopt);

  // The same devices again: no write (the file's removal stays unnoticed).
  std::filesystem::remove(path);
  ASSERT_TRUE(cache.merge({{10, "ten"}}));
  EXPECT_FALSE(std::filesystem::exists(path));

  // A new name replaces the old one.
  ASSERT_TRUE(cache.merge({{10, "TEN"}}));
  // Uin 9 is back although the file had been deleted: the text is made from the map in memory, not
  // from what was on disk.
  EXPECT_EQ(read_all(path), "{\n  \"9\": \" nine\",\n  \"10\": \"TEN\"\n}");
  EXPECT_EQ(load_wetype_devices(path), cache.snapshot());

  cache.clear();
  EXPECT_EQ(cache.name_of(10), std::nullopt);
}

TEST(WeTypeDeviceCache, KeepsItsMapWhenTheDiskRefuses) {
  sv::testing::TempDir temp;
  const auto dir = temp.path() / "wetype";
  // A folder where the file belongs: the move over it fails.
  std::filesystem::create_directories(dir / "devices.json" / "keep");
  WeTypeDeviceCache cache(dir / "devices.json", {{1, "one"}});
  // Uin 2 is new, so a write is attempted; its failure must reach the caller and keep uin 2 out of
  // the map.
  EXPECT_FALSE(cache.merge({{2, "two"}}));
  EXPECT_EQ(cache.snapshot(), (DeviceMap{{1, "one"}}));
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    left.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{"devices.json"});  // no temporary file left
}

}  // namespace
}  // namespace sv::core::wetype
