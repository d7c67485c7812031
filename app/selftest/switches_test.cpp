/*
 * Checks the gate and the two argument lookups against fixed argument lists. The gate is a
 * process-wide environment variable, so each test sets it itself and unsets it at the end, or an
 * open gate would carry over into later tests.
 */
#include "app/selftest/switches.h"

#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

namespace sv::app::selftest {
namespace {

void set_gate(const char* value) {
  if (value == nullptr) {
    ::unsetenv("SKELVORAN_SELFTEST");
  } else {
    ::setenv("SKELVORAN_SELFTEST", value, 1);
  }
}

TEST(SelftestGate, OpensOnlyForExactlyOne) {
  const std::vector<std::string> args = {"/usr/bin/skelvoran", "--selftest-smoke"};
  // The cast gives the list one element type, since a bare nullptr would not deduce as const
  // char*.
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

TEST(SelftestSwitches, PrefixForAnyExactTextForOne) {
  set_gate("1");
  struct Case {
    std::vector<std::string> args;
    bool any;
    bool has_smoke;
  };
  // "--selftest-Smoke" and "--selftest-smoke=1" carry the prefix but are not the exact name, hence
  // true and false; "--selftest" lacks the final dash and counts as neither.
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

}  // namespace
}  // namespace sv::app::selftest
