/*
 * Runs the launch, process and file functions against real processes and files. The launch cases
 * start installer_probe.exe, which writes its command line, compatibility layer and handle kinds
 * to a file named by an environment variable; InstallerRecord sets that variable and reads the
 * file back. The record therefore has to exist before the launch, because a child gets its
 * environment when it is created. The remaining cases use exit codes, temporary folders and second
 * handles on the same file.
 */
#include "os/win/installer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "os/process.h"
#include "os/win/testing/support.h"
#include "os/win/text.h"

namespace sv::os::win {
namespace {

using std::chrono::seconds;

// The probe is looked for beside the test executable, so the build has to put both into one
// folder.
std::filesystem::path installer_probe_path() {
  wchar_t own[MAX_PATH];
  ::GetModuleFileNameW(nullptr, own, MAX_PATH);
  return std::filesystem::path(own).parent_path() / L"installer_probe.exe";
}

// Where the probe records its start; the variable is inherited by every
// child the case starts, and gone after it.
class InstallerRecord {
 public:
  // Clearing __COMPAT_LAYER here means that a value the probe reports was put there by the launch
  // and not inherited from the test's own surroundings.
  InstallerRecord() : path_(folder_.path() / L"record.txt") {
    ::SetEnvironmentVariableW(L"SV_INSTALLER_RECORD", path_.wstring().c_str());
    ::SetEnvironmentVariableW(L"__COMPAT_LAYER", nullptr);
  }
  // Runs before the members are destroyed, so the variable is gone before its folder is. A probe
  // started later finds no name and writes nothing.
  ~InstallerRecord() { ::SetEnvironmentVariableW(L"SV_INSTALLER_RECORD", nullptr); }
  // The variable belongs to the whole process: a copy going out of scope would remove it while the
  // other object still needs it.
  InstallerRecord(const InstallerRecord&) = delete;
  InstallerRecord& operator=(const InstallerRecord&) = delete;

  // The probe's three lines, once it has written them.
  [[nodiscard]] std::vector<std::string> lines() const {
    std::vector<std::string> out;
    // The launches do not wait for the probe, so its file is polled for up to 30 seconds.
    // Existence is enough, since the probe moves the finished file into place. After a timeout the
    // result is empty and the callers' size check fails.
    if (!testing::wait_until([&] { return std::filesystem::exists(path_); }, seconds(30))) {
      return out;
    }
    const std::string text = testing::read_binary_file(path_);
    std::size_t start = 0;
    // Only text closed by a newline counts: "a\nb\n" gives "a" and "b", and the search from
    // position 4 ends the loop without an empty third line.
    for (std::size_t end = text.find('\n'); end != std::string::npos;
         start = end + 1, end = text.find('\n', start)) {
      out.push_back(text.substr(start, end - start));
    }
    return out;
  }

