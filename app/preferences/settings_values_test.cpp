/*
 * Checks the JSON helpers, the patch builders and the window size as plain functions, with no
 * view, core or SettingsCopy involved. Most tests run a table of cases through one function and
 * compare the result with JSON written out by hand. The last test ties the preferences schema to
 * the settings record, so that a renamed member on either side shows up as a key that no longer
 * resolves.
 */
#include "app/preferences/settings_values.h"

#include <gtest/gtest.h>

#include "app/preferences/schema.h"

namespace sv::app::preferences {
namespace {

Document parse(std::string_view text) { return Document::parse(text); }

TEST(SettingsValues, PatchesFromKeysAndTexts) {
  struct Case {
    std::string_view key;
    Document value;
    std::string_view patch;
  };
  const Case cases[] = {
      {"clipboard.display.textMaxLines", Document(3),
       R"({"clipboard":{"display":{"textMaxLines":3}}})"},
      {"general", Document(true), R"({"general":true})"},
  };
  // The key or the input is streamed into each expectation, so a failure names its row of the
  // table.
  for (const Case& c : cases) {
    EXPECT_EQ(settings_patch_from_path(c.key, c.value), parse(c.patch)) << c.key;
  }

  struct TextCase {
    std::string_view text;
    bool numeric;
    Document value;
  };
  // Only "42" and "+7" become numbers. The long one is 2 to the power of 64, one more than the
  // largest unsigned 64-bit value, and so must stay text, while the last row shows that digits
  // stay text when numeric is false.
  const TextCase texts[] = {
      {"42", true, Document(42U)},
      {"+7", true, Document(7U)},
      {"-1", true, Document("-1")},
      {"", true, Document("")},
      {"1.5", true, Document("1.5")},
      {"18446744073709551616", true, Document("18446744073709551616")},
      {"42", false, Document("42")},
  };
  for (const TextCase& c : texts) {
    EXPECT_EQ(settings_patch_from_text("a.b", c.text, c.numeric),
              (Document{{"a", {{"b", c.value}}}}))
        << c.text << " numeric " << c.numeric;
  }
}

TEST(SettingsValues, DeepMergeKeepsBaseMembersAndReplacesTheRest) {
  struct Case {
    std::string_view base;
    std::string_view patch;
    std::string_view merged;
  };
  // In the first case "m" is merged and added anew, so it ends up behind the untouched "k", with
  // "x" kept, "y" replaced and "z" appended.
  const Case cases[] = {
      {R"({"m":{"x":1,"y":2},"k":0})", R"({"m":{"y":3,"z":4}})",
       R"({"k":0,"m":{"x":1,"y":3,"z":4}})"},
      {"[1,2]", "[3]", "[3]"},
      {R"({"a":1})", R"("text")", R"("text")"},
      {"null", R"({"a":1})", R"({"a":1})"},
      // A null is a value to keep, not a removal.
      {R"({"a":1,"b":2})", R"({"a":null})", R"({"b":2,"a":null})"},
  };
  for (const Case& c : cases) {
    const Document merged = json_deep_merge(parse(c.base), parse(c.patch));
    // Comparing the dumped texts checks the order of the members as well as their values.
    EXPECT_EQ(merged.dump(), parse(c.merged).dump()) << c.base << " + " << c.patch;
  }
}

TEST(SettingsValues, ValueTextAndNumbersAtPaths) {
  // One member for each kind of value, so that the two readers can be compared on the same key.
  const Document image = parse(R"({"a":{"off":false,"n":12,"s":"x","list":[1],"neg":-3,"f":1.5,
                                       "o":{}, "nothing":null}, "flat":5})");
  struct Case {
    std::string_view key;
    std::optional<std::string> text;
    std::uint64_t number;
  };
  // "a.neg" and "a.f" have a text but read as 0, because only unsigned integers count as numbers
  // there. "flat.deeper" tries to go below a number and finds nothing.
  const Case cases[] = {
      {"a.off", "false", 0},
      {"a.n", "12", 12},
      {"a.s", "x", 0},
      {"a.list", std::nullopt, 0},
      {"a.neg", "-3", 0},
      {"a.f", "1.5", 0},
      {"a.o", std::nullopt, 0},
      {"a.nothing", std::nullopt, 0},
      {"a.missing", std::nullopt, 0},
      {"flat.deeper", std::nullopt, 0},
      {"flat", "5", 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(settings_value_text(image, c.key), c.text) << c.key;
    EXPECT_EQ(settings_u64_at_path(image, c.key), c.number) << c.key;
  }
  // A default Document is null and not an object, so the walk ends before it looks up the first
  // part.
  EXPECT_EQ(json_value_at_path(Document(), "a"), nullptr);
}

TEST(SettingsValues, DensityCustomSeedsTheLayoutFromThePresetInEffect) {
  using core::settings::ListDensity;
  struct Case {
    const char* what;
    ListDensity density;
    std::uint8_t gap;  // the custom layout's item gap before the change
    std::string_view value;
    std::string_view patch;
  };
  // A gap of 8 equals the default layout, so the first three rows get the layout of their preset.
  // A gap of 12 makes the layout differ from the default, and then the patch holds the density
  // alone, as it does when the density was custom already or the new value is a preset.
  const Case cases[] = {
      {"standard", ListDensity::Standard, 8, "custom",
       R"({"clipboard":{"display":{"density":"custom","customLayout":{"headerRow":true,"itemGap":8,"paddingY":6}}}})"},
      {"compact", ListDensity::Compact, 8, "custom",
       R"({"clipboard":{"display":{"density":"custom","customLayout":{"headerRow":false,"itemGap":4,"paddingY":4}}}})"},
      {"comfortable", ListDensity::Comfortable, 8, "custom",
       R"({"clipboard":{"display":{"density":"custom","customLayout":{"headerRow":true,"itemGap":12,"paddingY":8}}}})"},
      {"layout changed before", ListDensity::Standard, 12, "custom",
       R"({"clipboard":{"display":{"density":"custom"}}})"},
      {"already custom", ListDensity::Custom, 8, "custom",
       R"({"clipboard":{"display":{"density":"custom"}}})"},
      {"to a preset", ListDensity::Compact, 8, "standard",
       R"({"clipboard":{"display":{"density":"standard"}}})"},
  };
  for (const Case& c : cases) {
    auto settings = core::settings::settings_default();
    settings.clipboard.display.density = c.density;
    settings.clipboard.display.custom_layout.item_gap = c.gap;
    EXPECT_EQ(
        set_value_patch(settings, "clipboard.display.density", Document(std::string(c.value))),
        parse(c.patch))
        << c.what;
  }
}

TEST(SettingsValues, CaptureKindsAreWrittenTogether) {
  const Document image = parse(
      R"({"clipboard":{"capture":{"text":true,"html":true,"rtf":true,"image":true,"files":false}}})");
  // Only "rtf" changes; the other flags are copied from the image, including "files", which stays
  // off.
  EXPECT_EQ(
      capture_kinds_patch(image, "rtf", false).dump(),
      R"({"clipboard":{"capture":{"text":true,"html":true,"rtf":false,"image":true,"files":false}}})");
  // This image lacks "rtf", "image" and "files"; they must still appear in the patch, as false.
  const Document last = parse(R"({"clipboard":{"capture":{"text":true,"html":false}}})");
  EXPECT_EQ(
      capture_kinds_patch(last, "text", false).dump(),
      R"({"clipboard":{"capture":{"text":false,"html":false,"rtf":false,"image":false,"files":false}}})");
}

TEST(SettingsValues, WindowSizeFollowsTheTextScale) {
  EXPECT_EQ(preferences_window_size(std::nullopt), QSize(980, 700));
  // 980 times 1.5 is 1470 and 700 times 1.5 is 1050.
  EXPECT_EQ(preferences_window_size(1.5), QSize(1470, 1050));
}

TEST(SettingsValues, EverySchemaKeyResolvesInTheDefaultSettings) {
  const Document image = settings_to_json(core::settings::settings_default());
  for (const Tab& tab : preferences_schema_rows({.portable = false, .windows_facilities = true})) {
    for (const Section& section : tab.sections) {
      for (const Control& control : section.controls) {
        // A control without a key has no setting to resolve.
        if (!control.key) continue;
        // A member that is present but null would pass, since only the path is checked here and
        // not the type of the value.
        EXPECT_NE(json_value_at_path(image, *control.key), nullptr) << *control.key;
      }
    }
  }
}

}  // namespace
}  // namespace sv::app::preferences
