/*
 * Checks the order of the quit hooks, the thread they run on and the limit on the wait, by
 * comparing what the hooks recorded with what run() answers.
 */
#include "app/shell/quit_hooks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sv::app::shell {
namespace {

using namespace std::chrono_literals;

TEST(QuitHooks, RunInTheOrderOfRegistrationAndOnlyOnce) {
  // Needs no lock: both hooks share one helper thread, and run() answers true only after seeing
  // its end under a mutex.
  std::vector<std::string> ran;
  QuitHooks hooks;
  hooks.add("core shutdown", [&] { ran.push_back("core shutdown"); });
  hooks.add("single instance release", [&] { ran.push_back("single instance release"); });
  ASSERT_TRUE(hooks.run(5s));
  EXPECT_EQ(ran, (std::vector<std::string>{"core shutdown", "single instance release"}));
  EXPECT_TRUE(hooks.run(5s));
  EXPECT_EQ(ran.size(), 2u);
}

TEST(QuitHooks, CallerHooksRunOnTheCallerInTheirPlace) {
  // The caller hook splits the others into two batches, so the hooks record from two helper
  // threads and the caller.
  std::mutex mutex;
  std::vector<std::string> ran;
  const auto record = [&](std::string name) {
    const std::lock_guard lock(mutex);
    ran.push_back(std::move(name));
  };
  const auto caller = std::this_thread::get_id();
  bool tray_on_caller = false;
  QuitHooks hooks;
  hooks.add("core shutdown", [&] { record("core shutdown"); });
  hooks.add_on_caller("tray removal", [&] {
    tray_on_caller = std::this_thread::get_id() == caller;
    record("tray removal");
  });
  hooks.add("single instance release", [&] { record("single instance release"); });
  ASSERT_TRUE(hooks.run(5s));
  EXPECT_EQ(ran,
            (std::vector<std::string>{"core shutdown", "tray removal", "single instance release"}));
  EXPECT_TRUE(tray_on_caller);
}

TEST(QuitHooks, AHookThatOverrunsTheLimitEndsTheWait) {
  // The hook's state is shared, so the hook may finish after the test.
  auto release = std::make_shared<std::atomic<bool>>(false);
  auto later_ran = std::make_shared<std::atomic<bool>>(false);
  QuitHooks hooks;
  hooks.add("stuck", [release] {
    while (!release->load()) std::this_thread::sleep_for(1ms);
  });
  hooks.add("later", [later_ran] { later_ran->store(true); });
  // Both hooks are in one batch, so "later" cannot start while "stuck" still loops.
  EXPECT_FALSE(hooks.run(50ms));
  EXPECT_FALSE(later_ran->load());
  // Must follow the check above, because the released thread goes on to the next hook of its
  // batch.
  release->store(true);
}

}  // namespace
}  // namespace sv::app::shell
