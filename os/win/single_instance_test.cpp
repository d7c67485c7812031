/*
 * Tests the hand-over between launches, both inside this process and with real processes started
 * from single_instance_probe.exe. Inside one thread no message loop is needed, because a message
 * sent to a window of the same thread runs its procedure directly. With a probe, the test has to
 * serve its own windows while it waits, and the probe's exit status tells what became of the
 * launch. Each case takes a fresh identifier, from which the names of its mutex, window class and
 * window are formed.
 */
#include "os/single_instance.h"

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "os/win/testing/support.h"
#include "os/win/text.h"

using namespace sv::os;
using namespace sv::os::win;
using sv::os::ForwardedCommand;
using sv::os::win::testing::read_binary_file;
using sv::os::win::testing::require;
using sv::os::win::testing::TempFolder;
using sv::os::win::testing::wait_until;

namespace {

// These must match the exit statuses that the probe's main returns.
constexpr int kForwarded = 10;
constexpr int kAcquired = 11;
constexpr int kFailed = 12;

// An identifier of its own for each case, so no case meets another's instance.
std::string fresh_identifier() {
  // The process id keeps test runs side by side apart, the counter the cases of one run: in
  // process 4120 the first identifier ends in "-4120-1".
  static std::atomic<int> counter = 0;
  return fmt::format("com.gwenlarch.skelvoran.test-{}-{}", ::GetCurrentProcessId(), ++counter);
}

// The probe is expected in the folder of the test executable. GetModuleFileNameW answers the
// length without the NUL, so the resize cuts off the unused rest of the buffer.
std::filesystem::path probe_path() {
  std::wstring own(MAX_PATH, L'\0');
  own.resize(::GetModuleFileNameW(nullptr, own.data(), static_cast<DWORD>(own.size())));
  return std::filesystem::path(own).parent_path() / L"single_instance_probe.exe";
}

// Serves this thread's windows until `process` ends; answers its exit code,
// or -1 when it could not be started or did not end within 20 seconds.
int wait_serving_messages(HANDLE process) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    // WAIT_OBJECT_0 stands for the process, the only handle; a new message gives the next value
    // up. The 50 ms limit makes the loop look at the deadline even when nothing happens.
    if (::MsgWaitForMultipleObjects(1, &process, FALSE, 50, QS_ALLINPUT) == WAIT_OBJECT_0) {
      DWORD code = 0;
      ::GetExitCodeProcess(process, &code);
      return static_cast<int>(code);
    }
    // PeekMessageW itself delivers messages sent by other processes, such as a probe's
    // WM_COPYDATA. Without this loop a probe sending to a window of this thread would get no
    // answer.
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
  }
  ::TerminateProcess(process, 1);
  return -1;
}

// A started probe; the handle is closed (the process left running) at the end.
struct Probe {
  // Owns both handles, so a Probe must not be copied: each copy would close them again.
  PROCESS_INFORMATION info{};
  ~Probe() {
    if (info.hProcess != nullptr) {
      ::CloseHandle(info.hProcess);
      ::CloseHandle(info.hThread);
    }
  }
  int wait() { return info.hProcess == nullptr ? -1 : wait_serving_messages(info.hProcess); }
  // Waits for the end, up to 5 seconds, because TerminateProcess returns before the process and
  // its mutex handle are gone.
  void kill() {
    if (info.hProcess == nullptr) return;
    ::TerminateProcess(info.hProcess, 1);
    ::WaitForSingleObject(info.hProcess, 5000);
  }
};

void start_probe(Probe& probe, const std::string& identifier,
                 const std::vector<std::string>& arguments) {
  // CreateProcessW may write to the command line, so it gets a writable string. The quotes are
  // added without escaping, so a test argument must not contain a quote or end in a backslash.
  std::wstring command_line =
      L"\"" + probe_path().wstring() + L"\" \"" + to_wide(identifier) + L"\"";
  for (const auto& argument : arguments) command_line += L" \"" + to_wide(argument) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  if (!::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &probe.info)) {
    // A null hProcess marks a probe that did not start: wait then answers -1, and kill and the
    // destructor do nothing.
    probe.info = {};
  }
}

int run_probe(const std::string& identifier, const std::vector<std::string>& arguments) {
  Probe probe;
  start_probe(probe, identifier, arguments);
  return probe.wait();
}

// Asks Windows directly, so the expected values do not come from the current_working_directory
// under test.
std::wstring current_directory() {
  std::wstring folder(MAX_PATH, L'\0');
  folder.resize(::GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data()));
  return folder;
}

// Sends exactly the given bytes and adds no NUL, so a case decides for itself how its payload
// ends.
LRESULT send_copy_data(HWND window, ULONG_PTR tag, const std::string& bytes) {
  COPYDATASTRUCT data{};
  data.dwData = tag;
  data.cbData = static_cast<DWORD>(bytes.size());
  data.lpData = const_cast<char*>(bytes.data());
  return ::SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
}

