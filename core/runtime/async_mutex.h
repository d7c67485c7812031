#pragma once

// An asynchronous mutex: a coroutine that finds it held is suspended, not
// its thread, and waiters get it in the order in which they asked. The guard
// owns its share of the mutex, so it may be moved into another task and keep
// the mutex held until that task ends.

#include <memory>

#include <asio/awaitable.hpp>

namespace sv::core::runtime {

class AsyncMutex {
 public:
  struct State;

  class Guard {
   public:
    explicit Guard(std::shared_ptr<State> state) : state_(std::move(state)) {}
    Guard(Guard&&) noexcept = default;
    Guard& operator=(Guard&& other) noexcept;
    ~Guard();

   private:
    std::shared_ptr<State> state_;
  };

  AsyncMutex();

  // Waits until the mutex is free, then holds it until the guard goes away.
  asio::awaitable<Guard> lock();

 private:
  std::shared_ptr<State> state_;
};

}  // namespace sv::core::runtime
