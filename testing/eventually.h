#pragma once

// Waiting in a test for what another thread or process makes true.

#include <chrono>
#include <thread>
#include <utility>

namespace sv::testing {

// Asks `ready` every `step` until it holds (true) or `limit` has passed
// (false).
template <class Ready>
bool eventually(Ready&& ready, std::chrono::milliseconds limit = std::chrono::seconds(10),
                std::chrono::milliseconds step = std::chrono::milliseconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!std::forward<Ready>(ready)()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(step);
  }
  return true;
}

}  // namespace sv::testing
