/*
 * Runs the process functions against real system programs and checks what the children leave
 * behind: files, exit states and pids. Reaping is part of what is tested, because an ended child
 * can still be found by its pid until it has been waited for. Tests that start a child therefore
 * reap it themselves, at the point where their check needs it.
 */
#include "os/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "core/fs/path_text.h"
#include "testing/temp_dir.h"

namespace sv::os {
namespace {

// Reaps the child as well, so its pid must not be used for waiting again. A child ended by a
// signal gives -1.
int wait_exit_status(const ChildProcess& child) {
  int status = 0;
  while (::waitpid(static_cast<pid_t>(child.pid()), &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SpawnProcess, PassesArgumentsUnchangedAndChangesTheEnvironment) {
  sv::testing::TempDir dir;
  ::setenv("SV_TEST_KEPT", "kept", 1);
  ::setenv("SV_TEST_REMOVED", "old", 1);
  ::setenv("SV_TEST_REPLACED", "old", 1);
  const auto args_file = dir / "args";
  const auto env_file = dir / "env";
  // With -c, sh takes the first argument after the script as $0, here the file to write, and the
  // others as "$@". The second file's path arrives through the changed environment.
  auto child = spawn_process("/bin/sh",
                             {"-c", "printf '%s\\n' \"$@\" > \"$0\"; env > \"$SV_TEST_ENV_FILE\"",
                              core::fs::path_utf8(args_file), "a b", "a|b", ""},
                             {{{"SV_TEST_REPLACED", "new"},
                               {"SV_TEST_ENV_FILE", core::fs::path_utf8(env_file)},
                               {"SV_TEST_BOTH", "set"}},
                              {"SV_TEST_REMOVED", "SV_TEST_BOTH"}});
  ASSERT_TRUE(child) << child.error().full();
  EXPECT_EQ(wait_exit_status(*child), 0);

  // One line for each argument; the empty one leaves the last bare newline.
  EXPECT_EQ(sv::testing::read_file(args_file), "a b\na|b\n\n");
  const auto env = sv::testing::read_file(env_file);
  EXPECT_NE(env.find("SV_TEST_KEPT=kept\n"), std::string::npos);
  EXPECT_NE(env.find("SV_TEST_REPLACED=new\n"), std::string::npos);
  // The old entry must be gone, not just followed by the new one.
  EXPECT_EQ(env.find("SV_TEST_REPLACED=old"), std::string::npos);
  EXPECT_EQ(env.find("SV_TEST_REMOVED"), std::string::npos);
  EXPECT_EQ(env.find("SV_TEST_BOTH"), std::string::npos);
}

TEST(SpawnProcess, AMissingExecutableIsAnError) {
  auto child = spawn_process("/nonexistent/skelvoran", {});
  ASSERT_FALSE(child);
  EXPECT_NE(child.error().message().find("/nonexistent/skelvoran"), std::string::npos);
}

TEST(WaitForProcessExit, WaitsForTheEndOfARunningProcess) {
  auto child = spawn_process("/bin/sleep", {"0.3"});
  ASSERT_TRUE(child);
  EXPECT_TRUE(wait_for_process_exit(child->pid()));
  // It has ended: reaping it does not block.
  int status = 0;
  // WNOHANG would give 0 for a child still running, so getting the pid proves that the wait lasted
  // to the end.
  EXPECT_EQ(::waitpid(static_cast<pid_t>(child->pid()), &status, WNOHANG),
            static_cast<pid_t>(child->pid()));
}

TEST(WaitForProcessExit, AGoneProcessCannotBeWatched) {
  auto child = spawn_process("/bin/true", {});
  ASSERT_TRUE(child);
  // Reaping frees the pid; an ended but unreaped child could still be watched.
  wait_exit_status(*child);
  EXPECT_FALSE(wait_for_process_exit(child->pid()));
}

TEST(ChildProcess, TerminateEndsAndReapsTheProcess) {
  auto child = spawn_process("/bin/sleep", {"30"});
  ASSERT_TRUE(child);
  child->terminate_and_wait();
  // Signal 0 only checks that the pid exists. It would still succeed for an unreaped child, so
  // ESRCH shows that the child was reaped as well as killed.
  EXPECT_EQ(::kill(static_cast<pid_t>(child->pid()), 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

}  // namespace
}  // namespace sv::os
