/*
 * Pins down the exact texts and answers that the install kind, the path comparison, the write
 * probe and the endpoint parser give. Most cases are tables of input and expected result. The
 * probe runs against a real temporary directory, with the log captured, because its silence in
 * some cases is as much part of its contract as its one line in others.
 */
#include "updater/target.h"

#include <gtest/gtest.h>

#include "core/fs/path_text.h"
#include "testing/captured_log.h"
#include "testing/temp_dir.h"

namespace sv::updater {
namespace {

TEST(InstallKind, KeysEqualityAndDebugForm) {
  using Keys = std::vector<std::string>;
  const std::pair<InstallKind, Keys> cases[] = {
      {InstallKind::nsis(), {"windows-x86_64-nsis", "windows-x86_64"}},
      {InstallKind::portable(), {"windows-x86_64-portable"}},
      {InstallKind::mac_app("/Applications/Skelvoran.app"), {"darwin-x86_64-app", "darwin-x86_64"}},
      {InstallKind::unmanaged(), {}},
  };
  for (const auto& [kind, keys] : cases)
    EXPECT_EQ(update_target_keys(kind), keys) << debug_text(kind);
#ifdef _WIN32
  EXPECT_EQ(platform_target_key(), "windows-x86_64");
#else
  EXPECT_EQ(platform_target_key(), "linux-x86_64");
#endif

  EXPECT_EQ(debug_text(InstallKind::nsis()), "Nsis");
  EXPECT_EQ(debug_text(InstallKind::unmanaged()), "Unmanaged");
  EXPECT_EQ(debug_text(InstallKind::mac_app("/Applications/Skelvoran.app")),
            R"(MacApp { bundle: "/Applications/Skelvoran.app" })");

  // A trailing separator on one side and a doubled one on the other: the paths differ as text but
  // have the same components.
  EXPECT_EQ(InstallKind::mac_app("/Applications/Skelvoran.app/"),
            InstallKind::mac_app("/Applications//Skelvoran.app"));
  EXPECT_NE(InstallKind::mac_app("/Applications/Skelvoran.app"),
            InstallKind::mac_app("/Applications/Other.app"));
  EXPECT_NE(InstallKind::nsis(), InstallKind::portable());
  EXPECT_EQ(InstallKind::portable(), InstallKind::portable());
}

TEST(NormalizeInstallPath, ComparesDirectoriesAsTheSameInstallation) {
  // The function works on text, so the backslash rows hold on Linux too, where a backslash is an
  // ordinary character in a path. The umlauts show that lower-casing goes beyond ASCII, and the
  // byte 0xff, which is not UTF-8, comes out as the replacement character, EF BF BD in UTF-8.
  const std::pair<std::filesystem::path, std::string> cases[] = {
      {R"(C:\Program Files\Skelvoran\)", R"(c:\program files\skelvoran)"},
      {"c:/program files/skelvoran", R"(c:\program files\skelvoran)"},
      {"C:/Program Files/Skelvoran//\\", R"(c:\program files\skelvoran)"},
      {core::fs::path_from_utf8("D:/Ä/ÜBER"), R"(d:\ä\über)"},
      {core::fs::path_from_utf8("/opt/\xff"), "\\opt\\\xef\xbf\xbd"},
      {"", ""},
  };
  for (const auto& [path, normalized] : cases) {
    EXPECT_EQ(normalize_install_path(path), normalized) << path;
  }
}

TEST(ProbeUpdateDir, AnswersWhetherTheProgramDirectoryTakesAFile) {
  sv::testing::TempDir dir;
  // Serves twice: as the single entry that the directory should still hold after the probes, and
  // as a parent that is no directory.
  sv::testing::write_file(dir / "not-a-dir", "x");
  sv::testing::CapturedLog log;

  EXPECT_TRUE(probe_update_dir_writable(InstallKind::nsis(), dir / "skelvoran.exe"));
  // Neither the bundle nor the executable exists. Only the bundle's parent matters here, so the
  // impossible executable path must be ignored.
  EXPECT_TRUE(probe_update_dir_writable(InstallKind::mac_app(dir / "Skelvoran.app"), "/nowhere/x"));
  // The one entry is "not-a-dir"; a second would mean that a probe file was left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  EXPECT_TRUE(log.lines().empty());

  // No parent, or nothing to install: false without a word.
  EXPECT_FALSE(probe_update_dir_writable(InstallKind::portable(), "skelvoran.exe"));
  EXPECT_FALSE(probe_update_dir_writable(InstallKind::unmanaged(), dir / "skelvoran.exe"));
  EXPECT_TRUE(log.lines().empty());

  // A regular file as the parent makes the creation fail whatever rights the test runs with, which
  // a write-protected directory would not do for root.
  EXPECT_FALSE(
      probe_update_dir_writable(InstallKind::portable(), dir / "not-a-dir" / "skelvoran.exe"));
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1U);
  // Stops where the random part of the probe's name begins, so the comparison below is for a
  // prefix only.
  const std::string start = "INFO skelvoran_updater::target silent update is unavailable in " +
                            core::fs::path_utf8(dir / "not-a-dir") + ": failed to create " +
                            core::fs::path_utf8(dir / "not-a-dir" / ".skelvoran-update-probe-");
  EXPECT_EQ(lines[0].rfind(start, 0), 0U) << lines[0];
#ifndef _WIN32  // Windows names the missing folder "The system cannot find the path specified"
  EXPECT_NE(lines[0].find(": Not a directory"), std::string::npos) << lines[0];
#endif
}

TEST(UpdateEndpoints, ParseEveryTextOrNone) {
  const auto endpoints = parse_update_endpoints(
      {"https://dl.test/skelvoran/v2/stable/latest.json",
       "https://code.test/owner/repo/releases/download/channel-v2-stable/latest-v2.json"});
  ASSERT_TRUE(endpoints) << endpoints.error().full();
  ASSERT_EQ(endpoints->size(), 2U);
  EXPECT_EQ((*endpoints)[0].host(), "dl.test");
  // Any scheme parses; the client refuses what is not https.
  EXPECT_TRUE(parse_update_endpoints({"ftp://dl.test/latest.json"}));

  // The valid address comes first, to show that one bad text fails the list even after another has
  // parsed.
  const auto broken = parse_update_endpoints({"https://dl.test/latest.json", "::not a url"});
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message(), "invalid update endpoint");
  // Two links: the added context and, beneath it, the parser's own message.
  EXPECT_EQ(broken.error().chain().size(), 2U);

  UpdaterConfig config;
  config.update_endpoints = {"https://dl.test/a.json"};
  const UpdateEndpointsProvider provider = update_endpoints_provider(config);
  // The provider is called here and again below; each call parses the stored texts anew and must
  // give the full list.
  EXPECT_EQ(provider()->front().text(), "https://dl.test/a.json");
  EXPECT_EQ(provider()->size(), 1U);
}

}  // namespace
}  // namespace sv::updater
