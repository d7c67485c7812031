// The system queries against Wine's registry and token, and the argument
// quoting against the system's own command-line splitter.

#include "os/win/system.h"

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/command_line.h"
#include "os/win/foreground.h"
#include "os/win/keyboard.h"
#include "os/win/testing/support.h"
#include "os/win/text.h"

using namespace sv::os;
using namespace sv::os::win;

namespace {

// Quotes the arguments, joins them into one command line and lets the system split it again; the
// pieces must equal the originals. This tests the quoting by its effect, not by its exact form.
TEST(QuoteWindowsArgument, RoundTripsThroughCommandLineToArgvW) {
  // The hard cases are an empty argument, which vanishes unless quoted, and backslashes before a
  // quote. In the folder path with a space and a final backslash, that backslash would escape the
  // closing quote unless it is doubled.
  const std::vector<std::string> arguments = {
      "",
      "plain",
      R"(C:\Program Files\Skelvoran\skelvoran.exe)",
      R"(C:\My Folder\)",
      R"(a\\"b)",
      R"(say "hi")",
      R"(a\b c)",
      R"(\\server\share\)",
      "\"",
      "\\",
      " \\\\ ",
      "tab\there",
      "--skelvoran-admin-restarted",
      "中文 路径",
  };
  // The program name is split by other rules; a plain one goes first.
  std::wstring command_line = L"program.exe";
  for (const std::string& argument : arguments) {
    command_line += L" " + to_wide(quote_windows_argument(argument));
  }
  int count = 0;
  LPWSTR* split = CommandLineToArgvW(command_line.c_str(), &count);
  ASSERT_NE(split, nullptr);
  // The extra one is the program name at index 0. The count has to hold before the loop reads
  // split[i + 1].
  ASSERT_EQ(count, static_cast<int>(arguments.size()) + 1);
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    EXPECT_EQ(to_utf8(split[i + 1]), arguments[i]) << i;
  }
  // The array and its strings are one block, so a single call frees them.
  LocalFree(split);
}

// Gives a test a registry key of its own under HKEY_CURRENT_USER and removes it afterwards, so the
// values of one test do not reach the next. The readers are handed `key_` directly.
class TestKey : public ::testing::Test {
 protected:
  void SetUp() override {
    // Creates the missing parent keys as well, and opens the key if an earlier run left it behind.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\SkelvoranTest\\System", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key_, nullptr),
              LONG{ERROR_SUCCESS});
  }
  void TearDown() override {
    // The handle is closed before the tree is deleted from the parent down, which takes the System
    // subkey along.
    RegCloseKey(key_);
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\SkelvoranTest");
  }
  // `size` is in bytes and for text includes the terminating null, as sizeof of a wchar_t array
  // does. A failed assertion in here leaves this helper but does not end the calling test.
  void set(const wchar_t* name, DWORD type, const void* data, DWORD size) {
    ASSERT_EQ(RegSetValueExW(key_, name, 0, type, static_cast<const BYTE*>(data), size),
              LONG{ERROR_SUCCESS});
  }
  HKEY key_ = nullptr;
};

TEST_F(TestKey, ReadsDwordsAndSmallQwordsOnly) {
  const DWORD dword = 7;
  const std::uint64_t small = 5;
  // The smallest value that no longer fits in 32 bits.
  const std::uint64_t large = 1ULL << 32;
  // Three units with the null, 6 bytes, so it fits the reader's 8-byte buffer: the query succeeds
  // and it is the type check that refuses it.
  const wchar_t text[] = L"12";
  set(L"dword", REG_DWORD, &dword, sizeof dword);
  set(L"small", REG_QWORD, &small, sizeof small);
  set(L"large", REG_QWORD, &large, sizeof large);
  set(L"text", REG_SZ, text, sizeof text);
  EXPECT_EQ(read_registry_dword(key_, L"dword").value(), 7U);
  EXPECT_EQ(read_registry_dword(key_, L"small").value(), 5U);
  for (const wchar_t* name : {L"large", L"text"}) {
    const sv::Result<std::uint32_t> value = read_registry_dword(key_, name);
    ASSERT_FALSE(value);
    // 0x8007000D is ERROR_INVALID_DATA (13) as an HRESULT, which shows that the value was read and
    // then refused.
    EXPECT_NE(value.error().full().find("0x8007000D"), std::string::npos) << value.error().full();
  }
  // A missing value fails earlier, in the registry query itself, so the code above is not expected
  // here.
  EXPECT_FALSE(read_registry_dword(key_, L"missing"));
}

