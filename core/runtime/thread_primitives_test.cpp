// The standard library's thread primitives as this program uses them, with
// the setup that core/runtime/CMakeLists.txt and core/runtime/shared_mutex.h
// give them on Windows.

#include "core/runtime/shared_mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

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

// Writers that are the first to use a new lock, at the same time, still take
// it one at a time.
TEST(SharedMutex, ANewLockLetsInOneWriterAtATimeFromItsFirstUse) {
  for (int round = 0; round < 200; ++round) {
    SharedMutex mutex;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    {
      std::vector<std::jthread> threads;
      for (int writer = 0; writer < 4; ++writer) {
        threads.emplace_back([&] {
          for (int i = 0; i < 5; ++i) {
            std::unique_lock lock(mutex);
            if (inside++ != 0) ++overlaps;
            std::this_thread::yield();
            --inside;
          }
        });
      }
      threads.emplace_back([&] {
        for (int i = 0; i < 50; ++i) {
          std::shared_lock lock(mutex);
          if (inside != 0) ++overlaps;
        }
      });
    }
    ASSERT_EQ(overlaps, 0) << "round " << round;
  }
}

}  // namespace
}  // namespace sv::core::runtime
