/*
 * Pins the exact output of the text, number and record renderings by comparing whole strings.
 */
#include "core/json/render.h"

#include <gtest/gtest.h>

namespace sv::core::json {
namespace {

TEST(RenderText, Escapes) {
  // The explicit length 4 keeps the NUL inside the view; a plain literal would end before it.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"plain", "\"plain\""},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"a\\b", R"("a\\b")"},
      {"t\tn\nr\r", R"("t\tn\nr\r")"},
      {std::string_view("nul\0", 4), R"("nul\0")"},
      {"\x1b[0m", R"("\u{1b}[0m")"},
      {"\x7f", R"("\u{7f}")"},
      {"é漢😀", "\"é漢😀\""},
  };
  for (const auto& [input, rendered] : cases) EXPECT_EQ(render_text(input), rendered);
}

TEST(RenderFloat, ShortestFormWithFraction) {
  EXPECT_EQ(render_float(1.5), "1.5");
  EXPECT_EQ(render_float(2.0), "2.0");
  EXPECT_EQ(render_float(-0.25), "-0.25");
  EXPECT_EQ(render_float(0.1), "0.1");
  // The shortest general form would be 1e+20; fixed notation writes out the digits.
  EXPECT_EQ(render_float(1e20), "100000000000000000000.0");
}

TEST(RecordRendering, MembersAndEmptyRecord) {
  std::string out;
  { RecordRendering r(out, "OpenPreferences"); }
  EXPECT_EQ(out, "OpenPreferences");
  out.clear();
  {
    // The closing brace comes from the destructor, so the block must end before out is compared.
    RecordRendering r(out, "Trigger");
    r.member("source") += "Hotkey";
    r.member("ticks") += "1234";
  }
  EXPECT_EQ(out, "Trigger { source: Hotkey, ticks: 1234 }");
}

}  // namespace
}  // namespace sv::core::json