TEST_F(TestKey, ReadsTrimmedStringsAndTheFirstNonBlankValue) {
  const wchar_t padded[] = L"  Windows 10 Pro \t";
  const wchar_t blank[] = L"   ";
  set(L"padded", REG_SZ, padded, sizeof padded);
  set(L"blank", REG_SZ, blank, sizeof blank);
  EXPECT_EQ(registry_read_string(key_, L"padded"), "Windows 10 Pro");
  EXPECT_EQ(registry_read_string(key_, L"blank"), std::nullopt);
  // Walks through both ways of being passed over, a failed read and a text that trims to nothing,
  // before the third name answers.
  const std::wstring_view names[] = {L"missing", L"blank", L"padded"};
  EXPECT_EQ(registry_read_values(key_, names), "Windows 10 Pro");
}

// Adds values step by step and reads the version again after each step. Earlier values stay in the
// key, so the order of the steps matters.
TEST_F(TestKey, WindowsVersionAndNameFromTheCurrentVersionValues) {
  // One unit is added for the null that c_str() supplies, as the stored size must cover it.
  const auto text = [&](const wchar_t* name, const std::wstring& value) {
    set(name, REG_SZ, value.c_str(), static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  };
  const auto number = [&](const wchar_t* name, DWORD value) {
    set(name, REG_DWORD, &value, sizeof value);
  };
  // Nothing there yet: both absent.
  WindowsVersion version = read_windows_version(key_);
  EXPECT_EQ(version.os_name, std::nullopt);
  EXPECT_EQ(version.os_version, std::nullopt);

  // The stored name says 10 and is padded, yet with build 22631 the expected name is "Windows 11
  // Pro". There is no DisplayVersion so far, hence no suffix.
  text(L"ProductName", L" Windows 10 Pro ");
  text(L"CurrentBuildNumber", L"22631");
  number(L"CurrentMajorVersionNumber", 10);
  version = read_windows_version(key_);
  EXPECT_EQ(version.os_name, "Windows 11 Pro");
  EXPECT_EQ(version.os_version, std::nullopt) << "the minor number is missing";

  // A minor number of 0 is a value and not an absence: the version now appears, in three parts as
  // UBR is still missing.
  number(L"CurrentMinorVersionNumber", 0);
  text(L"DisplayVersion", L"23H2");
  version = read_windows_version(key_);
  EXPECT_EQ(version.os_name, "Windows 11 Pro 23H2");
  EXPECT_EQ(version.os_version, "10.0.22631");

  // Build 19045 replaces the newer one, so the name stays at 10. The blank DisplayVersion counts
  // as missing and drops the suffix, and UBR adds the fourth part.
  number(L"UBR", 3007);
  text(L"CurrentBuildNumber", L"19045");
  text(L"DisplayVersion", L"  ");
  version = read_windows_version(key_);
  EXPECT_EQ(version.os_name, "Windows 10 Pro");
  EXPECT_EQ(version.os_version, "10.0.19045.3007");
}

TEST(WinSystem, SystemInformationOfThisMachine) {
  // The test needs a visible window of its own process, so that the foreground process can be one
  // whose answers are known.
  HWND window = CreateWindowExW(0, L"STATIC", L"front", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200,
                                100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(window, nullptr);
  take_foreground(window);
  // The system may refuse the foreground, so the result is noted here and decides whether the
  // process checks below apply.
  const bool ours = GetForegroundWindow() == window;
  const SystemInfo info = read_system_info();
  // Destroyed after the reading, which needs the window in front, and before the assertions that
  // could leave the test early.
  DestroyWindow(window);
  EXPECT_EQ(system_platform_name(), "windows");
  // The version numbers depend on the Windows version Wine plays; the
  // product name is always there.
  EXPECT_TRUE(info.os_name.has_value());
  EXPECT_TRUE(info.cpu_threads.has_value());
  ASSERT_TRUE(info.memory_bytes.has_value());
  EXPECT_GT(*info.memory_bytes, 0u);
  ASSERT_TRUE(info.display_scales.has_value());
  EXPECT_FALSE(info.display_scales->empty());
  EXPECT_TRUE(info.elevated.has_value());
  // Here the process is compared with itself: equal integrity levels give "same", and the name is
  // the test program's file without its folder.
  if (ours) {
    EXPECT_EQ(info.foreground.exe, "os_win_tests.exe");
    EXPECT_EQ(info.foreground.privilege, "same");
  }
  const UserIdentity user = read_user_identity();
  EXPECT_TRUE(user.profile_dir.has_value());
  EXPECT_TRUE(user.user_name.has_value());
}

TEST(WinSystem, BuildNumberTokenAndMonitorScales) {
  const std::uint32_t build = windows_build_number();
  EXPECT_GT(build, 0U);
  // The second call returns the kept value.
  EXPECT_EQ(windows_build_number(), build);
  EXPECT_FALSE(open_local_machine_key(L"SOFTWARE\\SkelvoranDoesNotExist"));

  const std::optional<HANDLE> token = open_process_token(GetCurrentProcess());
  ASSERT_TRUE(token);
  const std::optional<std::uint32_t> level = token_integrity_level(*token);
  // Closed ahead of the assertion, which would otherwise leave the handle open when it fails.
  CloseHandle(*token);
  ASSERT_TRUE(level);
  // Medium or high, depending on whether the tests run elevated.
  EXPECT_TRUE(*level == 0x2000 || *level == 0x3000) << *level;

  std::vector<std::pair<bool, double>> scales;
  EnumDisplayMonitors(nullptr, nullptr, collect_monitor_scale, reinterpret_cast<LPARAM>(&scales));
  ASSERT_FALSE(scales.empty());
  // A failed DPI query is recorded as (false, 0.0), and a successful one as DPI / 96, which is
  // above 0.
  for (const auto& [ok, scale] : scales) EXPECT_TRUE(ok ? scale > 0 : scale == 0);
}

TEST(WinSystem, UserLocaleNameTakesOnlyFittingTexts) {
  // 85 characters is the longest name taken and 86 is one too many. 0xD800 is a high surrogate
  // with no partner, so that text is not valid UTF-16.
  const std::pair<std::wstring, std::optional<std::string>> cases[] = {
      {L"en-US", "en-US"},
      {L"zh-CN", "zh-CN"},
      {L"zh-Hans-CN", "zh-Hans-CN"},
      {L"", std::nullopt},
      {std::wstring(85, L'a'), std::string(85, 'a')},
      {std::wstring(86, L'a'), std::nullopt},
      {std::wstring{L'e', L'n', wchar_t(0xD800)}, std::nullopt},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(user_locale_name_text(name), expected) << to_utf8(name);
  }
  // Wine's locale for this prefix; whatever it is, it is a name.
  const std::optional<std::string> system = user_default_locale_name();
  // Has to stop the test on failure, since the next line dereferences the value.
  ASSERT_TRUE(system);
  EXPECT_NE(system->find('-'), std::string::npos) << *system;
}

// A plain top-level window of a class registered for the test (registering
// a class twice is refused and harmless).
HWND create_test_window(const wchar_t* class_name, const wchar_t* title) {
  WNDCLASSW description{};
  description.lpfnWndProc = DefWindowProcW;
  description.hInstance = GetModuleHandleW(nullptr);
  description.lpszClassName = class_name;
  RegisterClassW(&description);
  // The style has no WS_VISIBLE, so the window starts hidden and a test shows it itself. The
  // caller also destroys it.
  return CreateWindowExW(0, class_name, title, WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                         nullptr, GetModuleHandleW(nullptr), nullptr);
}

TEST(WinForeground, ConfirmsOnlyAWindowThatIsInFront) {
  HWND window = create_test_window(L"SvForegroundTestWindow", L"front");
  ASSERT_NE(window, nullptr);
  ShowWindow(window, SW_SHOW);
  take_foreground(window);
  EXPECT_EQ(GetForegroundWindow(), window);
  // A minimised window is restored first.
  ShowWindow(window, SW_MINIMIZE);
  take_foreground(window);
  EXPECT_FALSE(IsIconic(window));
  EXPECT_EQ(GetForegroundWindow(), window);
  // A window that is gone cannot be brought to the front.
  HWND gone = create_test_window(L"SvForegroundTestWindow", L"gone");
  // The handle is now stale, and the request on it must report failure without disturbing the
  // window already in front.
  DestroyWindow(gone);
  EXPECT_FALSE(set_foreground_window_confirmed(gone));
  EXPECT_EQ(GetForegroundWindow(), window);
  DestroyWindow(window);
}

// The steps of the activation as names, with the answers a case gives.
struct ActivationScript {
  // The defaults describe the longest path: the plain request fails, no hook runs, one can be
  // started and the tap is seen. A case names just what differs from that.
  bool front = false;  // the plain request succeeds
  bool running = false;
  bool starts = true;
  bool tap = true;
};

// Runs the activation with fake steps that note their name and answer from the script, so the
// result is the exact order of calls. The lambdas refer to `script` and `calls`, so the steps must
// not be kept beyond this function.
std::vector<std::string> activation_calls(const ActivationScript& script, HWND window) {
  std::vector<std::string> calls;
  const ForegroundActivation steps{.set_foreground_confirmed =
                                       [&](HWND) {
                                         calls.emplace_back("front");
                                         return script.front;
                                       },
                                   .hook_running =
                                       [&] {
                                         calls.emplace_back("running");
                                         return script.running;
                                       },
                                   .send_alt_tap =
                                       [&] {
                                         calls.emplace_back("tap");
                                         return script.tap;
                                       },
                                   .hook_start = [&]() -> sv::Result<void> {
                                     calls.emplace_back("start");
                                     if (!script.starts) return sv::fail("no hook");
                                     return {};
                                   },
                                   .leave_keys_alone = [&] { calls.emplace_back("keys alone"); },
                                   .hook_stop = [&] { calls.emplace_back("stop"); }};
  // The fakes ignore the window, so a null one will do.
  foreground_activation_task(window, steps);
  return calls;
}

TEST(WinForeground, ActivationTapsAltOnlyWhenThePlainRequestFails) {
  using Calls = std::vector<std::string>;
  // `calls` is the whole expected sequence: a step that is extra, missing or out of order fails
  // the comparison.
  struct Case {
    const char* what;
    ActivationScript script;
    Calls calls;
  };
  // A hook that was already running is not stopped, while one started for the tap is stopped last,
  // even though the second request fails here too. Without a seen tap there is no second request,
  // and without a hook there is no tap.
  const Case cases[] = {
      {"plain request", {.front = true}, {"front"}},
      {"hook running", {.running = true}, {"front", "running", "tap", "front"}},
      {"tap not seen", {.running = true, .tap = false}, {"front", "running", "tap"}},
      {"hook for the tap alone",
       {},
       {"front", "running", "start", "keys alone", "tap", "front", "stop"}},
      {"no hook", {.starts = false}, {"front", "running", "start"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(activation_calls(c.script, nullptr), c.calls) << c.what;
  }
}

// Takes the real steps and replaces two of them: the request, to force one refusal, and the tap,
// to look at the hook while it is sent.
TEST(WinForeground, ATemporaryHookSeesTheMarkedTapAndStops) {
  HWND window = create_test_window(L"SvActivationTestWindow", L"front");
  ASSERT_NE(window, nullptr);
  // Starting minimised lets the check after the activation prove that the window was restored.
  ShowWindow(window, SW_MINIMIZE);
  ForegroundActivation steps = foreground_activation_steps();
  // The plain request is refused once, as Windows does for a program in the
  // background.
  int requests = 0;
  // The first request stops at the counter, 1 > 1 being false, and does not reach the system; the
  // second, 2 > 1, makes the real one.
  steps.set_foreground_confirmed = [&](HWND target) {
    return ++requests > 1 && set_foreground_window_confirmed(target);
  };
  bool tapped = false;
  steps.send_alt_tap = [&] {
    // Looked at inside the step, because the hook is temporary and may be gone once the activation
    // returns.
    EXPECT_TRUE(keyboard_hook_running());
    tapped = send_marked_alt_tap();
    return tapped;
  };
  // A hook that is already running would make the activation skip the start and stop this test is
  // about.
  ASSERT_FALSE(keyboard_hook_running());
  foreground_activation_task(window, steps);
  EXPECT_FALSE(IsIconic(window));
  EXPECT_TRUE(tapped);
  // One refused request and one after the tap.
  EXPECT_EQ(requests, 2);
  EXPECT_EQ(GetForegroundWindow(), window);
  // The hook may still be winding down when the activation returns, so its end is given up to five
  // seconds.
  EXPECT_TRUE(sv::os::win::testing::wait_until([] { return !keyboard_hook_running(); },
                                               std::chrono::seconds(5)));
  DestroyWindow(window);
}

}  // namespace
