/*
 * Checks the id table, the version test, and the loading, readiness and writing of the registry
 * against real files. The file tests share the RegistryFiles fixture, whose helpers plant an
 * installed.json and executables under the extensions folder before the code under test runs.
 * Where warnings are part of the result, the log capture has to begin before the call it watches
 * and after those it should not see. Many messages are compared as text, so a change of wording in
 * the loader or the version parser fails here.
 */
#include "core/extensions/registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "core/fs/path_text.h"
#include "testing/captured_log.h"
#include "testing/hostile_files.h"
#include "testing/temp_dir.h"

namespace sv::core::extensions {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(KnownExtensions, ProtocolsNamesAndFamilies) {
  EXPECT_EQ(supported_protocol_version("ocr"), 2u);
  EXPECT_EQ(supported_protocol_version("wetype"), 1u);
  EXPECT_EQ(supported_protocol_version("ocr-medium"), 2u);
  EXPECT_EQ(supported_protocol_version("foo").error().full(), "unknown extension: foo");
#ifdef _WIN32
  EXPECT_EQ(extension_exe_file_name("wetype"), "skelvoran-ext-wetype.exe");
#else
  EXPECT_EQ(extension_exe_file_name("wetype"), "skelvoran-ext-wetype");
#endif
  // Ids are matched byte for byte, so capitals make an unknown id and no file name is built.
  EXPECT_FALSE(extension_exe_file_name("OCR").has_value());
  EXPECT_TRUE(is_ocr_engine_id("ocr-tiny"));
  EXPECT_FALSE(is_ocr_engine_id("ocr"));
  EXPECT_TRUE(is_ocr_family_id("ocr"));
  EXPECT_TRUE(is_ocr_family_id("ocr-small"));
  EXPECT_FALSE(is_ocr_family_id("wetype"));
}

TEST(ExtensionVersionCheck, AcceptsSemanticVersionsOnly) {
  // Leading zeros are allowed in build metadata ("1.0.0+001") though not in a numeric pre-release
  // part ("1.2.3-01", refused below). A lone 0, as in "1.0.0-0.3.7", is no leading zero.
  for (const char* valid : {"0.0.0", "1.2.0", "10.20.30", "1.0.0-alpha.1", "1.0.0-0.3.7",
                            "1.0.0+20130313144700", "1.0.0-beta+exp.sha.5114f85", "1.0.0+001"}) {
    EXPECT_TRUE(extension_version_check(valid).has_value()) << valid;
  }
  // The version becomes a folder name, so a text such as "1.2.3/.." must fail here rather than
  // reach a path. The last entry has twenty digits and is above the largest 64-bit value,
  // 18446744073709551615.
  const std::pair<const char*, const char*> invalid[] = {
      {"", "empty string, expected a semver version"},
      {"1.2", "unexpected end of input while parsing patch version number"},
      {"1", "unexpected end of input while parsing minor version number"},
      {"01.2.3", "invalid leading zero in major version number"},
      {"1.x.3", "unexpected character 'x' while parsing minor version number"},
      {"1.2.3-01", "invalid leading zero in pre-release identifier"},
      {"1.2.3-", "empty identifier segment in pre-release identifier"},
      {"1.2.3-a..b", "empty identifier segment in pre-release identifier"},
      {"1.2.3+", "empty identifier segment in build metadata"},
      {"1.2.3 ", "unexpected character ' ' after patch version number"},
      {"1.2.3/..", "unexpected character '/' after patch version number"},
      {"99999999999999999999.0.0", "value of major version number exceeds u64::MAX"},
  };
  for (const auto& [text, message] : invalid) {
    auto checked = extension_version_check(text);
    ASSERT_FALSE(checked.has_value()) << text;
    EXPECT_EQ(checked.error().full(), message) << text;
  }
}

// A temporary folder with room for an extensions directory inside it. GoogleTest builds a new
// fixture object for each test, so no test sees another's files. The directory is only named by
// dir(), not created, which lets a test start without one.
class RegistryFiles : public ::testing::Test {
 protected:
  std::filesystem::path dir() const { return temp_.path() / "extensions"; }
  void write_installed(std::string_view text) const {
    sv::testing::write_file(dir() / "installed.json", text);
  }
  // The content does not matter: the lookup asks only whether the path is a regular file. The id
  // must be in the table, because the name result is read without a test.
  void place_exe(std::string_view id, std::string_view version) const {
    sv::testing::write_file(dir() / id / version / *extension_exe_file_name(id), "exe");
  }
  sv::testing::TempDir temp_;
};

TEST_F(RegistryFiles, ReadyExtensionWithItsExecutable) {
  write_installed(R"({"ocr": {"version": "1.2.0", "protocol": 2, "enabled": true}})");
  // The executable is looked for under the recorded version, so both lines name 1.2.0.
  place_exe("ocr", "1.2.0");
  ExtensionRegistry registry(dir(), load_installed_extensions(dir()));
  EXPECT_TRUE(extension_is_ready(registry, "ocr"));
  EXPECT_EQ(installed_extension_exe(registry, "ocr"),
            dir() / "ocr" / "1.2.0" / *extension_exe_file_name("ocr"));
  EXPECT_TRUE(ocr_extension_installed(registry));
}

#ifndef _WIN32
TEST_F(RegistryFiles, AnExecutableNamedWithExeByAnEarlierReleaseIsStillFound) {
  write_installed(R"({"ocr": {"version": "1.2.0", "protocol": 2, "enabled": true}})");
  const auto legacy = dir() / "ocr" / "1.2.0" / "skelvoran-ext-ocr.exe";
  sv::testing::write_file(legacy, "exe");
  ExtensionRegistry registry(dir(), load_installed_extensions(dir()));
  EXPECT_EQ(installed_extension_exe(registry, "ocr"), legacy);
  // The registry is not loaded again: the executable is looked up on disk at each call, so the new
  // file counts at once.
  place_exe("ocr", "1.2.0");  // a new install's name wins
  EXPECT_EQ(installed_extension_exe(registry, "ocr"),
            dir() / "ocr" / "1.2.0" / "skelvoran-ext-ocr");
}
#endif

TEST_F(RegistryFiles, ReadinessNeedsEnabledEntryExactProtocolAndRegularFile) {
  // Each entry breaks one condition: "ocr" has protocol 3 where 2 is spoken, "ocr-small" is
  // disabled, "ocr-tiny" gets a folder in place of its executable, and "wetype" gets no file at
  // all.
  write_installed(R"({
    "ocr": {"version": "1.2.0", "protocol": 3, "enabled": true},
    "ocr-small": {"version": "1.0.0", "protocol": 2, "enabled": false},
    "ocr-tiny": {"version": "1.0.0", "protocol": 2, "enabled": true},
    "wetype": {"version": "2.0.0", "protocol": 1, "enabled": true}
  })");
  place_exe("ocr", "1.2.0");
  place_exe("ocr-small", "1.0.0");
  std::filesystem::create_directories(dir() / "ocr-tiny" / "1.0.0" /
                                      *extension_exe_file_name("ocr-tiny"));
  ExtensionRegistry registry(dir(), load_installed_extensions(dir()));

