/*
 * Pins down how versions are read, refused and ordered. Each test turns literals into SemVer
 * values through one helper, then looks at the fields, the text form or the result of a
 * comparison. The refusal test calls the parser directly, because it needs the error and its exact
 * wording.
 */
#include "core/text/semver.h"

#include <gtest/gtest.h>

#include <compare>
#include <string>
#include <vector>

namespace sv::core::text {
namespace {

// EXPECT_TRUE does not stop the test, so a text that fails to parse is reported and 0.0.0 is
// returned; later checks then run on that value.
SemVer v(std::string_view text) {
  auto parsed = parse_semver(text);
  EXPECT_TRUE(parsed) << text << ": " << (parsed ? "" : parsed.error().full());
  return parsed ? *parsed : SemVer{};
}

TEST(SemVer, ReadsTheParts) {
  // The first hyphen opens the pre-release part and the one in "x-y" belongs to an identifier.
  // Build metadata may keep leading zeros, so "007" must survive as text.
  const SemVer version = v("1.20.300-rc.1.x-y+build.007");
  EXPECT_EQ(version.major, 1U);
  EXPECT_EQ(version.minor, 20U);
  EXPECT_EQ(version.patch, 300U);
  EXPECT_EQ(version.pre, (std::vector<std::string>{"rc", "1", "x-y"}));
  EXPECT_EQ(version.build, (std::vector<std::string>{"build", "007"}));
  EXPECT_EQ(semver_text(version), "1.20.300-rc.1.x-y+build.007");
  // The largest 64-bit value must pass unchanged; the refusal test uses the number one above it.
  EXPECT_EQ(semver_text(v("18446744073709551615.0.0")), "18446744073709551615.0.0");
}

TEST(SemVer, RefusesWhatIsNoVersion) {
  const std::pair<const char*, const char*> cases[] = {
      {"v1.2.3", "unexpected character 'v' while parsing major version number"},
      {"1.2", "unexpected end of input while parsing patch version number"},
      {"1.2.3.4", "unexpected character '.' after patch version number"},
      {"1.2.3-rc.01", "invalid leading zero in pre-release identifier"},
      {"1.2.3-rc_1", "unexpected character '_' while parsing pre-release identifier"},
      {"1.2.3+a..b", "empty identifier segment in build metadata"},
      {"18446744073709551616.0.0", "value of major version number exceeds u64::MAX"},
      {"1.2.3-\xff", "unexpected character '\xff' while parsing pre-release identifier"},
  };
  for (const auto& [text, message] : cases) {
    auto parsed = parse_semver(text);
    // ASSERT leaves the test at the first accepted text, since error() below needs a failed
    // result.
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error().full(), message) << text;
  }
}

TEST(SemVer, PrecedenceFollowsTheRules) {
  // Each version ranks strictly below the next one.
  const char* ascending[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
                             "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
                             "1.0.0-rc.1",  "1.0.0",         "1.0.1",
                             "1.1.0",       "2.0.9-rc.1",    "2.0.9",
                             "2.0.10",      "2.1.0-beta.1",  "10.0.0"};
  std::vector<SemVer> versions;
  for (const char* text : ascending) versions.push_back(v(text));
  // Writing the bound as i + 1 keeps the last pair inside the vector.
  for (std::size_t i = 0; i + 1 < versions.size(); ++i) {
    EXPECT_EQ(semver_precedence(versions[i], versions[i + 1]), std::strong_ordering::less)
        << ascending[i] << " < " << ascending[i + 1];
    // The same pair with its sides swapped, through the other function, so both functions and both
    // directions are covered.
    EXPECT_EQ(semver_order(versions[i + 1], versions[i]), std::strong_ordering::greater)
        << ascending[i + 1] << " > " << ascending[i];
  }
  // Numeric identifiers longer than any integer still compare by value.
  EXPECT_EQ(semver_precedence(v("1.0.0-99999999999999999999"), v("1.0.0-100000000000000000000")),
            std::strong_ordering::less);
}

TEST(SemVer, BuildMetadataOrdersOnlyWhenPrecedenceIsEqual) {
  EXPECT_EQ(semver_precedence(v("1.0.0+b"), v("1.0.0+a")), std::strong_ordering::equal);
  EXPECT_EQ(semver_order(v("1.0.0"), v("1.0.0+1")), std::strong_ordering::less);
  // By value 2 is below 10; by bytes the order would be reversed.
  EXPECT_EQ(semver_order(v("1.0.0+2"), v("1.0.0+10")), std::strong_ordering::less);
  EXPECT_EQ(semver_order(v("1.0.0+10"), v("1.0.0+a")), std::strong_ordering::less);
  // Equal in value but different as text: the order must still separate them, with the shorter
  // spelling first.
  EXPECT_EQ(semver_order(v("1.0.0+1"), v("1.0.0+01")), std::strong_ordering::less);
  EXPECT_EQ(semver_order(v("1.0.0+a.b"), v("1.0.0+a.b")), std::strong_ordering::equal);
  // The higher patch number decides before the metadata is looked at, although "z" is above "a".
  EXPECT_EQ(semver_order(v("1.0.1+a"), v("1.0.0+z")), std::strong_ordering::greater);
}

}  // namespace
}  // namespace sv::core::text
