/*
 * Exercises the application queries on the live system: windows of this process, two notepad
 * processes, the clipboard and files in a temporary folder; path and name rules are checked with
 * tables. TestWindow supplies windows that are visible and titled, and since they belong to this
 * process they serve both as a known foreground application and as one that running_apps() must
 * leave out. The tests need a desktop session and take over its foreground and clipboard while
 * they run.
 */
#include "os/win/apps.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "os/win/clipboard_backend.h"
#include "os/win/clipboard_session.h"
#include "os/win/testing/support.h"
#include "core/text/utf8.h"
#include "os/win/text.h"

using namespace sv::os::win;
using sv::Result;
using sv::os::AppRef;
using sv::os::win::testing::TempFolder;

namespace {

std::string core_lower(std::string_view text) { return sv::core::text::ascii_lower(text); }

std::filesystem::path own_executable() {
  std::wstring buffer(1024, L'\0');
  // The call returns the number of units copied without the terminator, so the resize cuts off the
  // unused rest.
  buffer.resize(GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size())));
  return buffer;
}

void pump_messages() {
  MSG message;
  // PeekMessageW returns at once when the queue is empty, so this handles what has arrived and
  // does not wait for more.
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// A visible top-level window with a title, owned by this process.
class TestWindow {
 public:
  explicit TestWindow(const wchar_t* title) {
    // The static registers the class once per process; registering the same name again for a
    // second window would fail.
    static const ATOM window_class = [] {
      WNDCLASSW description{};
      description.lpfnWndProc = DefWindowProcW;
      description.hInstance = GetModuleHandleW(nullptr);
      description.lpszClassName = L"SkelvoranTestWindow";
      return RegisterClassW(&description);
    }();
    // The class atom travels in the class name argument as a pointer-sized integer, as MAKEINTATOM
    // would pass it.
    window_ =
        CreateWindowExW(0, reinterpret_cast<const wchar_t*>(static_cast<ULONG_PTR>(window_class)),
                        title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 100, nullptr, nullptr,
                        GetModuleHandleW(nullptr), nullptr);
    pump_messages();
  }
  ~TestWindow() {
    // The handle is null if the creation failed, which the constructor does not report; tests have
    // to check handle().
    if (window_ != nullptr) DestroyWindow(window_);
    pump_messages();
  }
  // A copy would destroy the same window a second time.
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  [[nodiscard]] HWND handle() const { return window_; }

 private:
  HWND window_ = nullptr;
};

}  // namespace

