/*
 * Runs the autostart service on a temporary folder and checks the files it leaves there, with
 * desktop-file-validate as an outside judge of their format. The folder lookup is tested by
 * changing the process environment, and the elevation stub by its fixed answers.
 */
#include "os/posix/xdg_autostart.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "testing/temp_dir.h"

namespace sv::os::posix {
namespace {

// The verdict of desktop-file-validate on a file, with what it printed.
std::pair<int, std::string> validate(const std::filesystem::path& path) {
  // Joining stderr puts whatever the validator prints into the output. If the tool is not
  // installed, the shell exits with 127, so the check fails instead of passing unnoticed.
  const std::string command = "desktop-file-validate '" + path.string() + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {-1, "popen failed"};
  std::string output;
  char buffer[512];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  const int status = ::pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST(XdgAutostart, TheSettingTogglesAValidEntry) {
  testing::TempDir dir;
  XdgAutostart autostart(dir / "config" / "autostart");
  const AutostartEntry entry{.name = "Skelvoran Portable",
                             .command = {},
                             .executable = dir / "my apps" / "100%" / "skelvoran"};
  // The folder does not exist yet, and that counts as off, not as an error.
  ASSERT_EQ(autostart.is_enabled(entry), false);

  ASSERT_TRUE(autostart.enable(entry));
  // The name Skelvoran Portable becomes lower case with a hyphen in place of the space.
  const auto path = dir / "config" / "autostart" / "skelvoran-portable.desktop";
  ASSERT_TRUE(std::filesystem::is_regular_file(path));
  const auto [status, output] = validate(path);
  EXPECT_EQ(status, 0) << output;
  EXPECT_EQ(output, "");
  EXPECT_EQ(autostart.is_enabled(entry), true);
  const std::string contents = testing::read_file(path);
  // The path is quoted because of the space in "my apps", and 100% is written as 100%% since a
  // single percent sign starts a field code in an Exec line.
  EXPECT_NE(contents.find("Exec=\"" + (dir / "my apps" / "100%%" / "skelvoran").string() +
                          "\" --auto-launch\n"),
            std::string::npos)
      << contents;

  // A desktop's session settings that switched the entry off are honoured.
  testing::write_file(path, contents + "Hidden=true\n");
  // The file still exists, so its contents decide and not its presence alone.
  EXPECT_EQ(autostart.is_enabled(entry), false);

  // Enabling writes the whole file anew, which drops the Hidden line.
  ASSERT_TRUE(autostart.enable(entry));
  EXPECT_EQ(autostart.is_enabled(entry), true);
  ASSERT_TRUE(autostart.disable(entry));
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(autostart.is_enabled(entry), false);
  // Switching off what is off already succeeds.
  EXPECT_TRUE(autostart.disable(entry));
}

TEST(XdgAutostart, UnknownFolderFailsEveryCall) {
  XdgAutostart autostart(std::nullopt);
  const AutostartEntry entry{.name = "Skelvoran", .command = {}, .executable = "/usr/bin/x"};
  EXPECT_FALSE(autostart.enable(entry));
  EXPECT_FALSE(autostart.disable(entry));
  // This checks the Result for an error, not the bool inside: a successful answer of false would
  // fail here.
  EXPECT_FALSE(autostart.is_enabled(entry));
}

TEST(XdgAutostart, FolderFollowsTheEnvironment) {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // Copied, because setenv may invalidate the pointer getenv returned. Afterwards the pointer only
  // tells whether the variable was set, so that an unset one is removed again and not left empty.
  const std::string saved = config ? config : "";
  ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
  EXPECT_EQ(xdg_autostart_dir(), std::filesystem::path("/cfg/autostart"));
  // A relative value is not a base folder.
  ::setenv("XDG_CONFIG_HOME", "cfg", 1);
  ::setenv("HOME", "/home/u", 1);
  EXPECT_EQ(xdg_autostart_dir(), std::filesystem::path("/home/u/.config/autostart"));
  if (config) {
    ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  } else {
    ::unsetenv("XDG_CONFIG_HOME");
  }
}

TEST(NoElevation, ReportsNotAvailable) {
  const auto elevation = std::make_unique<NoElevation>();
  EXPECT_FALSE(elevation->available());
  EXPECT_FALSE(elevation->process_is_elevated());
  const auto created = elevation->create_admin_task("SkelvoranAdmin", "/usr/bin/skelvoran");
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().full(), "elevation is not available on this desktop");
  EXPECT_FALSE(elevation->run_admin_task("SkelvoranAdmin", "/usr/bin/skelvoran", {}));
}

}  // namespace
}  // namespace sv::os::posix
