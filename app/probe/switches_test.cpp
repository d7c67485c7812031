/*
 * Checks how the self-test gate, the "--selftest-" switches and the theme gate combine, and which
 * application identifier follows from them. The tests hand command lines to the overloads that
 * take an argument list and change the environment between calls, so one process can play many
 * start-ups; app_identifier() could not serve here, since it keeps its first result. The
 * environment belongs to the whole process, so each test leaves the gate unset for the next one.
 */
#include "app/probe/switches.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "core/paths/app_identifier.h"
#include "core/paths/app_paths.h"
#include "os/single_instance_common.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace sv::app::probe {
namespace {

// Null stands for an unset variable, a different case from one set to the empty string; the gate
// test covers both.
void set_gate(const char* value) {
  if (value == nullptr) {
    sv::testing::set_env("SKELVORAN_SELFTEST", nullptr);
  } else {
    sv::testing::set_env("SKELVORAN_SELFTEST", value);
  }
}

TEST(SelftestGate, OpensOnlyForExactlyOne) {
  const std::vector<std::string> args = {"/usr/bin/skelvoran", "--selftest-smoke"};
  // The value is neither trimmed nor read as a number: "01", " 1" and "1 " must fail just as
  // "true" does. The cast gives the braced list one element type; a bare nullptr beside string
  // literals would not deduce.
  for (const char* closed : {static_cast<const char*>(nullptr), "", "true", "01", " 1", "1 "}) {
    set_gate(closed);
    EXPECT_FALSE(selftest_gate_open()) << (closed ? closed : "unset");
    EXPECT_FALSE(any_selftest_argument(args));
    EXPECT_FALSE(has_selftest_argument(args, "--selftest-smoke"));
  }
  set_gate("1");
  EXPECT_TRUE(any_selftest_argument(args));
  EXPECT_TRUE(has_selftest_argument(args, "--selftest-smoke"));
  set_gate(nullptr);
}

TEST(SelftestSwitches, ListSelftestsAndTheThemeGate) {
  struct Case {
    std::vector<std::string> args;
    const char* theme_gate;
    bool list;
    bool themed;
  };
  // "--selftest-panel-UI" differs in case from the list switch, so list is false, but it still
  // carries the prefix and so satisfies the theme gate. The "true" row shows that SV_THEME_GATE
  // must be exactly "1".
  const std::vector<Case> cases = {
      {{"sv", "--selftest-list-bench"}, nullptr, true, false},
      {{"sv", "--selftest-list-demo"}, "1", true, true},
      {{"sv", "--selftest-panel-ui"}, "true", true, false},
      {{"sv", "--selftest-panel-UI"}, "1", false, true},
      {{"sv", "--selftest-gallery"}, "1", false, true},
      // The theme gate needs some self-test switch.
      {{"sv", "--quit"}, "1", false, false},
  };
  set_gate("1");
  for (const auto& c : cases) {
    // Rows without a value unset the variable, or the "1" of an earlier row would leak into them.
    if (c.theme_gate) {
      sv::testing::set_env("SV_THEME_GATE", c.theme_gate);
    } else {
      sv::testing::set_env("SV_THEME_GATE", nullptr);
    }
    EXPECT_EQ(list_selftest_requested(c.args), c.list) << c.args[1];
    EXPECT_EQ(theme_gate_from_env(c.args), c.themed) << c.args[1];
  }
  // A closed gate turns both off.
  set_gate(nullptr);
  sv::testing::set_env("SV_THEME_GATE", "1");
  // These two rows gave true with the gate open, so the closed gate alone explains the false here.
  EXPECT_FALSE(list_selftest_requested(cases[0].args));
  EXPECT_FALSE(theme_gate_from_env(cases[1].args));
  sv::testing::set_env("SV_THEME_GATE", nullptr);
}

TEST(SelftestSwitches, PrefixForAnyExactTextForOne) {
  set_gate("1");
  struct Case {
    std::vector<std::string> args;
    bool any;
    bool has_smoke;
  };
  // "--selftest" lacks the final dash of the prefix and does not count. "--selftest-smoke=1"
  // counts for the prefix but is not the exact text. The last row has its switch in third place,
  // so the search must go past the first argument after the program path.
  const std::vector<Case> cases = {
      {{"/usr/bin/skelvoran"}, false, false},
      {{"/usr/bin/skelvoran", "--selftest-smoke"}, true, true},
      {{"/usr/bin/skelvoran", "--selftest-Smoke"}, true, false},
      {{"/usr/bin/skelvoran", "--selftest-smoke=1"}, true, false},
      {{"/usr/bin/skelvoran", "--selftest"}, false, false},
      {{"/usr/bin/skelvoran", "x", "--selftest-seed=5"}, true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(any_selftest_argument(c.args), c.any) << c.args.back();
    EXPECT_EQ(has_selftest_argument(c.args, "--selftest-smoke"), c.has_smoke) << c.args.back();
  }
  set_gate(nullptr);
}

TEST(AppIdentifier, ModeFromTheSwitches) {
  const std::string normal(core::paths::kDefaultAppIdentifier);
  const std::string selftest = normal + ".selftest-";
  struct Case {
    const char* gate;
    std::vector<std::string> args;
    std::string identifier;
  };
  // Verbs with a value match up to the "=", so "--selftest-seed=anything" and the empty
  // "--selftest-async-frame=" both give "platform". "--selftest-show" matches as a whole, so
  // "--selftest-show=1" falls through to "other", the mode of a prefixed switch that no row knows.
  const std::vector<Case> cases = {
      {nullptr, {"skelvoran", "--selftest-smoke"}, normal},
      {"true", {"skelvoran", "--selftest-smoke"}, normal},
      {"1", {"skelvoran"}, normal},
      {"1", {"skelvoran", "--quit"}, normal},
      {"1", {"skelvoran", "--selftest-smoke"}, selftest + "smoke"},
      {"1", {"skelvoran", "--selftest-crash-gave-up"}, selftest + "crash-gave-up"},
      // Table order, not argument order.
      {"1", {"skelvoran", "--selftest-gallery", "--selftest-smoke"}, selftest + "smoke"},
      {"1", {"skelvoran", "--selftest-smoke", "--selftest-gallery"}, selftest + "smoke"},
      // A forwarded verb wins over every row of the table.
      {"1", {"skelvoran", "--selftest-smoke", "--selftest-show"}, selftest + "platform"},
      {"1", {"skelvoran", "--selftest-seed=anything"}, selftest + "platform"},
      {"1", {"skelvoran", "--selftest-async-frame="}, selftest + "platform"},
      {"1", {"skelvoran", "--selftest-element=footer-preferences"}, selftest + "platform"},
      {"1", {"skelvoran", "--selftest-update-check"}, selftest + "platform"},
      {"1", {"skelvoran", "--selftest-idle=600"}, selftest + "platform"},
      {"1", {"skelvoran", "--selftest-Smoke"}, selftest + "other"},
      {"1", {"skelvoran", "--selftest-crash-restart"}, selftest + "other"},
      {"1", {"skelvoran", "--selftest-show=1"}, selftest + "other"},
  };
  for (const auto& c : cases) {
    set_gate(c.gate);
    EXPECT_EQ(app_identifier_for(c.args), c.identifier)
        << (c.gate ? c.gate : "unset") << " " << c.args.back();
  }
  set_gate(nullptr);
}

// A self-test run meets no installed copy and works on data of its own.
TEST(AppIdentifier, SelftestRunHasItsOwnInstanceAndFolder) {
  set_gate("1");
  // The same arguments are resolved with the gate open and then closed, so the gate is the sole
  // cause of any difference.
  const std::vector<std::string> args = {"skelvoran", "--selftest-smoke"};
  const std::string selftest = app_identifier_for(args);
  set_gate(nullptr);
  const std::string normal = app_identifier_for(args);
  // Equal identifiers would make the comparisons below meaningless, so the test stops here.
  ASSERT_NE(selftest, normal);

  const auto selftest_names = os::single_instance_names(selftest);
  const auto normal_names = os::single_instance_names(normal);
  EXPECT_NE(selftest_names.mutex_name, normal_names.mutex_name);
  EXPECT_NE(selftest_names.window_name, normal_names.window_name);
  EXPECT_NE(selftest_names.class_name, normal_names.class_name);

  // The folders must be absolute, which a Linux path is not on Windows.
  const sv::testing::TempDir user;
  const std::filesystem::path share = user / "share";
  const core::paths::HostLocations host{.local_app_data = share,
                                        .executable = user / "bin" / "skelvoran"};
  const auto selftest_paths = core::paths::resolve_app_paths(selftest, true, host);
  const auto normal_paths = core::paths::resolve_app_paths(normal, true, host);
  // Both results are dereferenced below, so a failed resolve has to end the test first.
  ASSERT_TRUE(selftest_paths && normal_paths);
  // The folder names are spelled out, not built from kDefaultAppIdentifier, so a changed
  // identifier, which would move the data folder, fails here.
  EXPECT_EQ(normal_paths->app_dir, share / "com.gwenlarch.skelvoran");
  EXPECT_EQ(selftest_paths->app_dir, share / "com.gwenlarch.skelvoran.selftest-smoke");
}

}  // namespace
}  // namespace sv::app::probe