// The handler made by acquire refers to this object, so it must stay in place while the window can
// receive commands.
struct Acquired {
  std::unique_ptr<SingleInstance> instance;
  std::vector<ForwardedCommand> received;
};

// Takes the single instance in this process; the handler collects what arrives.
void acquire(Acquired& acquired, const std::string& identifier) {
  auto result = single_instance_acquire(
      identifier, [&acquired](ForwardedCommand c) { acquired.received.push_back(std::move(c)); });
  require(result.has_value(), "the single instance is acquired");
  require(std::holds_alternative<std::unique_ptr<SingleInstance>>(*result),
          "this process holds the single instance");
  acquired.instance = std::get<std::unique_ptr<SingleInstance>>(std::move(*result));
}

}  // namespace

// A second acquisition on the window's own thread is delivered at once, so
// the whole hand-over can be seen in one process.
TEST(WinSingleInstance, ASecondLaunchHandsItsCommandLineOver) {
  const std::string identifier = fresh_identifier();
  Acquired first;
  acquire(first, identifier);
  // The suffixes are written out here so that a change of the names, which launches need to find
  // each other, shows up.
  ASSERT_TRUE(::FindWindowW(to_wide(identifier + "-sic").c_str(),
                            to_wide(identifier + "-siw").c_str()) == first.instance->window());

  // The mutex name exists as long as first holds its handle, even for the same thread, so this
  // call takes the path of a later launch.
  auto second = single_instance_acquire(identifier, [](ForwardedCommand) {});
  ASSERT_TRUE(second.has_value());
  EXPECT_TRUE(std::holds_alternative<sv::os::Forwarded>(*second));
  ASSERT_EQ(first.received.size(), 1u);
  EXPECT_EQ(first.received[0].working_directory, to_utf8(current_directory()));
  ASSERT_FALSE(first.received[0].arguments.empty());
  // The program itself is the first argument handed over.
  EXPECT_TRUE(first.received[0].arguments[0].ends_with("os_win_tests.exe"));
}

TEST(WinSingleInstance, WindowTakesOnlyWellFormedCommands) {
  const std::string identifier = fresh_identifier();
  Acquired first;
  acquire(first, identifier);
  const HWND window = first.instance->window();

  struct Case {
    const char* what;
    ULONG_PTR tag;
    std::string bytes;
    LRESULT answer;
  };
  // A field is its length, a colon, its bytes and a comma, with the working directory first:
  // "2:C:,3:a|b," gives "C:" and "a|b". The lengths given to std::string take in the NULs, here 11
  // characters and one NUL, 12. The oversized case is one byte above the limit of
  // kMaxForwardingPayload + 1 and is refused before decoding.
  const std::vector<Case> cases = {
      {"a well-formed command", kForwardingMessageTag, std::string("2:C:,3:a|b,\0", 12), TRUE},
      {"data after the NUL", kForwardingMessageTag, std::string("0:,1:x,\0junk", 12), TRUE},
      {"no NUL", kForwardingMessageTag, "0:,1:y,", TRUE},
      {"another tag", 7, std::string("0:,1:z,\0", 8), FALSE},
      {"a malformed payload", kForwardingMessageTag, std::string("a|b|c\0", 6), FALSE},
      {"an empty payload", kForwardingMessageTag, std::string("\0", 1), FALSE},
      {"an oversized payload", kForwardingMessageTag,
       std::string(sv::os::kMaxForwardingPayload + 2, '1'), FALSE},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(send_copy_data(window, c.tag, c.bytes), c.answer) << c.what;
  }
  // Only the three commands answered with TRUE arrive, in the order they were sent.
  const std::vector<ForwardedCommand> expected = {{"C:", {"a|b"}}, {"", {"x"}}, {"", {"y"}}};
  EXPECT_TRUE(first.received == expected);
}

TEST(WinSingleInstance, SenderRefusesAnOversizedCommandLine) {
  const std::string identifier = fresh_identifier();
  Acquired first;
  acquire(first, identifier);
  // The last argument alone fills the whole limit, so the other fields and the length prefixes
  // push the payload over it. Encoding then fails before a message is sent.
  const ForwardedCommand huge{"C:\\", {"prog", std::string(sv::os::kMaxForwardingPayload, 'x')}};
  auto sent = send_forwarded_command(first.instance->window(), huge);
  ASSERT_FALSE(sent.has_value());
  EXPECT_TRUE(sent.error().full().find("too long") != std::string::npos);
  EXPECT_TRUE(first.received.empty());
}

