/*
 * Exercises the record functions without touching the disk: raw JSON goes in, and maps, error
 * texts or converted geometries come out. Most tests walk a table of cases and stream the input or
 * a label, so a failure names its row. Reading, validation and conversion are tested apart because
 * they accept different things: the 1.x reader takes a height of 0, for instance, while the
 * conversion refuses a zero width. Expected doubles are compared exactly, without a tolerance.
 */
#include "core/window_state/records.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace sv::core::window_state {
namespace {

using ::testing::StartsWith;

// NaN and infinity have no literal in C++, so the validation table takes them from here.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The second "twice" entry lists its members backwards and in the other form, so it shows both
// that members are matched by name and that the two forms mix in one file. Its -2e2 reads as -200.
TEST(GeometryFile, ReadsBothFormsAndLaterKeysWin) {
  auto read = read_geometry_file(R"({
    "clipboard": {"x": 10, "y": 20, "width": 640, "height": 480, "scale": 1.5, "extra": true},
    "viewer": [10, 20, 300, 400, 1.25],
    "twice": [1, 1, 1, 1, 1],
    "twice": {"scale": 2, "height": 2, "width": 2, "y": 2, "x": -2e2}
  })");
  ASSERT_TRUE(read) << read.error().full();
  EXPECT_EQ(*read, (Geometries{{"clipboard", {10, 20, 640, 480, 1.5}},
                               {"viewer", {10, 20, 300, 400, 1.25}},
                               {"twice", {-200, 2, 2, 2, 2}}}));
  // An empty object is a valid file with no windows, not an error.
  EXPECT_EQ(read_geometry_file("{}")->size(), 0u);
}

// A member given twice fails here, unlike a window key given twice, which the previous test
// accepts.
TEST(GeometryFile, AnyErrorFailsTheWholeFile) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  // Too few array elements report the length, while a sixth element reports trailing characters,
  // the same text as a second object after the first. The last row is cut off in the middle of an
  // array.
  const Case cases[] = {
      {R"({"a": {"x": 1, "y": 2, "width": 3, "height": 4}})", "missing field `scale`"},
      {R"({"a": {"x": 1, "x": 1, "y": 2, "width": 3, "height": 4, "scale": 1}})",
       "duplicate field `x`"},
      {R"({"a": [1, 2, 3, 4]})",
       "invalid length 4, expected struct WindowGeometry with 5 elements"},
      {R"({"a": [1, 2, 3, 4, 5, 6]})", "trailing characters"},
      {R"({"a": "here"})", "invalid type: string \"here\", expected struct WindowGeometry"},
      {R"({"a": [1, 2, "3", 4, 5]})", "invalid type: string \"3\", expected f64"},
      {R"([[1, 2, 3, 4, 5]])", "invalid type: sequence, expected a map"},
      {R"({} {})", "trailing characters"},
      {R"({"a": [1, 2, 3)", "EOF while parsing"},
  };
  for (const auto& c : cases) {
    auto read = read_geometry_file(c.text);
    ASSERT_FALSE(read) << c.text;
    // Only the start of the message is compared, so these rows do not fix what follows it.
    EXPECT_THAT(read.error().message(), StartsWith(std::string(c.error))) << c.text;
  }
}

// Whole numbers keep ".0", so 10 is written as 10.0; an empty map is "{}" with no line break
// inside.
TEST(GeometryFile, WritesIndentedWithShortestExactNumbers) {
  EXPECT_EQ(geometry_file_text({}), "{}");
  EXPECT_EQ(geometry_file_text({{"clipboard", {10, 20, 640, 480, 1.5}}}),
            "{\n"
            "  \"clipboard\": {\n"
            "    \"x\": 10.0,\n"
            "    \"y\": 20.0,\n"
            "    \"width\": 640.0,\n"
            "    \"height\": 480.0,\n"
            "    \"scale\": 1.5\n"
            "  }\n"
            "}");
  // 800 / 1.5 has no finite decimal form, so equality after the round trip holds only if the text
  // carries enough digits to give back the same double.
  const Geometries odd{{"a", {0.1, -1000000, 800 / 1.5, 1e-7, 1e300}}};
  EXPECT_EQ(*read_geometry_file(geometry_file_text(odd)), odd);
}

// The "other" row sits on the limits of the signed and unsigned 32-bit members; the failing rows
// for x and width step one past the upper ones.
TEST(LegacyFile, ReadsWholeNumbersInRangeOnly) {
  auto read = read_legacy_file(
      R"({"clipboard": {"x": -1920, "y": 0, "width": 1920, "height": 1080, "z": 1},
          "other": [2147483647, -2147483648, 4294967295, 0]})");
  ASSERT_TRUE(read) << read.error().full();
  EXPECT_EQ(*read, (LegacyStates{{"clipboard", {-1920, 0, 1920, 1080}},
                                 {"other", {2147483647, -2147483648, 4294967295u, 0}}}));

  struct Case {
    std::string_view text;
    std::string_view error;
  };
  // 1e3 is refused although its value is whole: the exponent makes it a floating point number,
  // shown as 1000.0. A negative width is an integer of the right kind, so its error speaks of the
  // value instead of the type.
  const Case cases[] = {
      {R"({"a": {"x": 0, "y": 0, "width": -5, "height": 1}})",
       "invalid value: integer `-5`, expected u32"},
      {R"({"a": {"x": 0.5, "y": 0, "width": 5, "height": 1}})",
       "invalid type: floating point `0.5`, expected i32"},
      {R"({"a": {"x": 1e3, "y": 0, "width": 5, "height": 1}})",
       "invalid type: floating point `1000.0`, expected i32"},
      {R"({"a": {"x": 2147483648, "y": 0, "width": 5, "height": 1}})",
       "invalid value: integer `2147483648`, expected i32"},
      {R"({"a": {"x": 0, "y": 0, "width": 4294967296, "height": 1}})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"a": [0, 0, 5]})",
       "invalid length 3, expected struct LegacyWindowState with 4 elements"},
      {R"({"a": {"x": 0, "y": 0, "width": 5}})", "missing field `height`"},
  };
  for (const auto& c : cases) {
    auto bad = read_legacy_file(c.text);
    ASSERT_FALSE(bad) << c.text;
    EXPECT_THAT(bad.error().message(), StartsWith(std::string(c.error))) << c.text;
  }
}

