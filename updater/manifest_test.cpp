/*
 * Feeds manifests written as JSON text to parse_update_manifest and checks either the refusal text
 * or the values kept. The selection tests pass the parsed result on to select_update_for_target,
 * so a case there covers both steps: text to UpdateManifest, then a release for a CheckContext.
 * Two large tables carry the cases, and the loop under each names the failing row. The smaller
 * records and the macOS version are also read by themselves.
 */
#include "updater/manifest.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/captured_log.h"

namespace sv::updater {
namespace {

using core::text::parse_semver;
using core::text::semver_text;

// The three packages differ in URL and signature, so a result shows which entry was taken.
constexpr const char* kPlatforms =
    R"("platforms": {"windows-x86_64-nsis": {"url": "https://dl.test/setup.exe", "signature": "c2ln"},
                     "windows-x86_64": {"url": "https://dl.test/plain.zip", "signature": "cGxhaW4="},
                     "windows-x86_64-portable": {"url": "https://dl.test/portable.zip", "signature": "cG9ydA=="}})";

// `members` is followed by a comma, so it must hold at least one member. The text is pasted
// unchecked, which lets a case repeat a member or give it a wrong type.
std::string with_platforms(const std::string& members) {
  return "{" + members + ", " + kPlatforms + "}";
}

// The outcome of reading, as one text: "ok" or the error's full text.
std::string read_outcome(std::string_view body) {
  const auto manifest = parse_update_manifest(body);
  return manifest ? "ok" : manifest.error().full();
}