  EXPECT_EQ(registry.installed_map().size(), 4u);  // a protocol mismatch stays in the map
  EXPECT_FALSE(extension_is_ready(registry, "ocr"));
  EXPECT_FALSE(ocr_extension_installed(registry));
  EXPECT_FALSE(installed_extension_exe(registry, "ocr-small").has_value());  // disabled
  EXPECT_TRUE(extension_is_ready(registry, "ocr-tiny"));
  EXPECT_FALSE(installed_extension_exe(registry, "ocr-tiny").has_value());  // a folder
  EXPECT_TRUE(extension_is_ready(registry, "wetype"));                      // no file looked at
  EXPECT_FALSE(installed_extension_exe(registry, "wetype").has_value());    // missing file
  EXPECT_FALSE(extension_is_ready(registry, "foo"));
}

TEST_F(RegistryFiles, LoadingDropsUnknownIdsSilentlyAndInvalidVersionsWithAWarning) {
  // Three entries, three outcomes: "foo" is not in the table and goes without a word, "ocr" goes
  // with a warning because "1.2" has no patch number, and "wetype" is kept. Its array form is read
  // by position as version, protocol and enabled.
  write_installed(R"({
    "foo": {"version": "1.0.0", "protocol": 1, "enabled": true},
    "ocr": {"version": "1.2", "protocol": 2, "enabled": true},
    "wetype": ["1.0.0", 1, true]
  })");
  sv::testing::CapturedLog log;
  const InstalledMap installed = load_installed_extensions(dir());
  EXPECT_EQ(installed, (InstalledMap{{"wetype", {"1.0.0", 1, true}}}));
  EXPECT_THAT(log.warnings(),
              ElementsAre("ignoring installed extension ocr with invalid version: "
                          "unexpected end of input while parsing patch version number"));
}

