/*
 * Delivers each wake under one mutex, either to the oldest queued waiter or into a flag that the
 * next wait clears. Handlers are completed only after the mutex is released. The coroutines hold
 * the shared state, which therefore outlives the Notify while they wait.
 */
#include "core/runtime/notify.h"

#include <mutex>
#include <optional>

#include "core/runtime/wait_list.h"

namespace sv::core::runtime {

struct Notify::State {
  std::mutex mutex;
  bool remembered = false;
  detail::WaitList<bool> waiters;  // completed with true when woken

  template <class Handler>
  void wait(Handler&& handler, std::optional<std::chrono::steady_clock::duration> timeout,
            const std::shared_ptr<State>& self) {
    std::unique_lock lock(mutex);
    if (remembered) {
      remembered = false;
      lock.unlock();
      detail::Waiter<bool>(std::forward<Handler>(handler)).complete(true);
      return;
    }
    // Queued under the lock that found no remembered wake, so notify_one cannot slip in between
    // and leave this waiter asleep.
    auto id = waiters.push(detail::Waiter<bool>(std::forward<Handler>(handler)));
    if (timeout) waiters.expire_after(self, &State::waiters, id, *timeout, false);
  }
};

Notify::Notify() : state_(std::make_shared<State>()) {}

void Notify::notify_one() {
  std::unique_lock lock(state_->mutex);
  auto waiter = state_->waiters.pop_front();
  if (!waiter) {
    // A flag, not a count: three wakes with nobody waiting end one wait.
    state_->remembered = true;
    return;
  }
  lock.unlock();
  waiter->complete(true);
}

asio::awaitable<void> Notify::notified() {
  auto state = state_;
  auto start = [state](auto handler) { state->wait(std::move(handler), std::nullopt, state); };
  co_await detail::suspend<void(bool)>(start);
}

asio::awaitable<bool> Notify::notified_within(std::chrono::steady_clock::duration timeout) {
  auto state = state_;
  auto start = [state, timeout](auto handler) { state->wait(std::move(handler), timeout, state); };
  co_return co_await detail::suspend<void(bool)>(start);
}

}  // namespace sv::core::runtime