// The version may stand under `name` or `version`, and both together count as one field given
// twice, even with equal values. A `platforms` of null reads as absent, so the top-level `url` and
// `signature` are needed then. An unknown member such as `extra` is skipped, but a wrong type in
// `version`, `platforms` or `schema` refuses the whole manifest.
TEST(UpdateManifest, ReadsOrRefusesEachForm) {
  struct Case {
    const char* what;
    std::string body;
    std::string expected;  // "ok", or the start of the error's full text
  };
  // The version limit is 64 characters: `1.0.0-` is 6, so 58 letters more make exactly 64 and
  // pass, while 300 make 306 and fail. The length refusal leaves the version out of its message;
  // the other malformed versions are quoted as written. The major number 99999999999999999999 is
  // above the 64-bit maximum of 18446744073709551615. The 100,000 open brackets have to come back
  // as an error too, without the reader running out of stack.
  const Case cases[] = {
      {"platforms", with_platforms(R"("version": "2.1.0", "extra": [1, {"x": null}])"), "ok"},
      {"name for version", with_platforms(R"("name": "2.1.0")"), "ok"},
      {"name and version", with_platforms(R"("name": "2.1.0", "version": "2.1.0")"),
       "invalid update manifest: duplicate field `version`"},
      {"no version", with_platforms(R"("notes": "n")"),
       "invalid update manifest: missing field `version`"},
      {"version twice", with_platforms(R"("version": "2.1.0", "version": "2.1.1")"),
       "invalid update manifest: duplicate field `version`"},
      {"two leading v", with_platforms(R"("version": "vv2.1.0")"), "ok"},
      {"short version", with_platforms(R"("version": "2.1")"),
       "invalid version 2.1: unexpected end of input while parsing patch version number"},
      {"only v", with_platforms(R"("version": "v")"),
       "invalid version v: empty string, expected a semver version"},
      {"hostile version", with_platforms(R"("version": "1.0.0-)" + std::string(5000, '.') + "\""),
       "invalid version: longer than 64 characters"},
      {"bad prerelease", with_platforms(R"("version": "1.0.0-..")"), "invalid version 1.0.0-..: "},
      {"long version", with_platforms(R"("version": "1.0.0-)" + std::string(300, 'a') + "\""),
       "invalid version: longer than 64 characters"},
      {"longest version", with_platforms(R"("version": "1.0.0-)" + std::string(58, 'a') + "\""),
       "ok"},
      {"huge number", with_platforms(R"("version": "99999999999999999999.0.0")"),
       "invalid version 99999999999999999999.0.0: value of major version number exceeds u64::MAX"},
      {"version a number", with_platforms(R"("version": 2)"),
       "invalid update manifest: invalid type: integer `2`, expected a string"},
      {"single package",
       R"({"version": "2.1.0", "url": "https://dl.test/a.exe", "signature": "c2ln"})", "ok"},
      {"platforms null",
       R"({"version": "2.1.0", "platforms": null, "url": "https://dl.test/a", "signature": "s"})",
       "ok"},
      {"no url", R"({"version": "2.1.0", "signature": "c2ln"})",
       "the `url` field was not set on the updater response"},
      {"no signature", R"({"version": "2.1.0", "url": "https://dl.test/a.exe"})",
       "the `signature` field was not set on the updater response"},
      {"platform without signature",
       R"({"version": "2.1.0", "platforms": {"windows-x86_64": {"url": "https://dl.test/a"}}})",
       "invalid update manifest: missing field `signature`"},
      {"platform url not a url",
       R"({"version": "2.1.0", "platforms": {"windows-x86_64": {"url": "dl.test/a", "signature": "s"}}})",
       "invalid update manifest: "},
      {"platform key twice",
       R"({"version": "2.1.0", "platforms": {"k": {"url": "https://a.test/", "signature": "s"},
                                              "k": {"url": "https://b.test/", "signature": "s"}}})",
       "invalid update manifest: duplicate field `k`"},
      {"platforms a list", R"({"version": "2.1.0", "platforms": []})",
       "invalid update manifest: invalid type: sequence, expected a map"},
      {"schema 1", with_platforms(R"("version": "2.1.0", "skelvoran": {"schema": 1})"), "ok"},
      {"schema 2", with_platforms(R"("version": "2.1.0", "skelvoran": {"schema": 2})"),
       "unsupported skelvoran manifest schema 2"},
      {"schema -1", with_platforms(R"("version": "2.1.0", "skelvoran": {"schema": -1})"),
       "invalid update manifest: invalid value: integer `-1`"},
      {"schema 2.5", with_platforms(R"("version": "2.1.0", "skelvoran": {"schema": 2.5})"),
       "invalid update manifest: invalid type: floating point `2.5`"},
      {"block without schema",
       with_platforms(R"("version": "2.1.0", "skelvoran": {"requires": null})"),
       "invalid update manifest: missing field `schema`"},
      {"block null", with_platforms(R"("version": "2.1.0", "skelvoran": null)"), "ok"},
      {"macos",
       with_platforms(
           R"("version": "2.1.0", "skelvoran": {"schema": 1, "requires": {"windowsBuild": null, "macos": "13.4"}})"),
       "ok"},
      {"macos four parts",
       with_platforms(
           R"("version": "2.1.0", "skelvoran": {"schema": 1, "requires": {"macos": "13.4.1.2"}})"),
       "invalid macOS requirement 13.4.1.2"},
      {"windows build text",
       with_platforms(
           R"("version": "2.1.0", "skelvoran": {"schema": 1, "requires": {"windowsBuild": "22000"}})"),
       "invalid update manifest: invalid type: string \"22000\""},
      {"pub_date", with_platforms(R"("version": "2.1.0", "pub_date": "2026-01-05T10:00:00+08:00")"),
       "ok"},
      {"pub_date without offset",
       with_platforms(R"("version": "2.1.0", "pub_date": "2026-01-05T10:00:00")"),
       "invalid value for `pub_date`: premature end of input"},
      {"pub_date a date", with_platforms(R"("version": "2.1.0", "pub_date": "5 Jan 2026")"),
       "invalid value for `pub_date`: input contains invalid characters"},
      {"trailing text", with_platforms(R"("version": "2.1.0")") + " {}",
       "invalid update manifest: trailing characters"},
      {"not json", "<html>502</html>", "invalid update manifest: expected value"},
      {"a list", "[1, 2]",
       "invalid update manifest: invalid type: sequence, expected struct RawRelease"},
      {"empty body", "", "invalid update manifest: "},
      {"deep nesting", R"({"version": "2.1.0", "x": )" + std::string(100'000, '['),
       "invalid update manifest: "},
  };
  for (const Case& c : cases) {
    const std::string got = read_outcome(c.body);
    if (c.expected == "ok") {
      EXPECT_EQ(got, "ok") << c.what;
    } else {
      // rfind with position 0 matches at the start and nowhere else, so `expected` is a prefix and
      // the JSON reader's text may go on after it.
      EXPECT_EQ(got.rfind(c.expected, 0), 0U) << c.what << ": " << got;
    }
  }
}