TEST(WinApps, ExtendedPrefixesAreStripped) {
  // The last two rows carry no extended prefix and must come back unchanged, even the one that
  // starts with two backslashes.
  const std::vector<std::pair<std::wstring, std::wstring>> cases = {
      {L"\\\\?\\UNC\\server\\share\\app.exe", L"\\\\server\\share\\app.exe"},
      {L"\\\\?\\C:\\Program Files\\app.exe", L"C:\\Program Files\\app.exe"},
      {L"C:\\app.exe", L"C:\\app.exe"},
      {L"\\\\server\\share\\app.exe", L"\\\\server\\share\\app.exe"},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(strip_extended_prefix(path), expected);
}

TEST(WinApps, AppNamesAreFileStemsOrWholePaths) {
  // Only the last extension is dropped, so "archive.tar.gz" gives "archive.tar". The folder path
  // has an empty stem, and the lone surrogate 0xD800 makes the stem invalid; both fall back to the
  // whole path, where the surrogate shows up as the replacement character EF BF BD.
  const std::vector<std::pair<std::wstring, std::string>> cases = {
      {L"C:\\Tools\\Editor.exe", "Editor"},
      {L"C:\\Tools\\archive.tar.gz", "archive.tar"},
      {L"C:\\Tools\\", "C:\\Tools\\"},
      {std::wstring(L"C:\\bad") + wchar_t(0xD800) + L".exe", "C:\\bad\xEF\xBF\xBD.exe"},
  };
  for (const auto& [path, name] : cases) {
    const AppRef app = app_for_path(path);
    EXPECT_EQ(app.name, name);
    EXPECT_EQ(app.id, to_utf8(path));
    EXPECT_EQ(app.path.wstring(), path);
  }
}

TEST(WinApps, SourceAppKeepsAGivenPathUnchecked) {
  // No such file exists, so id and name can come from the text alone, with its mixed letter case
  // kept.
  const std::optional<AppRef> given = source_app_for_path("c:\\no\\such\\Tool.EXE");
  ASSERT_TRUE(given.has_value());
  EXPECT_EQ(given->id, std::string("c:\\no\\such\\Tool.EXE"));
  EXPECT_EQ(given->name, std::string("Tool"));
  // Compares two separate queries, so the foreground window must stay the same between them.
  EXPECT_TRUE(source_app_for_path(std::nullopt) == foreground_app());
}

TEST(WinApps, OwnWindowGivesForegroundAndRunningApp) {
  const TestWindow first(L"Skelvoran test window");
  const TestWindow second(L"Skelvoran second test window");
  ASSERT_TRUE(first.handle() != nullptr && second.handle() != nullptr);
  SetForegroundWindow(first.handle());
  pump_messages();
  const std::filesystem::path executable = own_executable();

  EXPECT_EQ(window_process_id(first.handle()).value_or(0), GetCurrentProcessId());
  EXPECT_FALSE(window_process_id(nullptr).has_value());
  const std::optional<std::filesystem::path> image = process_executable(GetCurrentProcessId());
  ASSERT_TRUE(image.has_value());
  // Both sides are normalised because the two system calls may spell the path of the same file
  // differently.
  EXPECT_EQ(normalize_app_path(*image).wstring(), normalize_app_path(executable).wstring());

  // Windows may refuse SetForegroundWindow(), so the result is confirmed before the foreground
  // checks rely on it.
  ASSERT_TRUE(GetForegroundWindow() == first.handle());
  const std::optional<AppRef> foreground = foreground_app();
  ASSERT_TRUE(foreground.has_value());
  // The foreground id is the image path as the process query gives it, hence no normalising on
  // this side.
  EXPECT_EQ(foreground->id, to_utf8(image->wstring()));
  EXPECT_EQ(foreground->name, std::string("os_win_tests"));

  // Neither this process nor the shell is an application to pick.
  const std::string own_id = to_utf8(normalize_app_path(executable).wstring());
  for (const AppRef& app : running_apps()) {
    EXPECT_NE(app.id, own_id);
    EXPECT_NE(core_lower(app.name), "explorer") << app.id;
  }
}

TEST(WinApps, TwoWindowsOfAnotherProgramGiveOneRunningApp) {
  std::vector<PROCESS_INFORMATION> notepads;
  for (int i = 0; i < 2; ++i) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // CreateProcessW may write to its command line, so it gets a mutable buffer and not a literal.
    std::wstring command = L"notepad.exe";
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &process));
    WaitForInputIdle(process.hProcess, 10000);
    notepads.push_back(process);
  }
  const auto notepad_entries = [] {
    int entries = 0;
    // The comparison adds 1 for each matching entry and 0 for the others.
    for (const AppRef& app : running_apps()) entries += core_lower(app.name) == "notepad";
    return entries;
  };
  // A window may appear some time after its process has started, so the count is polled for up to
  // ten seconds. One entry for two processes shows that windows are merged by path and not by
  // process id.
  EXPECT_TRUE(sv::os::win::testing::wait_until([&] { return notepad_entries() == 1; },
                                               std::chrono::seconds(10)))
      << notepad_entries();
  for (const PROCESS_INFORMATION& process : notepads) {
    TerminateProcess(process.hProcess, 0);
    // TerminateProcess() only starts the end of the process, so the wait lets it finish before its
    // handles are closed.
    WaitForSingleObject(process.hProcess, 5000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
}

TEST(WinApps, ClipboardOwnerIsTheProcessOfTheOwnerWindow) {
  const TestWindow window(L"Skelvoran clipboard owner");
  ASSERT_TRUE(OpenClipboard(window.handle()));
  EmptyClipboard();  // makes the window the owner
  CloseClipboard();
  // Ownership outlasts CloseClipboard() but not the window, so the window must still be alive
  // here.
  const std::optional<std::string> owner = clipboard_owner_path();
  const std::optional<std::filesystem::path> image = process_executable(GetCurrentProcessId());
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(owner.value_or("<none>"), to_utf8(image->wstring()));

  // Writes of the backend open the clipboard without an owner window.
  auto backend = WinClipboardBackend::create();
  ASSERT_TRUE(backend.has_value());
  ASSERT_TRUE((*backend)->write_text("ownerless").has_value());
  EXPECT_FALSE(clipboard_owner_path().has_value());
}

TEST(WinApps, RunningProcessesAreFoundByFileName) {
  std::string name = to_utf8(own_executable().filename().wstring());
  // toupper() is undefined for negative values, which a plain char of a non-ASCII name can have.
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(is_process_running(name));
  EXPECT_FALSE(is_process_running("skelvoran-no-such-process.exe"));
  // Without its first letter the name must not match, which shows that the whole name is compared
  // and not just its end.
  EXPECT_FALSE(is_process_running(name.substr(1)));
}

TEST(WinApps, PickedExecutablesAreCheckedAndResolved) {
  const TempFolder folder;
  // The capital extension checks that ".exe" is accepted in any letter case.
  const std::filesystem::path copy = folder.path() / "Picked Tool.EXE";
  std::filesystem::copy_file(own_executable(), copy);
  const std::filesystem::path text_file = folder.write("notes.txt", "text");
  const std::filesystem::path no_extension = folder.write("tool", "text");

  Result<AppRef> picked = app_for_executable(to_utf8(copy.wstring()));
  ASSERT_TRUE(picked.has_value());
  EXPECT_EQ(picked->name, std::string("Picked Tool"));
  // The temporary folder may itself be reached through a short name or a link, so the expected
  // path is normalised as well.
  EXPECT_EQ(picked->path.wstring(), normalize_app_path(copy).wstring());
  EXPECT_EQ(picked->id, to_utf8(picked->path.wstring()));
  EXPECT_FALSE(picked->id.starts_with("\\\\?\\"));

  // "missing.txt" would fail both the existence and the extension check; its message pins down
  // that existence comes first.
  const std::vector<std::pair<std::filesystem::path, std::string>> refused = {
      {folder.path() / "missing.exe", "app path does not exist"},
      {folder.path() / "missing.txt", "app path does not exist"},
      {text_file, "please choose a Windows executable"},
      {no_extension, "please choose a Windows executable"},
  };
  for (const auto& [path, message] : refused) {
    Result<AppRef> result = app_for_executable(to_utf8(path.wstring()));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), message);
  }
}

TEST(WinApps, NormalisedPathsAreFinalAndUnprefixed) {
  EXPECT_EQ(normalize_app_path(L"C:\\windows\\.\\system32\\..\\win.ini").wstring(),
            std::wstring(L"C:\\windows\\win.ini"));
  // The file cannot be opened, so the input comes back as it was given.
  EXPECT_EQ(normalize_app_path(L"C:\\no\\such\\file.exe").wstring(),
            std::wstring(L"C:\\no\\such\\file.exe"));
}