TEST_F(RegistryFiles, UnusableFilesGiveAnEmptyRegistry) {
  struct Case {
    const char* text;  // nullptr: no file
    std::vector<std::string> warnings;
  };
  // Columns count from 1. In "{not json" column 2 is the "n"; in the text without "enabled" column
  // 42 is the 2 that ends the last member; in the last text column 38 is the closing quote of the
  // second "version".
  const Case cases[] = {
      {nullptr, {}},
      {"{}", {}},
      {"{not json",
       {"failed to load installed extensions: key must be a string at line 1 column 2"}},
      {R"({"ocr": {"version": "1.0.0", "protocol": 2}})",
       {"failed to load installed extensions: missing field `enabled` at line 1 column 42"}},
      {R"({"ocr": {"version": "1.0.0", "version": "1.0.1", "protocol": 2, "enabled": true}})",
       {"failed to load installed extensions: duplicate field `version` at line 1 column 38"}},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(dir());
    if (c.text != nullptr) write_installed(c.text);
    sv::testing::CapturedLog log;
    EXPECT_THAT(load_installed_extensions(dir()), IsEmpty()) << (c.text ? c.text : "no file");
    EXPECT_EQ(log.warnings(), c.warnings) << (c.text ? c.text : "no file");
  }
}

TEST_F(RegistryFiles, UnreadableFileIsReportedAndGivesAnEmptyRegistry) {
  std::filesystem::create_directories(dir() / "installed.json");  // a folder cannot be read
  sv::testing::CapturedLog log;
  EXPECT_THAT(load_installed_extensions(dir()), IsEmpty());
  ASSERT_EQ(log.warnings().size(), 1u);
  EXPECT_THAT(log.warnings()[0], ::testing::StartsWith("failed to read installed extensions: "));
}

// A FIFO, a device or a huge file in its place is refused at once.
TEST_F(RegistryFiles, WhatIsNoReadableFileIsRefusedAtOnce) {
  for (const auto kind : sv::testing::kHostileFiles) {
    const std::string reason =
        kind == sv::testing::HostileFile::Oversized
            ? "larger than " + std::to_string(kMaxInstalledFileBytes) + " bytes"
            : "not a regular file";
    // The size given is one byte over the limit: 1048577 against 1048576.
    sv::testing::plant_hostile_file(dir() / "installed.json", kind, kMaxInstalledFileBytes + 1);
    sv::testing::CapturedLog log;
    EXPECT_THAT(load_installed_extensions(dir()), IsEmpty())
        << sv::testing::hostile_file_name(kind);
    EXPECT_EQ(log.warnings(),
              std::vector<std::string>{"failed to read installed extensions: " + reason});
  }
}

