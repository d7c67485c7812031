/*
 * Implements the mutex as a flag and a queue of waiters in a state shared by the mutex object and
 * its guards. A short-lived std::mutex protects that state and is never held across a suspension.
 */
#include "core/runtime/async_mutex.h"

#include <mutex>

#include "core/runtime/wait_list.h"

namespace sv::core::runtime {

struct AsyncMutex::State {
  std::mutex mutex;
  bool locked = false;
  detail::WaitList<> waiters;
};

namespace {

// Hands the mutex straight to the oldest waiter, or frees it.
void unlock(AsyncMutex::State& state) {
  std::unique_lock lock(state.mutex);
  auto next = state.waiters.pop_front();
  if (!next) {
    state.locked = false;
    return;
  }
  lock.unlock();
  next->complete();
}

}  // namespace

AsyncMutex::Guard& AsyncMutex::Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    if (state_) unlock(*state_);
    state_ = std::move(other.state_);
  }
  return *this;
}

AsyncMutex::Guard::~Guard() {
  // A moved-from guard has a null state, so only the last owner unlocks.
  if (state_) unlock(*state_);
}

AsyncMutex::AsyncMutex() : state_(std::make_shared<State>()) {}

asio::awaitable<AsyncMutex::Guard> AsyncMutex::lock() {
  // The local copy keeps the state alive through the wait, even if the AsyncMutex itself goes
  // away.
  auto state = state_;
  auto start = [state](auto handler) {
    std::unique_lock lock(state->mutex);
    if (state->locked) {
      state->waiters.push(detail::Waiter<>(std::move(handler)));
      return;
    }
    state->locked = true;
    lock.unlock();
    detail::Waiter<>(std::move(handler)).complete();
  };
  co_await detail::suspend<void()>(start);
  co_return Guard(std::move(state));
}

}  // namespace sv::core::runtime
