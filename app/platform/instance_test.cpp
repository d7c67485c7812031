#include "app/platform/instance.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <chrono>
#include <cstdlib>
#include <thread>

#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace sv::app::platform {
namespace {

// A private runtime folder, so the test's single instance meets no other
// (Windows names its single instance after the session instead).
class InstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef _WIN32
    ::chmod(runtime_.path().c_str(), 0700);
    sv::testing::set_env("XDG_RUNTIME_DIR", runtime_.path().c_str());
#endif
  }

  // What a later launch does: hand its command line to the holder, or take
  // the single instance when nobody holds it.
  static os::Acquisition later_launch() {
    auto acquired = os::single_instance_acquire(kIdentifier, [](os::ForwardedCommand) {});
    EXPECT_TRUE(acquired) << acquired.error().full();
    return std::move(*acquired);
  }

  bool inbox_receives_a_command() {
    for (int i = 0; i < 200; ++i) {
      if (!inbox_.take().empty()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  static constexpr const char* kIdentifier = "sv-instance-test";
  sv::testing::TempDir runtime_;
  InstanceInbox inbox_;
};

TEST_F(InstanceTest, ReleasedAndReacquiredInstanceServesLaterLaunchesAgain) {
  auto taken = take_single_instance(kIdentifier, false, inbox_);
  ASSERT_TRUE(taken && *taken) << (taken ? "" : taken.error().full());
  Instance& instance = **taken;
  EXPECT_TRUE(std::holds_alternative<os::Forwarded>(later_launch()));
  EXPECT_TRUE(inbox_receives_a_command());

  instance.release();
  EXPECT_FALSE(instance.served());
  instance.release();  // a second release changes nothing

  ASSERT_TRUE(instance.reacquire());
  EXPECT_TRUE(instance.served());
  EXPECT_TRUE(instance.reacquire());  // still served: nothing to do
  EXPECT_TRUE(std::holds_alternative<os::Forwarded>(later_launch()));
  EXPECT_TRUE(inbox_receives_a_command());
}

TEST_F(InstanceTest, ReacquireFailsWhenAnotherInstanceTookTheName) {
  auto taken = take_single_instance(kIdentifier, false, inbox_);
  ASSERT_TRUE(taken && *taken);
  Instance& instance = **taken;
  instance.release();
  const auto other = later_launch();
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<os::SingleInstance>>(other));

  const auto reacquired = instance.reacquire();
  ASSERT_FALSE(reacquired);
  EXPECT_EQ(reacquired.error().full(), "another instance took over the single instance name");
  EXPECT_FALSE(instance.served());
}

}  // namespace
}  // namespace sv::app::platform
