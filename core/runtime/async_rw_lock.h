#pragma once

// An asynchronous reader-writer lock, fair in arrival order: requests are
// granted first come, first served, and the shared requests that stand
// together at the head of the queue are granted together. A waiting exclusive
// request therefore holds back every shared request that arrives after it,
// so a stream of readers can never starve a writer.
//
// Guards own their share of the lock: a guard may be moved into another task
// and keep the lock held until that task ends.

#include <memory>

#include <asio/awaitable.hpp>

namespace sv::core::runtime {

class AsyncRwLock {
 public:
  struct State;

  class SharedGuard {
   public:
    explicit SharedGuard(std::shared_ptr<State> state) : state_(std::move(state)) {}
    SharedGuard(SharedGuard&&) noexcept = default;
    SharedGuard& operator=(SharedGuard&& other) noexcept;
    ~SharedGuard();

   private:
    std::shared_ptr<State> state_;
  };

  class ExclusiveGuard {
   public:
    explicit ExclusiveGuard(std::shared_ptr<State> state) : state_(std::move(state)) {}
    ExclusiveGuard(ExclusiveGuard&&) noexcept = default;
    ExclusiveGuard& operator=(ExclusiveGuard&& other) noexcept;
    ~ExclusiveGuard();

   private:
    std::shared_ptr<State> state_;
  };

  AsyncRwLock();

  asio::awaitable<SharedGuard> lock_shared();
  asio::awaitable<ExclusiveGuard> lock_exclusive();

 private:
  std::shared_ptr<State> state_;
};

}  // namespace sv::core::runtime
