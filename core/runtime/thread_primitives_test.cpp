// The standard library's thread primitives as this program uses them, with
// the setup that core/runtime/CMakeLists.txt gives them on Windows.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

namespace sv::core::runtime {
namespace {

using namespace std::chrono_literals;

// A stop requested as a short wait with the stop token ends never keeps the
// waiting thread from returning, though the wait's stop_callback is then
// destroyed while the requesting thread runs it (core/runtime/CMakeLists.txt
// names the semaphores this needs on Windows). A fault is a test that hangs.
TEST(StopToken, AStopAsAWaitEndsNeverBlocksTheWaiter) {
  for (int round = 0; round < 300; ++round) {
    std::jthread waiter([](std::stop_token stop) {
      std::mutex mutex;
      std::condition_variable_any wake;
      std::unique_lock lock(mutex);
      while (!stop.stop_requested()) wake.wait_for(lock, stop, 1ms, [] { return false; });
    });
    std::this_thread::sleep_for(std::chrono::microseconds(round % 7 * 150));
    waiter.request_stop();
  }
}

}  // namespace
}  // namespace sv::core::runtime
