/*
 * Checks the autostart and task functions against the system itself: real registry keys, reg.exe,
 * schtasks and file access lists. Registry roots are passed to RegistryAutostart, so the machine
 * root is replaced by a test key throughout, while the first test uses the real keys of the
 * current user and removes its entry through disable. The fixture deletes the test tree after each
 * test, so the tests do not depend on each other's order.
 */
#include "os/win/autostart.h"

#include <windows.h>

#include <sddl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/win/testing/support.h"
#include "os/win/text.h"

using namespace sv::os;
using namespace sv::os::win;

namespace {

// Must stay below Software\SkelvoranTests, the tree that TearDown deletes; keys elsewhere would be
// left behind.
constexpr const wchar_t* kTestRoot = L"Software\\SkelvoranTests\\Autostart";

// A registry key opened for the test, closed at its end.
struct OpenKey {
  HKEY key = nullptr;
  // Creates the key and any missing parents. The check is an EXPECT because an ASSERT returns from
  // its function, which a constructor does not permit.
  explicit OpenKey(const std::wstring& path) {
    EXPECT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                nullptr, &key, nullptr),
              LONG{ERROR_SUCCESS});
  }
  ~OpenKey() { ::RegCloseKey(key); }
};

// If the tool does not run, exit_code is left untouched and the reason is returned as the text,
// which the callers print when a check fails.
std::string reg_query(const std::wstring& key, const std::string& name, DWORD* exit_code) {
  const std::vector<std::string> arguments = {"query", to_utf8(key), "/v", name};
  const auto output = run_hidden(L"reg.exe", arguments);
  if (!output) return "reg.exe did not run: " + output.error().full();
  *exit_code = output->exit_code;
  return output->out;
}

// Creates the key when it is missing. An ASSERT that fails here leaves only this helper, and the
// calling test goes on.
void set_binary(HKEY root, std::wstring_view path, std::string_view name,
                std::vector<std::uint8_t> bytes) {
  ASSERT_EQ(::RegSetKeyValueW(root, std::wstring(path).c_str(), to_wide(name).c_str(), REG_BINARY,
                              bytes.data(), static_cast<DWORD>(bytes.size())),
            LONG{ERROR_SUCCESS});
}

