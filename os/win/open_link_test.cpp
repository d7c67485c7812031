// Opening a file with the shell under Wine: a file type of the test's own,
// whose "open" command copies the file it is given, receives the very path
// (blanks and all); a missing file and a relative path fail.

#include "os/win/open_link.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "os/win/testing/support.h"

namespace sv::os::win {
namespace {

constexpr const wchar_t* kExtensionKey = L".svviewertest";
constexpr const wchar_t* kTypeKey = L"SkelvoranViewerTest";

// The file type ".svviewertest", opened by `command`; removed again when
// the object ends.
class FileType {
 public:
  explicit FileType(const std::wstring& command) {
    set(kExtensionKey, L"SkelvoranViewerTest");
    set(std::wstring(kTypeKey) + L"\\shell\\open\\command", command);
  }
  ~FileType() {
    RegDeleteTreeW(HKEY_CLASSES_ROOT, kTypeKey);
    RegDeleteTreeW(HKEY_CLASSES_ROOT, kExtensionKey);
  }
  FileType(const FileType&) = delete;
  FileType& operator=(const FileType&) = delete;

 private:
  static void set(const std::wstring& key, const std::wstring& value) {
    const LSTATUS status =
        RegSetKeyValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, REG_SZ, value.c_str(),
                        static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    testing::require(status == ERROR_SUCCESS, "the test file type could not be registered");
  }
};

std::wstring system_program(const wchar_t* name) {
  wchar_t folder[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  return std::wstring(folder, length) + L"\\" + name;
}

TEST(OpenFileWithShell, TheAssociatedProgramGetsThePath) {
  const testing::TempFolder folder;
  const std::filesystem::path record = folder.path() / "record.txt";
  const FileType type(L"\"" + system_program(L"cmd.exe") + L"\" /c copy /y \"%1\" \"" +
                      record.wstring() + L"\"");
  const std::filesystem::path file = folder.write("a photo 1.svviewertest", "picture bytes");

  const Result<void> opened = open_file_with_shell(file);
  ASSERT_TRUE(opened) << opened.error().full();
  ASSERT_TRUE(
      testing::wait_until([&] { return testing::read_binary_file(record) == "picture bytes"; },
                          std::chrono::seconds(20)))
      << "the associated program did not copy the file";
}

TEST(OpenFileWithShell, AMissingFileOrARelativePathFails) {
  const testing::TempFolder folder;
  const Result<void> missing = open_file_with_shell(folder.path() / "gone.png");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().full().find("ShellExecuteExW"), std::string::npos)
      << missing.error().full();
  const Result<void> relative = open_file_with_shell("photo.png");
  ASSERT_FALSE(relative);
  EXPECT_EQ(relative.error().full(), "cannot open a file by a relative path");
}

}  // namespace
}  // namespace sv::os::win
