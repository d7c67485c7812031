/*
 * Implements the semaphore as a permit count and a queue of waiters that are completed with true
 * for a permit or false for none. Returned permits go to the oldest waiter first and reach the
 * count only when nobody waits. Closing drains the queue, after which acquiring fails at once.
 */
#include "core/runtime/async_semaphore.h"

#include <mutex>
#include <vector>

#include "core/runtime/wait_list.h"

namespace sv::core::runtime {

struct AsyncSemaphore::State {
  std::mutex mutex;
  std::size_t available;
  bool closed = false;
  detail::WaitList<bool> waiters;  // completed with true when given a permit

  explicit State(std::size_t permits) : available(permits) {}

  // Hands a returned permit straight to the oldest waiter, or keeps it.
  void release() {
    std::unique_lock lock(mutex);
    // A handed-over permit never enters the count: with one permit taken and one waiter, a release
    // leaves available at 0. After closing, permits still out are simply counted back in.
    auto next = closed ? std::nullopt : waiters.pop_front();
    if (!next) {
      ++available;
      return;
    }
    lock.unlock();
    next->complete(true);
  }
};

AsyncSemaphore::Permit& AsyncSemaphore::Permit::operator=(Permit&& other) noexcept {
  if (this != &other) {
    if (state_) state_->release();
    state_ = std::move(other.state_);
  }
  return *this;
}

AsyncSemaphore::Permit::~Permit() {
  if (state_) state_->release();
}

AsyncSemaphore::AsyncSemaphore(std::size_t permits) : state_(std::make_shared<State>(permits)) {}

asio::awaitable<std::optional<AsyncSemaphore::Permit>> AsyncSemaphore::acquire_within(
    std::chrono::steady_clock::duration timeout) {
  auto state = state_;
  auto start = [state, timeout](auto handler) {
    std::unique_lock lock(state->mutex);
    // A free permit is not enough while others wait, as a newcomer must not overtake them. A
    // closed semaphore answers false even when permits are left.
    if (state->closed || (state->available > 0 && state->waiters.empty())) {
      bool granted = !state->closed;
      if (granted) --state->available;
      lock.unlock();
      detail::Waiter<bool>(std::move(handler)).complete(granted);
      return;
    }
    auto id = state->waiters.push(detail::Waiter<bool>(std::move(handler)));
    // The time limit is set under the same lock as the push, so no release can take the waiter in
    // between. The false passed here becomes an empty result below.
    state->waiters.expire_after(state, &State::waiters, id, timeout, false);
  };
  bool acquired = co_await detail::suspend<void(bool)>(start);
  if (!acquired) co_return std::nullopt;
  co_return Permit(std::move(state));
}

void AsyncSemaphore::close() {
  std::unique_lock lock(state_->mutex);
  state_->closed = true;
  // Waiters are collected under the lock and completed after it, so resumed coroutines don't run
  // into the held mutex.
  std::vector<detail::Waiter<bool>> waiting;
  while (auto waiter = state_->waiters.pop_front()) waiting.push_back(std::move(*waiter));
  lock.unlock();
  for (auto& waiter : waiting) waiter.complete(false);
}

bool AsyncSemaphore::closed() const {
  std::lock_guard lock(state_->mutex);
  return state_->closed;
}

}  // namespace sv::core::runtime