// Both package forms are present here, a top-level `url` and `signature` as well as `platforms`.
// The map has to win, and the extra pair must not be an error.
TEST(UpdateManifest, KeepsWhatTheReleaseSays) {
  const auto manifest = parse_update_manifest(
      R"({"version": "v2.1.0-beta.1", "notes": "Fixes", "pub_date": "2026-01-05T10:00:00.500+08:00",
          "url": "https://dl.test/ignored", "signature": "ignored", )" +
      std::string(kPlatforms) +
      R"(, "skelvoran": {"schema": 1, "requires": {"windowsBuild": 22000, "macos": "13"}}})");
  ASSERT_TRUE(manifest) << manifest.error().full();
  EXPECT_EQ(semver_text(manifest->version), "2.1.0-beta.1");
  EXPECT_EQ(manifest->notes, "Fixes");
  // The zeros at the end of .500 are dropped, and the +08:00 offset is kept rather than turned
  // into UTC.
  EXPECT_EQ(core::time::format_rfc3339_zoned(*manifest->pub_date), "2026-01-05T10:00:00.5+08:00");
  // std::get throws if the variant holds a single package, so this line also checks that the map
  // was chosen.
  const auto& platforms = std::get<std::map<std::string, RawPlatform>>(manifest->packages);
  EXPECT_EQ(platforms.size(), 3U);
  EXPECT_EQ(platforms.at("windows-x86_64").url.text(), "https://dl.test/plain.zip");
  EXPECT_EQ(debug_text(manifest->requirements),
            "Requirements { windows_build: Some(22000), macos: Some(MacosVersion { major: 13, "
            "minor: 0, patch: 0 }) }");
}