TEST(WindowGeometry, Validation) {
  struct Case {
    WindowGeometry geometry;
    bool valid;
  };
  // The second case lies exactly on the coordinate and size limits and shows that scale has no
  // upper limit but must be finite. Each failing case breaks one value only, so a check that goes
  // missing shows up in its own row.
  const Case cases[] = {
      {{10, 20, 640, 480, 1.5}, true},    {{-1000000, 1000000, 1000000, 1000000, 1e300}, true},
      {{1000000.5, 0, 10, 10, 1}, false}, {{0, -1000000.5, 10, 10, 1}, false},
      {{0, 0, 1000000.5, 10, 1}, false},  {{0, 0, 10, 1000000.5, 1}, false},
      {{0, 0, 0, 10, 1}, false},          {{0, 0, 10, -5, 1}, false},
      {{0, 0, 10, 10, 0}, false},         {{0, 0, 10, 10, -1}, false},
      {{kNaN, 0, 10, 10, 1}, false},      {{0, kInf, 10, 10, 1}, false},
      {{0, 0, kNaN, 10, 1}, false},       {{0, 0, 10, kInf, 1}, false},
      {{0, 0, 10, 10, kInf}, false},      {{0, 0, 10, 10, kNaN}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(window_geometry_validate(c.geometry).has_value(), c.valid)
        << json::render(c.geometry);
  }
  // Compares the full text because it must name the refused geometry with all its values.
  EXPECT_EQ(window_geometry_validate({10, 20, 0, 300, 1.5}).error().full(),
            "invalid window geometry: WindowGeometry { x: 10.0, y: 20.0, width: 0.0, "
            "height: 300.0, scale: 1.5 }");
}

// The scale comes first in each MonitorArea, before left, top, width and height. The right-hand
// monitors start at x 1920, exactly where the primary ends.
TEST(LegacyConversion, FirstMonitorHoldingTheCornerDecides) {
  const MonitorArea primary{1.0, 0, 0, 1920, 1080};
  const MonitorArea right{1.5, 1920, 0, 2560, 1440};
  const MonitorArea right_2x{2.0, 1920, 0, 2560, 1440};
  const MonitorArea unscaled{0.0, 0, 0, 1920, 1080};
  const MonitorArea left{1.0, -1920, 0, 1920, 1080};

  struct Case {
    std::string_view label;
    LegacyWindowState state;
    std::vector<MonitorArea> monitors;
    std::optional<WindowGeometry> expected;
  };
  // In the first case the corner 1920 is past the primary's last column, 1919, so the second
  // monitor gives 1920 / 1.5 = 1280 and 600 / 1.5 = 400. In the last case the scale of 10000
  // brings x down to about 214748, within the coordinate limit, so the result is valid and the
  // edge test alone is at stake.
  const Case cases[] = {
      {"second monitor at 1.5",
       {1920, 0, 800, 600},
       {primary, right},
       WindowGeometry{1280, 0, 800 / 1.5, 400, 1.5}},
      {"second monitor at 2.0",
       {3000, 100, 800, 600},
       {primary, right_2x},
       WindowGeometry{1500, 50, 400, 300, 2}},
      {"monitor left of the primary",
       {-1920, 0, 800, 600},
       {primary, left},
       WindowGeometry{-1920, 0, 800, 600, 1}},
      {"right edge lies outside", {1920, 0, 800, 600}, {primary}, std::nullopt},
      {"bottom edge lies outside", {0, 1080, 800, 600}, {primary}, std::nullopt},
      {"corner on no monitor", {-5, 0, 800, 600}, {primary, right}, std::nullopt},
      {"no monitors", {0, 0, 800, 600}, {}, std::nullopt},
      {"zero scale; later monitors not tried", {0, 0, 800, 600}, {unscaled, primary}, std::nullopt},
      {"zero width fails validation", {0, 0, 0, 600}, {primary}, std::nullopt},
      {"too large after scaling",
       {0, 0, 4000000, 600},
       {MonitorArea{1.0, 0, 0, 10, 10}},
       std::nullopt},
      {"overlapping monitors: list order wins",
       {100, 100, 800, 600},
       {MonitorArea{2.0, 0, 0, 1920, 1080}, primary},
       WindowGeometry{50, 50, 400, 300, 2}},
      // left + width passes the 32-bit range: computed in 64 bits, it holds x.
      {"monitor edge beyond 32 bits",
       {2147483647, 0, 10000, 10000},
       {MonitorArea{10000.0, 2147483000, 0, 1000, 10}},
       WindowGeometry{2147483647 / 10000.0, 0, 1, 1, 10000}},
  };
  for (const auto& c : cases) {
    // Exact equality works because the expected values are whole or written as the same division
    // the conversion does.
    EXPECT_EQ(convert_legacy_state(c.state, c.monitors), c.expected) << c.label;
  }
}

}  // namespace
}  // namespace sv::core::window_state