// Two real processes: the holder serves its window, the later launch hands
// its command line over and exits.
TEST(WinSingleInstance, BetweenTwoProcesses) {
  const std::string identifier = fresh_identifier();
  const TempFolder folder;
  const auto ready = folder.path() / "ready";
  const auto received = folder.path() / "received";
  ::SetEnvironmentVariableW(L"SV_PROBE_HOLD_MS", L"20000");
  ::SetEnvironmentVariableW(L"SV_PROBE_READY_FILE", ready.wstring().c_str());
  ::SetEnvironmentVariableW(L"SV_PROBE_RECEIVED_FILE", received.wstring().c_str());
  Probe holder;
  // A child gets its copy of the environment when it is created, so the variables can be cleared
  // right afterwards. Probes started later then neither hold the instance nor write these files.
  start_probe(holder, identifier, {});
  ::SetEnvironmentVariableW(L"SV_PROBE_HOLD_MS", nullptr);
  ::SetEnvironmentVariableW(L"SV_PROBE_READY_FILE", nullptr);
  ::SetEnvironmentVariableW(L"SV_PROBE_RECEIVED_FILE", nullptr);
  // The holder creates this file after it has acquired the instance. Starting the next probe
  // earlier could let that one win the mutex.
  ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(ready); }, std::chrono::seconds(20)));

  EXPECT_EQ(run_probe(identifier, {"--quit", "a|b"}), kForwarded);
  EXPECT_TRUE(
      wait_until([&] { return std::filesystem::exists(received); }, std::chrono::seconds(5)));
  // One line per command, its fields joined by tabs: folder, probe path, identifier, then the two
  // arguments. "a|b" has to arrive as one argument.
  const std::string expected =
      fmt::format("{}\t{}\t{}\t--quit\ta|b\n", to_utf8(current_directory()),
                  to_utf8(probe_path().wstring()), identifier);
  EXPECT_EQ(read_binary_file(received), expected);
  // The killed holder runs no destructors. Windows closes its handles, and the mutex name goes
  // with the last of them, so the next launch creates it anew.
  holder.kill();

  // With the holder gone the next launch becomes the instance.
  EXPECT_EQ(run_probe(identifier, {}), kAcquired);
}

// A window that answers the hand-over with FALSE fails the later launch
// instead of letting it report success.
TEST(WinSingleInstance, ARefusedHandOverFailsTheLaunch) {
  const std::string identifier = fresh_identifier();
  const auto names = sv::os::single_instance_names(identifier);
  // Holding the mutex here makes the probe a later launch, which then looks for the window created
  // below.
  auto mutex = create_single_instance_mutex(names.mutex_name);
  ASSERT_TRUE(mutex.has_value());
  const std::wstring class_name = to_wide(names.class_name);
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    return m == WM_COPYDATA ? FALSE : ::DefWindowProcW(w, m, wp, lp);
  };
  window_class.hInstance = ::GetModuleHandleW(nullptr);
  window_class.lpszClassName = class_name.c_str();
  ::RegisterClassW(&window_class);
  // Class and window name are the ones the probe searches for; the procedure above answers every
  // WM_COPYDATA with FALSE.
  HWND window = ::CreateWindowExW(0, class_name.c_str(), to_wide(names.window_name).c_str(), 0, 0,
                                  0, 0, 0, nullptr, nullptr, window_class.hInstance, nullptr);
  ASSERT_TRUE(window != nullptr);
  // run_probe serves this thread's messages while it waits, so the probe gets a real refusal and
  // not a time-out.
  EXPECT_EQ(run_probe(identifier, {"--show"}), kFailed);
  ::DestroyWindow(window);
}

// A holder of the mutex that shows no window for 2 seconds is passed over.
TEST(WinSingleInstance, AHolderWithoutAWindowIsPassedAfterTwoSeconds) {
  const std::string identifier = fresh_identifier();
  auto mutex = create_single_instance_mutex(sv::os::single_instance_names(identifier).mutex_name);
  ASSERT_TRUE(mutex.has_value());
  EXPECT_FALSE(mutex->already_exists);
  // The mutex stays held until the end of the case, so the probe can only acquire by giving up its
  // search. With no hold time set, it exits at once after that.
  EXPECT_EQ(run_probe(identifier, {}), kAcquired);
}

// The wait of a relaunch: it times out while another thread holds the mutex
// and takes it once the holder releases it.
TEST(WinSingleInstance, MutexWaitTakesAReleasedMutex) {
  const std::string name = sv::os::single_instance_names(fresh_identifier()).mutex_name;
  std::atomic<bool> held = false;
  std::atomic<bool> release = false;
  // Windows ties ownership of a mutex to a thread, and a wait by the owner succeeds at once. The
  // holder therefore needs a thread of its own, which also releases the mutex when the lambda
  // ends.
  std::thread holder([&] {
    auto created = create_single_instance_mutex(name);
    held = created.has_value() && created->mutex.owned();
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  });
  ASSERT_TRUE(wait_until([&] { return held.load(); }, std::chrono::seconds(5)));
  auto again = create_single_instance_mutex(name);
  // The second creation gets a working handle to the same mutex, without ownership.
  EXPECT_TRUE(again.has_value() && again->already_exists && !again->mutex.owned());
  if (again) {
    EXPECT_FALSE(again->mutex.wait(std::chrono::milliseconds(100)));
  }
  release = true;
  holder.join();
  if (again) {
    // After join the holder has released the mutex, so this wait takes it without using up its
    // time.
    EXPECT_TRUE(again->mutex.wait(std::chrono::milliseconds(2000)));
    EXPECT_TRUE(again->mutex.owned());
  }
}