TEST(ManifestRecords, ReadStrictly) {
  using core::json::read_text;
  // `size` is no field of RawPlatform and is skipped, so an added member does not make the record
  // unreadable.
  const auto platform =
      read_text<RawPlatform>(R"({"url": "https://dl.test/a", "signature": "s", "size": 5})");
  ASSERT_TRUE(platform) << platform.error().full();
  EXPECT_EQ(platform->url.text(), "https://dl.test/a");

  // Schema 2 is a good record here; the limit to schema 1 belongs to parse_update_manifest, which
  // refuses the same number.
  const auto block = read_text<RawSkelvoran>(R"({"schema": 2})");
  ASSERT_TRUE(block);
  EXPECT_FALSE(block->requires_);
  EXPECT_FALSE(read_text<RawSkelvoran>(R"({"schema": 2, "requires": null})")->requires_);
  const auto requirements =
      read_text<RawRequirements>(R"({"windowsBuild": null, "macos": "13.4"})");
  ASSERT_TRUE(requirements);
  EXPECT_FALSE(requirements->windows_build);
  EXPECT_EQ(requirements->macos, "13.4");

  const auto action = read_text<RawAction>(
      R"({"label": {"zh-CN": "打开", "en-US": "Open"}, "url": "https://x.test"})");
  ASSERT_TRUE(action) << action.error().full();
  EXPECT_EQ(action->label.zh_cn, "打开");

  // error() is taken straight from each result, so every text in this list must be one that fails
  // to read. Messages name a member as JSON spells it, `zh-CN` and not zh_cn.
  const std::pair<std::string, std::string> refused[] = {
      {read_text<RawPlatform>(R"({"url": "https://dl.test/a"})").error().full(),
       "missing field `signature`"},
      {read_text<Localized>(R"({"en-US": "Open"})").error().full(), "missing field `zh-CN`"},
      {read_text<RawPlatform>(
           R"({"url": "https://a.test/", "url": "https://b.test/", "signature": "s"})")
           .error()
           .full(),
       "duplicate field `url`"},
      {read_text<RawAction>(R"({"label": "Open", "url": "https://x.test"})").error().full(),
       "invalid type: string \"Open\", expected struct Localized"},
  };
  for (const auto& [error, start] : refused) EXPECT_EQ(error.rfind(start, 0), 0U) << error;
}

TEST(MacosVersion, OneToThreeNumbers) {
  // The extra parentheses keep the preprocessor from splitting the braces at their commas into
  // separate macro arguments.
  EXPECT_EQ(parse_macos_version("13"), (MacosVersion{13, 0, 0}));
  EXPECT_EQ(parse_macos_version("13.4"), (MacosVersion{13, 4, 0}));
  EXPECT_EQ(parse_macos_version("13.4.1"), (MacosVersion{13, 4, 1}));
  // An empty part, a fourth part, a letter, a sign and a leading space are refused. So are 20
  // digits that do not fit in 64 bits; the number must not wrap round.
  for (const char* text :
       {"", "13.", ".4", "13.4.1.0", "13.x", "-13", " 13", "99999999999999999999"}) {
    const auto parsed = parse_macos_version(text);
    ASSERT_FALSE(parsed) << text;
    // The message repeats the input unchanged, so for the empty text it ends in a space.
    EXPECT_EQ(parsed.error().full(), std::string("invalid macOS requirement ") + text);
  }
}

// The order is a preference: the nsis entry is taken when the map has one, and the plain package
// is the fallback.
const std::vector<std::string> kNsisKeys = {"windows-x86_64-nsis", "windows-x86_64"};
// There is no plain key here, so a portable copy gets nothing rather than the plain package.
const std::vector<std::string> kPortableKeys = {"windows-x86_64-portable"};

// Each row compares both the choice and the log. The version is judged before the Windows build:
// `not newer and too low` expects silence, where the build check would have logged a line.
TEST(SelectUpdate, OffersANewerReleaseThatFits) {
  struct Case {
    const char* what;
    std::string manifest;
    const char* running;
    std::vector<std::string> keys;
    // Each row sets this itself in place of the CheckContext default, so the results do not depend
    // on the platform the tests run on.
    bool on_windows;
    std::optional<std::uint64_t> build;
    std::string expected;  // "none" or "{key} {version} {url}"
    std::string log;       // the one expected log line, or ""
  };
  // A single package carries no platform key, so the selected release reports the caller's first
  // key with it.
  const std::string single =
      R"({"version": "2.1.0", "url": "https://dl.test/one", "signature": "s"})";
  const std::string only_plain =
      R"({"version": "2.1.0", "platforms": {"windows-x86_64": {"url": "https://dl.test/plain", "signature": "s"}}})";
  // `build` is pasted without quotes, so JSON sees a number; a quoted build would be refused by
  // the parser.
  const auto needs = [](const char* version, const char* build) {
    return with_platforms(std::string(R"("version": ")") + version +
                          R"(", "skelvoran": {"schema": 1, "requires": {"windowsBuild": )" + build +
                          "}}");
  };
  const std::string nsis_210 = "windows-x86_64-nsis 2.1.0 https://dl.test/setup.exe";
  // Version parts are compared as numbers, so 2.0.10 is above 2.0.9, while 2.0.9-rc.1 is below it.
  // Build metadata counts as well: 2.0.9+2 is offered to 2.0.9+1. A required build of 22000 is met
  // by 22000 itself, failed by 19045 and by an unknown build, and ignored outside Windows. With no
  // keys a map gives nothing and warns, but a single package is still offered with an empty target
  // key, so its expected text starts with a space.
  const Case cases[] = {
      {"same version", with_platforms(R"("version": "2.0.9")"), "2.0.9", kNsisKeys, true, 19045,
       "none", ""},
      {"patch above", with_platforms(R"("version": "2.0.10")"), "2.0.9", kNsisKeys, true, 19045,
       "windows-x86_64-nsis 2.0.10 https://dl.test/setup.exe", ""},
      {"beta of the next minor", with_platforms(R"("version": "2.1.0-beta.1")"), "2.0.9", kNsisKeys,
       true, 19045, "windows-x86_64-nsis 2.1.0-beta.1 https://dl.test/setup.exe", ""},
      {"candidate of the running", with_platforms(R"("version": "2.0.9-rc.1")"), "2.0.9", kNsisKeys,
       true, 19045, "none", ""},
      {"older", with_platforms(R"("version": "1.9.0")"), "2.0.9", kNsisKeys, true, 19045, "none",
       ""},
      {"build metadata above", with_platforms(R"("version": "2.0.9+2")"), "2.0.9+1", kNsisKeys,
       true, 19045, "windows-x86_64-nsis 2.0.9+2 https://dl.test/setup.exe", ""},
      {"nsis entry first", with_platforms(R"("version": "2.1.0")"), "2.0.9", kNsisKeys, true, 19045,
       nsis_210, ""},
      {"plain entry for nsis", only_plain, "2.0.9", kNsisKeys, true, 19045,
       "windows-x86_64 2.1.0 https://dl.test/plain", ""},
      {"portable never plain", only_plain, "2.0.9", kPortableKeys, true, 19045, "none",
       "WARN skelvoran_updater::channel update 2.1.0 has no package for "
       "[\"windows-x86_64-portable\"]"},
      {"portable entry", with_platforms(R"("version": "2.1.0")"), "2.0.9", kPortableKeys, true,
       19045, "windows-x86_64-portable 2.1.0 https://dl.test/portable.zip", ""},
      {"build too low", needs("2.1.0", "22000"), "2.0.9", kNsisKeys, true, 19045, "none",
       "INFO skelvoran_updater::channel update 2.1.0 needs a newer system: Requirements { "
       "windows_build: Some(22000), macos: None }"},
      {"build unknown", needs("2.1.0", "22000"), "2.0.9", kNsisKeys, true, std::nullopt, "none",
       "INFO skelvoran_updater::channel update 2.1.0 needs a newer system: Requirements { "
       "windows_build: Some(22000), macos: None }"},
      {"build enough", needs("2.1.0", "22000"), "2.0.9", kNsisKeys, true, 22000, nsis_210, ""},
      {"build outside windows", needs("2.1.0", "22000"), "2.0.9", kNsisKeys, false, std::nullopt,
       nsis_210, ""},
      {"not newer and too low", needs("2.0.9", "22000"), "2.0.9", kNsisKeys, true, 19045, "none",
       ""},
      {"empty platforms", R"({"version": "2.1.0", "platforms": {}})", "2.0.9", kNsisKeys, true,
       19045, "none",
       "WARN skelvoran_updater::channel update 2.1.0 has no package for [\"windows-x86_64-nsis\", "
       "\"windows-x86_64\"]"},
      {"single package for nsis", single, "2.0.9", kNsisKeys, true, 19045,
       "windows-x86_64-nsis 2.1.0 https://dl.test/one", ""},
      {"single package for portable", single, "2.0.9", kPortableKeys, true, 19045,
       "windows-x86_64-portable 2.1.0 https://dl.test/one", ""},
      {"single package without keys",
       single,
       "2.0.9",
       {},
       true,
       19045,
       " 2.1.0 https://dl.test/one",
       ""},
      {"map without keys",
       with_platforms(R"("version": "2.1.0")"),
       "2.0.9",
       {},
       true,
       19045,
       "none",
       "WARN skelvoran_updater::channel update 2.1.0 has no package for []"},
  };
  for (const Case& c : cases) {
    // A new capture for each row keeps earlier lines out of it. It starts before parsing, so a
    // line logged by the parser would fail the row too.
    sv::testing::CapturedLog log;
    const auto manifest = parse_update_manifest(c.manifest);
    ASSERT_TRUE(manifest) << c.what << ": " << manifest.error().full();
    // These values go by position: running version, on_windows, windows_build, keys. Reordering
    // CheckContext's members would change what they set.
    CheckContext context{*parse_semver(c.running), c.on_windows, c.build, c.keys};
    const auto selected = select_update_for_target(*manifest, context);
    const std::string got = selected ? selected->target_key + " " + semver_text(selected->version) +
                                           " " + selected->url.text()
                                     : "none";
    EXPECT_EQ(got, c.expected) << c.what;
    const auto lines = log.lines();
    if (c.log.empty()) {
      EXPECT_TRUE(lines.empty()) << c.what << ": " << (lines.empty() ? "" : lines.front());
    } else {
      // The whole list is compared, so a second line fails the row as well as a wrong one.
      EXPECT_EQ(lines, std::vector<std::string>{c.log}) << c.what;
    }
  }
}

TEST(SelectUpdate, CarriesNotesSignatureAndTheDateWithItsOffset) {
  const auto manifest = parse_update_manifest(with_platforms(
      R"("version": "2.1.0", "notes": "Notes", "pub_date": "2026-01-05T10:00:00.500+08:00")"));
  ASSERT_TRUE(manifest);
  const auto selected =
      select_update_for_target(*manifest, {*parse_semver("2.0.9"), true, 19045, kNsisKeys});
  ASSERT_TRUE(selected);
  // The signature has to come from the entry of the first key, not from the plain one.
  EXPECT_EQ(selected->signature, "c2ln");
  EXPECT_EQ(selected->notes, "Notes");
  EXPECT_EQ(selected->pub_date, "2026-01-05T10:00:00.5+08:00");

  const auto undated = parse_update_manifest(with_platforms(R"("version": "2.1.0")"));
  // The arrow needs a selected release, which 2.1.0 over 2.0.9 gives. A manifest without a date
  // leaves pub_date empty rather than filling in a time.
  EXPECT_EQ(select_update_for_target(*undated, {*parse_semver("2.0.9"), true, 19045, kNsisKeys})
                ->pub_date,
            std::nullopt);
}

}  // namespace
}  // namespace sv::updater
