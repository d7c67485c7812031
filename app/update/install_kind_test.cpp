/*
 * Runs the install kind rule over hand-made facts, so the Windows cases are checked on every
 * system, and checks the fixed answer of builds for other systems.
 */
#include "app/update/install_kind.h"

#include <gtest/gtest.h>

namespace sv::app::update {
namespace {

using sv::updater::InstallKind;

TEST(InstallKind, FollowsTheDirectoryThePortableMarkTheUninstallerAndTheRegistry) {
  // On POSIX a backslash is an ordinary character of a path, so the matches below rest on
  // normalize_install_path and not on the path class.
  const std::filesystem::path dir = "C:\\Program Files\\Skelvoran";
  struct Case {
    const char* name;
    InstallFacts facts;
    InstallKind expected;
  };
  // The first row sets every other fact to show that a missing directory outweighs them all.
  // "Skelvoran Old" guards against matching a mere prefix.
  const Case cases[] = {
      {"no parent directory",
       {std::nullopt, true, true, {"C:\\Program Files\\Skelvoran"}},
       InstallKind::unmanaged()},
      {"portable before the uninstaller", {dir, true, true, {}}, InstallKind::portable()},
      {"the uninstaller", {dir, false, true, {}}, InstallKind::nsis()},
      {"the user's record in other case with a trailing separator",
       {dir, false, false, {" c:\\program files\\SKELVORAN\\ ", std::nullopt}},
       InstallKind::nsis()},
      {"the machine's record with forward slashes",
       {dir, false, false, {std::nullopt, "C:/Program Files/Skelvoran/"}},
       InstallKind::nsis()},
      {"a record of another directory",
       {dir, false, false, {"C:\\Program Files\\Skelvoran Old", std::nullopt}},
       InstallKind::unmanaged()},
      {"no record", {dir, false, false, {std::nullopt, std::nullopt}}, InstallKind::unmanaged()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(install_kind_of(c.facts), c.expected) << c.name;
  }
}

#ifndef _WIN32
// The path need not exist, as this branch never looks at it.
TEST(InstallKind, ALinuxBuildIsUnmanaged) {
  EXPECT_EQ(detect_install_kind("/opt/skelvoran/skelvoran"), InstallKind::unmanaged());
}
#endif

}  // namespace
}  // namespace sv::app::update