class WinAutostart : public ::testing::Test {
 protected:
  // Runs after a failed ASSERT too, and after the test's own OpenKey objects have closed their
  // handles. The result is ignored because some tests create no such tree.
  void TearDown() override { ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\SkelvoranTests"); }
};

// The real current-user keys, read back with the registry tool.
TEST_F(WinAutostart, RunAndStartupApprovedValuesReadBackWithReg) {
  // The spaces in the name and in the path show that the name survives unchanged and that the
  // command is stored with quotes around the program.
  const AutostartEntry entry{
      .name = "SkelvoranTest Autostart",
      .command = autostart_command(R"(C:\Program Files\Skelvoran Test\skelvoran.exe)"),
      .executable = {}};
  // Explorer creates the approved key once it has shown start-up entries.
  OpenKey approved_key{std::wstring(kStartupApprovedKey)};
  OpenKey machine{std::wstring(kTestRoot) + L"\\Machine"};
  RegistryAutostart autostart({.current_user = HKEY_CURRENT_USER, .local_machine = machine.key});

  ASSERT_TRUE(autostart.enable(entry));
  // Starts as a failure, so a reg.exe that never ran cannot pass for exit code 0.
  DWORD status = 1;
  const std::string run = reg_query(L"HKCU\\" + std::wstring(kRunKey), entry.name, &status);
  EXPECT_EQ(status, 0u) << run;
  EXPECT_NE(run.find("REG_SZ"), std::string::npos) << run;
  EXPECT_NE(run.find(R"("C:\Program Files\Skelvoran Test\skelvoran.exe" --auto-launch)"),
            std::string::npos)
      << run;
  const std::string approved =
      reg_query(L"HKCU\\" + std::wstring(kStartupApprovedKey), entry.name, &status);
  EXPECT_EQ(status, 0u) << approved;
  EXPECT_NE(approved.find("REG_BINARY"), std::string::npos) << approved;
  // reg.exe prints two hex digits per byte: these 24 digits are twelve bytes, the first 2 and the
  // rest 0.
  EXPECT_NE(approved.find("020000000000000000000000"), std::string::npos) << approved;
  std::printf("%s%s", run.c_str(), approved.c_str());
  EXPECT_EQ(autostart.is_enabled(entry), true);

  // Explorer's "disabled" marks the entry off although its Run value stays.
  set_binary(HKEY_CURRENT_USER, kStartupApprovedKey, entry.name,
             {3, 0, 0, 0, 0x10, 0x2f, 0x61, 0x7a, 0x55, 0x12, 0xd9, 0x01});
  EXPECT_EQ(autostart.is_enabled(entry), false);
  // The leading 3 is the same as before but the value has only four bytes, and it is expected to
  // count as on: the first byte alone does not decide.
  set_binary(HKEY_CURRENT_USER, kStartupApprovedKey, entry.name, {3, 0, 0, 0});
  EXPECT_EQ(autostart.is_enabled(entry), true);

  ASSERT_TRUE(autostart.disable(entry));
  reg_query(L"HKCU\\" + std::wstring(kRunKey), entry.name, &status);
  // reg.exe exits with a non-zero code when the value is not found, which is how the removal
  // shows.
  EXPECT_NE(status, 0u);
  reg_query(L"HKCU\\" + std::wstring(kStartupApprovedKey), entry.name, &status);
  EXPECT_NE(status, 0u);
  EXPECT_EQ(autostart.is_enabled(entry), false);
  // Off again is no error.
  EXPECT_TRUE(autostart.disable(entry));
}

// Stand-ins for both roots under a test key.
TEST_F(WinAutostart, MachineWideEntryIsMovedToTheUser) {
  OpenKey user{std::wstring(kTestRoot) + L"\\User"};
  OpenKey machine{std::wstring(kTestRoot) + L"\\Machine"};
  RegistryAutostart autostart({.current_user = user.key, .local_machine = machine.key});
  const AutostartEntry entry{
      .name = "Skelvoran", .command = "skelvoran.exe --auto-launch", .executable = {}};
  const std::wstring old = L"old.exe";
  // The size counts bytes with the closing zero: "old.exe" has 7 characters, so (7 + 1) * 2 = 16.
  ASSERT_EQ(::RegSetKeyValueW(machine.key, std::wstring(kRunKey).c_str(), L"Skelvoran", REG_SZ,
                              old.c_str(), static_cast<DWORD>((old.size() + 1) * 2)),
            LONG{ERROR_SUCCESS});
  // The machine's entry alone counts as on, and its approval decides too.
  EXPECT_EQ(autostart.is_enabled(entry), true);
  set_binary(machine.key, kStartupApprovedKey, "Skelvoran", {3, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_EQ(autostart.is_enabled(entry), false);

  ASSERT_TRUE(autostart.enable(entry));
  EXPECT_EQ(run_value_exists(machine.key, "Skelvoran"), false);
  EXPECT_EQ(run_value_exists(user.key, "Skelvoran"), true);
  // Holds only because enable also removed the machine's approval value: is_enabled reads both
  // roots, and the "off" set above would still win.
  EXPECT_EQ(autostart.is_enabled(entry), true);
  // No approved key under the user: none is made.
  HKEY approved = nullptr;
  EXPECT_NE(
      ::RegOpenKeyExW(user.key, std::wstring(kStartupApprovedKey).c_str(), 0, KEY_READ, &approved),
      LONG{ERROR_SUCCESS});
}

TEST_F(WinAutostart, TaskFileIsUtf16WithByteOrderMarkAndOwnerOnly) {
  win::testing::TempFolder folder;
  const auto path = folder.path() / "task.xml";
  // The ampersand has to be escaped in the XML, which the search for "A&amp;B" below confirms.
  const std::string executable = R"(C:\Program Files\A&B\skelvoran.exe)";
  // A file already in the place is replaced, never written through.
  folder.write("task.xml", "planted");
  ASSERT_TRUE(write_admin_task_file(path, executable));
  const std::string bytes = win::testing::read_binary_file(path);
  EXPECT_EQ(bytes, admin_task_file_bytes(executable));
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  std::size_t lines = 0;
  // Starts at 2 to skip the byte order mark and moves one UTF-16 unit at a time. Both bytes are
  // compared, since a unit with 0x0A as its low byte alone can be another character.
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
    if (bytes[i] == '\n' && bytes[i + 1] == '\0') ++lines;
  }
  EXPECT_EQ(lines, 22u);
  const std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data() + 2),
                          (bytes.size() - 2) / 2);
  EXPECT_NE(text.find(L"<Command>C:\\Program Files\\A&amp;B\\skelvoran.exe</Command>"),
            std::wstring::npos);
  std::printf("task file: %zu bytes, %zu lines, starts %02X %02X\n", bytes.size(), lines,
              static_cast<unsigned char>(bytes[0]), static_cast<unsigned char>(bytes[1]));

