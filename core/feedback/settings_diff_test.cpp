/*
 * Checks settings_changed_diff through the dumped text of its result, so the order of the entries
 * counts as much as their content. One test takes the application's real default settings through
 * settings_to_value, the other runs a table of small JSON pairs.
 */
#include "core/feedback/settings_diff.h"

#include <gtest/gtest.h>

#include "core/settings/settings.h"

namespace sv::core::feedback {
namespace {

using json::Document;

TEST(SettingsChangedDiff, DefaultsGiveAnEmptyObject) {
  const Document defaults = settings::settings_to_value(settings::settings_default());
  EXPECT_EQ(settings_changed_diff(defaults, defaults).dump(), "{}");

  // Relies on auto_start being off by default; otherwise nothing would differ. The expected key is
  // the serialised name, autoStart, not the C++ field's.
  settings::Settings changed = settings::settings_default();
  changed.general.auto_start = true;
  const Document diff = settings_changed_diff(settings::settings_to_value(changed), defaults);
  EXPECT_EQ(diff.dump(), R"({"/general/autoStart":true})");
}

// Each row is parsed, compared and dumped on its own. For [1,9] against [1,2,3] the differing
// element "/l/1" comes before the whole list "/l", because the list is recorded after its elements
// were visited.
TEST(SettingsChangedDiff, Cases) {
  const struct {
    std::string name;
    std::string current;
    std::string defaults;
    std::string diff;
  } cases[] = {
      {"changed scalar deep down", R"({"a":{"b":{"c":2,"d":1}}})", R"({"a":{"b":{"c":1,"d":1}}})",
       R"({"/a/b/c":2})"},
      {"shorter list: differing elements and the whole list", R"({"l":[1,9]})", R"({"l":[1,2,3]})",
       R"({"/l/1":9,"/l":[1,9]})"},
      {"shorter list with equal elements", R"({"l":[1]})", R"({"l":[1,2]})", R"({"/l":[1]})"},
      {"longer list", R"({"l":[1,2,3]})", R"({"l":[1]})", R"({"/l/1":2,"/l/2":3})"},
      {"key with / and ~", R"({"a/b":{"~x":1}})", R"({"a/b":{"~x":0}})", R"({"/a~1b/~0x":1})"},
      {"key only in current", R"({"n":{"x":[]}})", R"({})", R"({"/n/x":[]})"},
      {"key only in defaults", R"({"s":{"k":1}})", R"({"s":{"k":1,"gone":2}})", R"({})"},
      {"emptied object", R"({"s":{}})", R"({"s":{"gone":1}})", R"({"/s":{}})"},
      {"emptied list", R"({"l":[]})", R"({"l":[1]})", R"({"/l":[]})"},
      {"object where the default is a list", R"({"v":{"k":1}})", R"({"v":[1]})", R"({"/v/k":1})"},
      {"order of current is kept", R"({"z":1,"a":1})", R"({"a":0,"z":0})", R"({"/z":1,"/a":1})"},
  };
  for (const auto& c : cases) {
    // EXPECT rather than ASSERT, so a failing row does not hide the rows after it; the streamed
    // name tells which one it was.
    EXPECT_EQ(settings_changed_diff(Document::parse(c.current), Document::parse(c.defaults)).dump(),
              c.diff)
        << c.name;
  }
}

}  // namespace
}  // namespace sv::core::feedback
