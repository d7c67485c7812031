#pragma once

// The waiting machinery that every asynchronous primitive of the runtime
// shares. A primitive keeps its suspended callers in a WaitList under its own
// std::mutex and completes them after releasing that mutex. A completion is
// always posted to the waiter's own executor, never run inline, so waking a
// waiter can never re-enter the primitive that wakes it.

#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "core/runtime/suspension.h"

namespace sv::core::runtime::detail {

// One suspended caller: a type-erased, move-only completion handler, kept
// by the context it resumes on (core/runtime/suspension.h).
template <class... Args>
class Waiter {
 public:
  template <class Handler>
  explicit Waiter(Handler&& handler)
      : executor_(asio::get_associated_executor(handler)),
        suspension_(executor_,
                    std::make_unique<Impl<std::decay_t<Handler>>>(std::forward<Handler>(handler))) {
  }

  // Resumes the waiter on its executor with `args`, unless its context has
  // shut down. Call it at most once, without holding the primitive's mutex.
  void complete(Args... args) {
    auto handler = suspension_.take();
    if (handler) static_cast<Base&>(*handler).post(std::move(args)...);
  }

  // The executor the waiter resumes on (timers of timed waits run there).
  [[nodiscard]] const asio::any_io_executor& executor() const { return executor_; }

 private:
  struct Base : SuspendedHandler {
    virtual void post(Args&&... args) = 0;
  };
  template <class Handler>
  struct Impl final : Base {
    explicit Impl(Handler&& h) : handler(std::move(h)) {}
    void post(Args&&... args) override {
      auto ex = asio::get_associated_executor(handler);
      asio::post(ex, [h = std::move(handler), ... a = std::move(args)]() mutable {
        std::move(h)(std::move(a)...);
      });
    }
    Handler handler;
  };
  asio::any_io_executor executor_;
  Suspension suspension_;
};

// Suspends the awaiting coroutine: `initiation` receives the completion
// handler (with `Signature`) and stores it or completes it.
//
// The initiation must be a named object of the awaiting coroutine: a lambda
// written inside the co_await expression is miscompiled by g++ 12 (see
// core/runtime/runtime.h).
template <class Signature, class Initiation>
auto suspend(Initiation& initiation) {
  return asio::async_initiate<const asio::use_awaitable_t<>&, Signature>(initiation,
                                                                         asio::use_awaitable);
}

// The FIFO queue of a primitive's waiters. Not synchronised: the owner
// guards it with its mutex. Each entry may carry the timer of a timed wait,
// which is cancelled when the entry is woken normally. The timer's own
// pending wait owns it, so it lives no longer than that wait, which its
// context destroys at its shutdown like the waiter's handler.
template <class... Args>
class WaitList {
 public:
  using Id = std::uint64_t;

  [[nodiscard]] bool empty() const { return entries_.empty(); }

  Id push(Waiter<Args...> waiter) {
    entries_.push_back(Entry{next_id_, std::move(waiter), {}});
    return next_id_++;
  }

  // Removes the oldest waiter; its pending timer, if any, is cancelled.
  [[nodiscard]] std::optional<Waiter<Args...>> pop_front() {
    if (entries_.empty()) return std::nullopt;
    Entry entry = std::move(entries_.front());
    entries_.pop_front();
    cancel_timer(entry.timer);
    return std::move(entry.waiter);
  }

  // Removes the waiter `id` when it is still waiting.
  [[nodiscard]] std::optional<Waiter<Args...>> take(Id id) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->id != id) continue;
      Waiter<Args...> waiter = std::move(it->waiter);
      entries_.erase(it);
      return waiter;
    }
    return std::nullopt;
  }

  // Limits the wait of entry `id` (the newest, just pushed): unless it is
  // woken first, it is completed with `timeout_args` after `duration`. The
  // owner must hold its mutex; `owner` is that primitive's shared state,
  // which the timer keeps only weakly. `list` selects this list in it.
  template <class Owner>
  void expire_after(const std::shared_ptr<Owner>& owner, WaitList Owner::*list, Id id,
                    std::chrono::steady_clock::duration duration, Args... timeout_args) {
    Entry& entry = entries_.back();
    auto timer = std::make_shared<asio::steady_timer>(entry.waiter.executor(), duration);
    // The wait's handler holds the timer (see above); the entry only sees it.
    timer->async_wait([timer, weak = std::weak_ptr<Owner>(owner), list, id,
                       ... a = std::move(timeout_args)](const std::error_code& ec) mutable {
      if (ec) return;  // cancelled: the waiter was woken in time
      auto state = weak.lock();
      if (!state) return;
      std::unique_lock lock(state->mutex);
      auto waiter = ((*state).*list).take(id);
      lock.unlock();
      if (waiter) waiter->complete(std::move(a)...);
    });
    entry.timer = timer;
  }

 private:
  struct Entry {
    Id id;
    Waiter<Args...> waiter;
    std::weak_ptr<asio::steady_timer> timer;
  };

  static void cancel_timer(const std::weak_ptr<asio::steady_timer>& pending) {
    auto timer = pending.lock();
    if (!timer) return;  // its wait has ended
    // The timer belongs to its executor; cancel it there.
    auto ex = timer->get_executor();
    asio::post(ex, [t = std::move(timer)] { t->cancel(); });
  }

  std::list<Entry> entries_;
  Id next_id_ = 0;
};

}  // namespace sv::core::runtime::detail
