/*
 * Implements the lock as a reader count, a writer flag and one queue for both kinds of request.
 * Requests and releases both end in grant_next, which updates the holders and picks the waiters to
 * resume. Guards share ownership of the state and release it when destroyed.
 */
#include "core/runtime/async_rw_lock.h"

#include <deque>
#include <mutex>
#include <vector>

#include "core/runtime/wait_list.h"

namespace sv::core::runtime {

struct AsyncRwLock::State {
  // Shared and exclusive requests stand in the same queue, which is what preserves their arrival
  // order.
  struct Request {
    bool exclusive;
    detail::Waiter<> waiter;
  };

  std::mutex mutex;
  std::size_t readers = 0;  // shared holders
  bool writer = false;      // an exclusive holder
  std::deque<Request> queue;

  // Takes the requests that can be granted now from the head of the queue:
  // one exclusive request when the lock is free, or every shared request up
  // to the first exclusive one while no writer holds it. The caller
  // completes them after unlocking.
  std::vector<detail::Waiter<>> grant_next() {
    // Holders are counted here, before their waiters resume, so no other request can slip in
    // between. With a free lock and the queue shared, shared, exclusive, shared, the first two are
    // granted and readers becomes 2. The exclusive one is granted when readers is back to 0, and
    // the last shared one after the writer's release.
    std::vector<detail::Waiter<>> granted;
    if (writer) return granted;
    while (!queue.empty()) {
      Request& head = queue.front();
      if (head.exclusive) {
        if (readers == 0 && granted.empty()) {
          writer = true;
          granted.push_back(std::move(head.waiter));
          queue.pop_front();
        }
        // Stops whether or not the exclusive request was granted; nothing behind it may pass.
        break;
      }
      ++readers;
      granted.push_back(std::move(head.waiter));
      queue.pop_front();
    }
    return granted;
  }

  void release(bool exclusive) {
    std::unique_lock lock(mutex);
    if (exclusive) {
      writer = false;
    } else {
      --readers;
    }
    auto granted = grant_next();
    // Waiters are completed without the mutex, so a resumed coroutine can use the lock again at
    // once.
    lock.unlock();
    for (auto& waiter : granted) waiter.complete();
  }

  template <class Handler>
  void request(bool exclusive, Handler&& handler) {
    std::unique_lock lock(mutex);
    // Even a request that finds the lock free goes through the queue, so it can't overtake an
    // earlier one. When it can be granted at once, grant_next takes it out again in the same call.
    queue.push_back(Request{exclusive, detail::Waiter<>(std::forward<Handler>(handler))});
    auto granted = grant_next();
    lock.unlock();
    for (auto& waiter : granted) waiter.complete();
  }
};

AsyncRwLock::SharedGuard& AsyncRwLock::SharedGuard::operator=(SharedGuard&& other) noexcept {
  // Self-assignment must not release the hold; otherwise the old hold is given up before the new
  // one is taken over.
  if (this != &other) {
    if (state_) state_->release(false);
    state_ = std::move(other.state_);
  }
  return *this;
}

AsyncRwLock::SharedGuard::~SharedGuard() {
  if (state_) state_->release(false);
}

AsyncRwLock::ExclusiveGuard& AsyncRwLock::ExclusiveGuard::operator=(
    ExclusiveGuard&& other) noexcept {
  if (this != &other) {
    if (state_) state_->release(true);
    state_ = std::move(other.state_);
  }
  return *this;
}

AsyncRwLock::ExclusiveGuard::~ExclusiveGuard() {
  if (state_) state_->release(true);
}

AsyncRwLock::AsyncRwLock() : state_(std::make_shared<State>()) {}

asio::awaitable<AsyncRwLock::SharedGuard> AsyncRwLock::lock_shared() {
  auto state = state_;
  auto start = [state](auto handler) { state->request(false, std::move(handler)); };
  co_await detail::suspend<void()>(start);
  co_return SharedGuard(std::move(state));
}

asio::awaitable<AsyncRwLock::ExclusiveGuard> AsyncRwLock::lock_exclusive() {
  auto state = state_;
  auto start = [state](auto handler) { state->request(true, std::move(handler)); };
  co_await detail::suspend<void()>(start);
  co_return ExclusiveGuard(std::move(state));
}

}  // namespace sv::core::runtime