TEST_F(RegistryFiles, WriteListsIdsInByteOrderAndReplacesTheMap) {
  ExtensionRegistry registry(dir(), {});
  // The map sorts the ids whatever order they are given in: "ocr" comes before "ocr-small" because
  // it is a prefix of it, and "wetype" is last.
  const InstalledMap installed{{"wetype", {"1.0.0", 1, false}},
                               {"ocr-small", {"0.1.0", 2, true}},
                               {"ocr", {"1.2.0", 2, true}}};
  ASSERT_TRUE(write_installed_extensions(registry, installed).has_value());
  EXPECT_EQ(sv::testing::read_file(dir() / "installed.json"),
            "{\n"
            "  \"ocr\": {\n    \"version\": \"1.2.0\",\n    \"protocol\": 2,\n"
            "    \"enabled\": true\n  },\n"
            "  \"ocr-small\": {\n    \"version\": \"0.1.0\",\n    \"protocol\": 2,\n"
            "    \"enabled\": true\n  },\n"
            "  \"wetype\": {\n    \"version\": \"1.0.0\",\n    \"protocol\": 1,\n"
            "    \"enabled\": false\n  }\n"
            "}");
  EXPECT_EQ(registry.installed_map(), installed);
  EXPECT_EQ(load_installed_extensions(dir()), installed);
  // Only the file itself is left.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir()), {}), 1);

  // An empty map is written as an empty object; the file is not deleted.
  ASSERT_TRUE(write_installed_extensions(registry, {}).has_value());
  EXPECT_EQ(sv::testing::read_file(dir() / "installed.json"), "{}");
}

TEST_F(RegistryFiles, AWriteKeepsAnUnreadableFileAside) {
  // The entry lacks "enabled", a required field, so the whole file fails to parse and the registry
  // starts empty.
  write_installed(R"({"ocr": {"version": "1.2.0", "protocol": 2}})");
  ExtensionRegistry registry(dir(), load_installed_extensions(dir()));
  // The load above has already logged its own warning; a capture that starts here sees only what
  // the write and the later load log.
  sv::testing::CapturedLog log;
  const InstalledMap installed{{"wetype", {"1.0.0", 1, true}}};
  ASSERT_TRUE(write_installed_extensions(registry, installed).has_value());
  EXPECT_EQ(sv::testing::read_file(dir() / "installed.json.unreadable"),
            R"({"ocr": {"version": "1.2.0", "protocol": 2}})");
  EXPECT_EQ(load_installed_extensions(dir()), installed);
  EXPECT_THAT(log.warnings(), ElementsAre("kept the unreadable installed extensions file as " +
                                          fs::path_utf8(dir() / "installed.json.unreadable")));

  // A valid file is replaced; a second broken one takes the next free name.
  ASSERT_TRUE(write_installed_extensions(registry, {}).has_value());
  write_installed("{not json");
  ASSERT_TRUE(write_installed_extensions(registry, installed).has_value());
  EXPECT_EQ(sv::testing::read_file(dir() / "installed.json.unreadable-1"), "{not json");
  // The three are installed.json and the two files kept aside, ".unreadable" and ".unreadable-1".
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir()), {}), 3);
}

TEST_F(RegistryFiles, FailedWriteKeepsFileMapAndLeavesNoTemporaryFile) {
  // The registry starts with an entry that is not on disk, so a map replaced despite the failure
  // would show as empty.
  const InstalledMap before{{"ocr", {"1.2.0", 2, true}}};
  ExtensionRegistry registry(dir(), before);
  // A folder in the file's place refuses the rename.
  std::filesystem::create_directories(dir() / "installed.json" / "child");
  // A folder is no regular file, so it is not moved aside and the write itself is what fails.
  auto written = write_installed_extensions(registry, {});
  ASSERT_FALSE(written.has_value());
  EXPECT_THAT(written.error().full(), ::testing::StartsWith("failed to write "));
  EXPECT_EQ(registry.installed_map(), before);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir()), {}), 1);
}

}  // namespace
}  // namespace sv::core::extensions