 private:
  // Has to stay before path_, which the constructor derives from it.
  testing::TempFolder folder_;
  std::filesystem::path path_;
};

TEST(LaunchInstallerTest, SilentStartRunsAsInvokerOnNulHandles) {
  const InstallerRecord record;
  ASSERT_TRUE(launch_installer(installer_probe_path(), R"(/S /R /UPDATE /ARGS "a b")", true));
  const std::vector<std::string> lines = record.lines();
  ASSERT_EQ(lines.size(), 3U);
  // Whether the path is quoted depends on where the tests were built, so both forms pass. The
  // quotes around "a b" show that the parameters arrived unchanged.
  EXPECT_TRUE(lines[0].ends_with(R"(installer_probe.exe" /S /R /UPDATE /ARGS "a b")") ||
              lines[0].ends_with(R"(installer_probe.exe /S /R /UPDATE /ARGS "a b")"))
      << lines[0];
  EXPECT_EQ(lines[1], "compat=RunAsInvoker");
  // NUL is a character device, so GetFileType reports "char" for it, where a redirected file or
  // pipe would show as "disk" or "pipe".
  EXPECT_EQ(lines[2], "handles=char,char,char");
}

TEST(LaunchInstallerTest, InteractiveStartGoesThroughTheShell) {
  const InstallerRecord record;
  ASSERT_TRUE(launch_installer(installer_probe_path(), "/P /R /UPDATE /ARGS --auto-launch", false));
  const std::vector<std::string> lines = record.lines();
  ASSERT_EQ(lines.size(), 3U);
  // Only the end is compared, because the shell decides how the program's path is written in front
  // of the parameters.
  EXPECT_TRUE(lines[0].ends_with("/P /R /UPDATE /ARGS --auto-launch")) << lines[0];
  // The shell starts it in the user's own environment, without the override.
  EXPECT_EQ(lines[1], "compat=(none)");
}

TEST(LaunchInstallerTest, FailuresNameTheirWay) {
  const testing::TempFolder folder;
  const std::filesystem::path missing = folder.path() / L"missing-setup.exe";
  auto silent = launch_installer(missing, "/S", true);
  ASSERT_FALSE(silent);
  // message() holds just the outermost context; the system's reason lies beneath it.
  EXPECT_EQ(silent.error().message(), "failed to start the silent installer");
  auto shown = launch_installer(missing, "/P", false);
  ASSERT_FALSE(shown);
  // The result number and the system's text follow the parenthesis and are left open here.
  EXPECT_TRUE(shown.error().message().starts_with("ShellExecuteW failed ("))
      << shown.error().full();
}

TEST(StartProgramTest, ChildGetsItsArgumentsAndNulHandles) {
  const InstallerRecord record;
  ASSERT_TRUE(start_program(installer_probe_path(), {"--auto-launch", "with blank"}));
  const std::vector<std::string> lines = record.lines();
  ASSERT_EQ(lines.size(), 3U);
  // Unlike launch_installer, start_program takes separate arguments and quotes them itself: the
  // one with a blank gets quotes, the other does not.
  EXPECT_TRUE(lines[0].ends_with(R"( --auto-launch "with blank")")) << lines[0];
  EXPECT_EQ(lines[2], "handles=char,char,char");

  const testing::TempFolder folder;
  const std::filesystem::path missing = folder.path() / L"missing.exe";
  auto failed = start_program(missing, {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "failed to start " + to_utf8(missing.wstring()));
}

TEST(RunProgramTest, WaitsAndReportsTheExitStatus) {
  const std::filesystem::path probe = installer_probe_path();
  // No InstallerRecord is needed: without the variable the probe skips its file and only turns
  // "exit:3" into exit code 3.
  EXPECT_TRUE(run_program(probe, {"exit:0"}));
  auto failed = run_program(probe, {"exit:3"});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), to_utf8(probe.wstring()) + " exited with 3");

  const testing::TempFolder folder;
  const std::filesystem::path missing = folder.path() / L"missing.exe";
  auto not_run = run_program(missing, {});
  ASSERT_FALSE(not_run);
  // A program that could not be started reads "failed to run", as opposed to "exited with" for one
  // that ran and returned nonzero.
  EXPECT_EQ(not_run.error().message(), "failed to run " + to_utf8(missing.wstring()));
}

TEST(SharedReadFileTest, OthersMayReadButNotWriteWhileItIsOpen) {
  const testing::TempFolder folder;
  const std::filesystem::path package = folder.write("setup.exe", "MZ package");
  auto held = SharedReadFile::open(package);
  ASSERT_TRUE(held) << held.error().full();

  // This handle's own sharing tolerates the reader already there, so the refusal comes from the
  // held file not sharing writes.
  const HANDLE writer =
      ::CreateFileW(package.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  if (writer != INVALID_HANDLE_VALUE) ::CloseHandle(writer);
  // Deleting needs FILE_SHARE_DELETE from every open handle, which the held one does not grant.
  EXPECT_FALSE(::DeleteFileW(package.wstring().c_str()));

  // A second reader must share reading as well, or it would conflict with the read access already
  // held.
  const HANDLE reader = ::CreateFileW(package.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  if (reader != INVALID_HANDLE_VALUE) ::CloseHandle(reader);

  auto content = held->read_all();
  ASSERT_TRUE(content);
  EXPECT_EQ(*content, "MZ package");
  // A second read starts from the beginning again.
  EXPECT_EQ(held->read_all().value_or(""), "MZ package");

  auto missing = SharedReadFile::open(folder.path() / L"missing.exe");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(),
            "failed to open " + to_utf8((folder.path() / L"missing.exe").wstring()));
}

TEST(MoveFileReplacingTest, ReplacesTheTarget) {
  const testing::TempFolder folder;
  const std::filesystem::path target = folder.write("Skelvoran.exe", "old");
  const std::filesystem::path fresh = folder.write("Skelvoran.exe.new", "new");
  ASSERT_TRUE(move_file_replacing(fresh, target));
  EXPECT_EQ(testing::read_binary_file(target), "new");
  EXPECT_FALSE(std::filesystem::exists(fresh));
  // The first move was a rename and took the source away, so repeating it has nothing to move and
  // fails.
  EXPECT_FALSE(move_file_replacing(fresh, target));
}

}  // namespace
}  // namespace sv::os::win
