// The Windows form of the extension children: their job ends them, and
// everything they started, with the core.

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/extensions/frame.h"
#include "core/extensions/process.h"
#include "core/fs/path_text.h"
#include "core/fs/win32.h"
#include "testing/temp_dir.h"
#include "testing/wine.h"

namespace sv::core::extensions {
namespace {

// Polls 600 times at 50 ms, so it gives up after about 30 seconds.
bool wait_for_file(const std::filesystem::path& path) {
  for (int i = 0; i < 600; ++i) {
    if (std::filesystem::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST(ExtensionProcessWindows, MissingExecutableFailsWithTheSystemText) {
  auto started = start_extension_child("ocr", "C:\\nonexistent\\skelvoran-ext-ocr.exe", {});
  ASSERT_FALSE(started);
  // Only the prefix is compared, as the system's text after it depends on the language of Windows.
  EXPECT_EQ(
      started.error().full().rfind("cannot start C:\\nonexistent\\skelvoran-ext-ocr.exe: ", 0), 0u)
      << started.error().full();
}

TEST(ExtensionProcessWindows, TheChildRunsBelowNormalPriorityInAJob) {
  auto started = start_extension_child("ocr", SV_FAKE_EXTENSION, {"wait-stdin"});
  ASSERT_TRUE(started) << started.error().full();
  // A separate handle opened by id; "wait-stdin" keeps the child alive meanwhile, as `started`
  // holds its input open.
  const fs::UniqueHandle process(
      ::OpenProcess(PROCESS_QUERY_INFORMATION | SYNCHRONIZE, FALSE, *started->child->pid()));
  ASSERT_TRUE(process);
  BOOL in_job = FALSE;
  // A null job handle asks whether the process is in any job at all.
  ASSERT_TRUE(::IsProcessInJob(process.get(), nullptr, &in_job));
  EXPECT_TRUE(in_job);
  // Wine keeps every process at the normal class whatever the creation flags.
  if (!sv::testing::running_under_wine()) {
    EXPECT_EQ(::GetPriorityClass(process.get()), static_cast<DWORD>(BELOW_NORMAL_PRIORITY_CLASS));
  }
}

TEST(ExtensionProcessWindows, DroppingTheChildEndsIt) {
  std::shared_ptr<ChildProcess> process;
  {
    auto started = start_extension_child("ocr", SV_FAKE_EXTENSION, {"sleep:60000"});
    ASSERT_TRUE(started) << started.error().full();
    // This second owner keeps the ChildProcess alive after `started` is dropped, so its status can
    // still be asked for.
    process = started->child;
  }
  // 1 is the exit code given by the kill. poll() does not wait, so the child must have ended
  // within the drop.
  EXPECT_EQ(process->poll(), std::optional<int>(1));
  EXPECT_EQ(process->pid(), std::nullopt);
}

TEST(ExtensionProcessWindows, AnExitCodeIsTheStatus) {
  auto started = start_extension_child("ocr", SV_FAKE_EXTENSION, {"exit:3"});
  ASSERT_TRUE(started) << started.error().full();
  // The plain exit code, where a POSIX wait status would hold 3 as 768.
  EXPECT_EQ(started->child->wait(), 3);
}

TEST(ExtensionProcessWindows, WritingToAnEndedChildFails) {
  auto started = start_extension_child("ocr", SV_FAKE_EXTENSION, {});
  ASSERT_TRUE(started) << started.error().full();
  // Without this wait the frame could still fit into the pipe before the child ends, and the write
  // would succeed.
  started->child->wait();
  std::string buffer;
  EXPECT_FALSE(write_extension_frame(started->input.get(), json::Document{{"type", "ping"}}, buffer,
                                     kWeTypeFrameLimit));
}

TEST(ExtensionProcessWindows, KilledParentTakesTheChildDown) {
  sv::testing::TempDir dir;
  const auto pid_file = dir / "child.pid";
  // A process in between plays the core, so that it can be killed without ending the test.
  auto probe = process::launch_process({.executable = SV_EXTENSION_CHILD_PROBE,
                                        .arguments = {SV_FAKE_EXTENSION, fs::path_utf8(pid_file)}});
  ASSERT_TRUE(probe) << probe.error().full();
  ASSERT_TRUE(wait_for_file(pid_file));
  DWORD child_id = 0;
  std::ifstream(pid_file) >> child_id;
  // Opened while the child lives: the handle keeps naming this process even if its id is used
  // again later.
  const fs::UniqueHandle child(::OpenProcess(SYNCHRONIZE, FALSE, child_id));
  ASSERT_TRUE(child);
  // A zero timeout only asks: WAIT_TIMEOUT shows the child still running, so its later end follows
  // from the kill.
  EXPECT_EQ(::WaitForSingleObject(child.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));

  // A terminated process runs no destructors, so ~ExtensionChild cannot be what ends the child
  // here; the job has to do it.
  ASSERT_TRUE(::TerminateProcess(probe->process.get(), 9));
  EXPECT_EQ(::WaitForSingleObject(child.get(), 10000), WAIT_OBJECT_0);
}

}  // namespace
}  // namespace sv::core::extensions