  // Its access list names only the current user.
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // The first call has no buffer and is expected to fail; it only fills in the size needed.
  DWORD size = 0;
  ::GetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &size);
  std::vector<std::uint8_t> buffer(size);
  // Points into the vector, so it must not be freed separately, unlike the string that the
  // conversion below allocates.
  descriptor = buffer.data();
  ASSERT_TRUE(::GetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, descriptor, size, &size));
  LPWSTR sddl = nullptr;
  ASSERT_TRUE(::ConvertSecurityDescriptorToStringSecurityDescriptorW(
      descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &sddl, nullptr));
  const std::wstring acl(sddl);
  ::LocalFree(sddl);
  // (Wine adds the system account to what it stores.)
  EXPECT_NE(acl.find(L"(A;;FA;;;S-1-5-21"), std::wstring::npos) << to_utf8(acl);
  // The short names of Everyone, Users, Authenticated Users and Administrators as the last field
  // of an access entry; none of them may appear.
  for (const wchar_t* group : {L";WD)", L";BU)", L";AU)", L";BA)"}) {
    EXPECT_EQ(acl.find(group), std::wstring::npos) << to_utf8(acl);
  }
}

TEST_F(WinAutostart, NoElevatedTaskForAProgramTheUserCanChange) {
  win::testing::TempFolder folder;
  // Two bytes are enough, as the file is never started and only its access rights are examined.
  const auto executable = folder.write("skelvoran.exe", "MZ");
  EXPECT_EQ(writable_without_elevation(executable), true);
  // The refusal comes before the definition file is written or schtasks is called, so the test
  // leaves no task to clean up.
  const auto created = create_admin_task("SkelvoranTestAdmin", executable);
  ASSERT_FALSE(created);
  EXPECT_NE(created.error().full().find("can be changed without administrator rights"),
            std::string::npos)
      << created.error().full();
}

TEST_F(WinAutostart, RemovingAMissingTaskSucceeds) {
  const auto query =
      run_schtasks(std::vector<std::string>{"/Query", "/TN", "SkelvoranTestNoSuchTask"});
  ASSERT_TRUE(query) << query.error().full();
  std::printf("schtasks /Query: exit %lu, out \"%s\", err \"%s\"\n", query->exit_code,
              query->out.c_str(), query->err.c_str());
  // With such an answer remove_admin_task would take the task for present and go on to /Delete, so
  // the case of a missing task cannot be tested there.
  if (query->exit_code == 0 && win::testing::running_under_wine()) {
    GTEST_SKIP() << "Wine's schtasks answers every /Query with success";
  }
  EXPECT_TRUE(remove_admin_task("SkelvoranTestNoSuchTask"));
}

}  // namespace
