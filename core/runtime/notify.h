#pragma once

// A wake-up signal between tasks that remembers one wake: notify_one wakes
// the oldest waiting task, or, when none waits, is kept until the next wait,
// which then ends at once. Further wakes given meanwhile add nothing.

#include <chrono>
#include <memory>

#include <asio/awaitable.hpp>

namespace sv::core::runtime {

class Notify {
 public:
  struct State;

  Notify();

  void notify_one();

  // Waits for a wake.
  asio::awaitable<void> notified();
  // Waits for a wake at most `timeout`: true when woken, false when the time
  // ran out.
  asio::awaitable<bool> notified_within(std::chrono::steady_clock::duration timeout);

 private:
  std::shared_ptr<State> state_;
};

}  // namespace sv::core::runtime
