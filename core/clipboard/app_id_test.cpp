/*
 * Pins how application ids are matched across updates: the first test fixes the exact string
 * normalize_app_id gives for a path, and the second checks that app_id_in_list still finds an id
 * whose version folder or letter case has changed. Both use packaged applications, which carry the
 * version inside a folder name, and folders of the form app-1.0.9.
 */
#include "core/clipboard/app_id.h"

#include <gtest/gtest.h>

namespace sv::core::clipboard {
namespace {

TEST(AppId, NormalizesCaseAndVersionFolders) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"(C:\Program Files\WindowsApps\Pub.App_1.2.3.0_x64__abc123\app.exe)",
       R"(c:\program files\windowsapps\pub.app_abc123\app.exe)"},
      {R"(C:\Users\me\AppData\Local\Discord\app-1.0.9\Discord.exe)",
       R"(c:\users\me\appdata\local\discord\app-*\discord.exe)"},
      {R"(C:\Apps\app-beta\x.exe)", R"(c:\apps\app-beta\x.exe)"},
      {R"(C:\Apps\app-12\x.exe)", R"(c:\apps\app-12\x.exe)"},  // a version needs a dot
      {R"(C:\Apps\app-1.2a\x.exe)", R"(c:\apps\app-1.2a\x.exe)"},
      // Only a folder directly under WindowsApps with five parts is a package.
      {R"(C:\Other\Pub.App_1.2.3.0_x64__abc123\a.exe)",
       R"(c:\other\pub.app_1.2.3.0_x64__abc123\a.exe)"},
      {R"(C:\WindowsApps\a_b_c_d\x.exe)", R"(c:\windowsapps\a_b_c_d\x.exe)"},
      {R"(\\server\\share)", R"(\\server\\share)"},  // empty segments are kept
      {"/usr/bin/Foo", "/usr/bin/foo"},
      {"ÄÖÜ\\ΟΔΟΣ", "äöü\\οδος"},  // full Unicode lower-casing, final sigma included
  };
  for (const auto& [id, normalized] : cases) EXPECT_EQ(normalize_app_id(id), normalized) << id;
}

TEST(AppId, FindsAnIdAcrossUpdates) {
  const std::vector<std::string> excluded = {
      R"(C:\Program Files\WindowsApps\Pub.App_1.2.3.0_x64__abc123\app.exe)",
      R"(C:\Users\me\AppData\Local\Discord\app-1.0.9\Discord.exe)",
  };
  // The version and the letter case both differ from the stored entry, and the list holds raw ids,
  // so both sides have to be normalized to match.
  EXPECT_TRUE(app_id_in_list(
      excluded, R"(c:\program files\windowsapps\pub.app_2.0.0.0_x64__abc123\APP.exe)"));
  EXPECT_TRUE(
      app_id_in_list(excluded, R"(C:\Users\me\AppData\Local\Discord\app-1.1.0\Discord.exe)"));
  // The version equals the stored one, but the last part of the folder name, abc123 against other,
  // survives normalization and keeps the two packages apart.
  EXPECT_FALSE(app_id_in_list(
      excluded, R"(C:\Program Files\WindowsApps\Pub.App_1.2.3.0_x64__other\app.exe)"));
  EXPECT_FALSE(app_id_in_list({}, "anything"));
}

}  // namespace
}  // namespace sv::core::clipboard
