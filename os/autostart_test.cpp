/*
 * Checks the rules of start at log-on and of the elevated relaunch as functions of strings and
 * bytes, with no registry, scheduler or desktop session involved. Expected results are literal
 * text, since Windows tools and Linux desktops read these formats and a single changed character
 * matters. The autostart entry is also passed back to the function that reads such files, which
 * holds writer and reader to one format.
 */
#include "os/autostart.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sv::os {
namespace {

constexpr std::string_view kDefault = "com.gwenlarch.skelvoran";

// The third case begins with the default identifier yet gets no short name: identifiers are
// compared whole, not by prefix.
TEST(AutostartNames, FollowTheIdentifierAndPortableMode) {
  EXPECT_EQ(autostart_name(kDefault, kDefault, false), "Skelvoran");
  EXPECT_EQ(autostart_name(kDefault, kDefault, true), "Skelvoran Portable");
  EXPECT_EQ(autostart_name("com.gwenlarch.skelvoran.selftest-platform", kDefault, false),
            "com.gwenlarch.skelvoran.selftest-platform");
  EXPECT_EQ(admin_task_name(kDefault, kDefault), "SkelvoranAdmin");
  EXPECT_EQ(admin_task_name("other.id", kDefault), "other.id.admin");
}

TEST(AutostartCommand, QuotesOnlyAPathThatNeedsIt) {
  EXPECT_EQ(autostart_command(R"(C:\Program Files\Skelvoran\skelvoran.exe)"),
            R"("C:\Program Files\Skelvoran\skelvoran.exe" --auto-launch)");
  EXPECT_EQ(autostart_command(R"(C:\Apps\skelvoran.exe)"),
            R"(C:\Apps\skelvoran.exe --auto-launch)");
}

TEST(StartupApproved, LastEightBytesDecide) {
  struct Case {
    std::vector<std::uint8_t> value;
    bool allows;
  };
  // A 12-byte value is judged by its bytes 4 to 11, whatever it starts with. The 4-byte value
  // starts with 3 like a disabled one and still allows, being shorter than 8.
  const Case cases[] = {
      {{kStartupApprovedOn.begin(), kStartupApprovedOn.end()}, true},
      // Explorer's "disabled": 03 00 00 00 and a time stamp.
      {{3, 0, 0, 0, 0x10, 0x2f, 0x61, 0x7a, 0x55, 0x12, 0xd9, 0x01}, false},
      {{3, 0, 0, 0}, true},
      {{}, true},
      {{0, 0, 0, 0, 0, 0, 0, 0}, true},
      {{0, 0, 0, 0, 0, 0, 0, 1}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(startup_approved_allows(c.value), c.allows) << c.value.size() << " bytes";
  }
}

TEST(AdminTaskXml, HasTwentyTwoLinesAndEscapesThePath) {
  const std::string xml = admin_task_xml(R"(C:\A&B <x>\skelvoran.exe)");
  std::vector<std::string> lines;
  std::size_t start = 0;
  // The condition sets end and the step moves start past that line feed. When no feed is left,
  // start is one past the last one, so it equals the size only if nothing follows it.
  for (std::size_t end; (end = xml.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(xml.substr(start, end - start));
  }
  EXPECT_EQ(start, xml.size()) << "the last line ends in a line feed";
  ASSERT_EQ(lines.size(), 22u);
  EXPECT_EQ(lines[0], R"(<?xml version="1.0" encoding="UTF-16"?>)");
  EXPECT_EQ(
      lines[1],
      R"(<Task version="1.2" xmlns="http://schemas.microsoft.com/windows/2004/02/mit/task">)");
  EXPECT_EQ(lines[5], "      <RunLevel>HighestAvailable</RunLevel>");
  EXPECT_EQ(lines[12], "    <ExecutionTimeLimit>PT0S</ExecutionTimeLimit>");
  EXPECT_EQ(lines[17], R"(      <Command>C:\A&amp;B &lt;x&gt;\skelvoran.exe</Command>)");
  EXPECT_EQ(lines[18], "      <Arguments>--skelvoran-admin-restarted</Arguments>");
  EXPECT_EQ(lines[21], "</Task>");
  EXPECT_EQ(xml.find("Triggers"), std::string::npos);
}

TEST(AdminTaskXml, FileIsUtf16LittleEndianWithByteOrderMark) {
  // Ü and ï take two bytes each in UTF-8 but one unit each in UTF-16, so the text has size() - 2
  // units. The byte count below relies on exactly these two letters.
  const std::string text = admin_task_xml(R"(C:\Ünï\skelvoran.exe)");
  const std::string bytes = admin_task_file_bytes(R"(C:\Ünï\skelvoran.exe)");
  ASSERT_GE(bytes.size(), 4u);
  EXPECT_EQ(bytes.substr(0, 4), std::string("\xFF\xFE<\0", 4));
  std::size_t line_feeds = 0;
  // Starts after the two mark bytes and moves one unit at a time, so 0A 00 counts only as a whole
  // unit, not across two neighbours.
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
    if (bytes[i] == '\n' && bytes[i + 1] == '\0') ++line_feeds;
  }
  EXPECT_EQ(line_feeds, 22u);
  // "Ü" is one UTF-16 unit: 2 bytes for the mark, 2 for each of the units.
  EXPECT_EQ(bytes.size(), 2 + 2 * (text.size() - 2));
  EXPECT_NE(bytes.find(std::string("\xDC\0", 2)), std::string::npos);
}

TEST(AdminRelaunch, TaskServesOnlyArgumentsItCarries) {
  using Args = std::vector<std::string>;
  EXPECT_TRUE(admin_task_serves(Args{}));
  EXPECT_TRUE(admin_task_serves(Args{"--auto-launch"}));
  EXPECT_TRUE(admin_task_serves(Args{"--skelvoran-admin-restarted", "--auto-launch"}));
  EXPECT_FALSE(admin_task_serves(Args{R"(D:\backup.skelvoranbak)"}));
  EXPECT_FALSE(admin_task_serves(Args{"--auto-launch", "--quit"}));

  EXPECT_EQ(elevated_parameters(Args{}), "--skelvoran-admin-restarted");
  // The marker given first is taken out and added once at the end, so repeated relaunches do not
  // pile it up.
  EXPECT_EQ(elevated_parameters(
                Args{"--skelvoran-admin-restarted", R"(D:\my files\a.skelvoranbak)", "--x"}),
            R"("D:\my files\a.skelvoranbak" --x --skelvoran-admin-restarted)");
}

TEST(AdminRelaunch, TaskListingMustNameThisExecutable) {
  const std::string listing =
      "TaskName:    \\SkelvoranAdmin\r\nTask To Run:  C:\\PROGRAM FILES\\Skelvoran\\SKELVORAN.EXE "
      "--skelvoran-admin-restarted\r\n";
  EXPECT_TRUE(task_listing_names(listing, R"(C:\Program Files\Skelvoran\skelvoran.exe)"));
  EXPECT_FALSE(task_listing_names(listing, R"(D:\Portable\Skelvoran\skelvoran.exe)"));
  // An empty path occurs in every text, so a bare substring search would say yes here.
  EXPECT_FALSE(task_listing_names(listing, ""));
}

TEST(XdgAutostart, FileNameAndExecQuoting) {
  EXPECT_EQ(xdg_autostart_file_name("Skelvoran"), "skelvoran.desktop");
  EXPECT_EQ(xdg_autostart_file_name("Skelvoran Portable"), "skelvoran-portable.desktop");
  EXPECT_EQ(xdg_autostart_file_name("../x/y"), "..xy.desktop");
  struct Case {
    const char* argument;
    const char* exec;
  };
  // A dollar sign becomes \$ and then \\$; a backslash becomes two and then four. A percent sign
  // is doubled but asks for no quotes.
  const Case cases[] = {
      {"/usr/bin/skelvoran", "/usr/bin/skelvoran"},
      {"/opt/my apps/skelvoran", R"("/opt/my apps/skelvoran")"},
      {"/opt/100%/skelvoran", "/opt/100%%/skelvoran"},
      // Inside quotes: \$ for the Exec key, and each backslash doubled for the string.
      {"/opt/$x/a", R"("/opt/\\$x/a")"},
      {R"(/opt/a"b)", R"("/opt/a\\"b")"},
      {R"(/opt/a\b)", R"("/opt/a\\\\b")"},
  };
  for (const Case& c : cases) EXPECT_EQ(desktop_exec_argument(c.argument), c.exec) << c.argument;
}

TEST(XdgAutostart, EntryEnabledUnlessHidden) {
  // The command is left empty: the Exec line checked below comes from the executable.
  const std::string entry =
      xdg_autostart_entry({.name = "Skelvoran", .command = {}, .executable = "/usr/bin/skelvoran"});
  EXPECT_NE(entry.find("\nExec=/usr/bin/skelvoran --auto-launch\n"), std::string::npos);
  EXPECT_TRUE(xdg_autostart_entry_enabled(entry));
  // The added line counts because the entry ends in a line feed with its main group still open.
  EXPECT_FALSE(xdg_autostart_entry_enabled(entry + "Hidden=true\n"));
  EXPECT_FALSE(xdg_autostart_entry_enabled("[Desktop Entry]\nX-GNOME-Autostart-enabled = false\n"));
  // Only the main group counts.
  EXPECT_TRUE(xdg_autostart_entry_enabled(entry + "[Desktop Action x]\nHidden=true\n"));
}

}  // namespace
}  // namespace sv::os
