#pragma once

// The bounded queues between the companion's supervisor task and the pipe
// threads of one extension process. Runtime tasks never wait on them: they
// put with try_push (a full queue is an error) and take with try_pop after a
// wake from `on_change`. Plain threads wait: push_blocking for room and
// pop_blocking for the next item.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

#include "core/runtime/bounded_channel.h"

namespace sv::core::wetype {

template <class T>
class ThreadQueue {
 public:
  // `senders` is how many sending sides call sender_done() when they end;
  // `on_change` runs after every put and every sender's end.
  ThreadQueue(std::size_t capacity, std::size_t senders, std::function<void()> on_change = {})
      : capacity_(capacity), senders_(senders), on_change_(std::move(on_change)) {}

  runtime::SendStatus try_push(T item) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return runtime::SendStatus::Closed;
      if (items_.size() >= capacity_) return runtime::SendStatus::Full;
      items_.push_back(std::move(item));
    }
    changed();
    return runtime::SendStatus::Sent;
  }

  // Waits for room; false once the queue is closed.
  bool push_blocking(T item) {
    {
      std::unique_lock lock(mutex_);
      room_.wait(lock, [&] { return closed_ || items_.size() < capacity_; });
      if (closed_) return false;
      items_.push_back(std::move(item));
    }
    changed();
    return true;
  }

  // The next item; none once the queue is closed (what was still queued is
  // dropped) or every sender has ended and nothing is left.
  std::optional<T> pop_blocking() {
    std::unique_lock lock(mutex_);
    filled_.wait(lock, [&] { return closed_ || !items_.empty() || senders_ == 0; });
    return take(lock);
  }

  std::optional<T> try_pop() {
    std::unique_lock lock(mutex_);
    return take(lock);
  }

  // Every sender has ended and every item has been taken.
  [[nodiscard]] bool drained() const {
    std::lock_guard lock(mutex_);
    return senders_ == 0 && items_.empty();
  }

  void sender_done() {
    {
      std::lock_guard lock(mutex_);
      if (senders_ > 0) --senders_;
    }
    filled_.notify_all();
    changed();
  }

  // Ends the queue for both sides: puts fail, waits end, items are dropped.
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      items_.clear();
    }
    room_.notify_all();
    filled_.notify_all();
  }

 private:
  std::optional<T> take(std::unique_lock<std::mutex>& lock) {
    if (closed_ || items_.empty()) return std::nullopt;
    std::optional<T> item(std::move(items_.front()));
    items_.pop_front();
    lock.unlock();
    room_.notify_one();
    return item;
  }

  void changed() {
    filled_.notify_one();
    if (on_change_) on_change_();
  }

  mutable std::mutex mutex_;
  std::condition_variable room_;
  std::condition_variable filled_;
  const std::size_t capacity_;
  std::size_t senders_;
  bool closed_ = false;
  std::deque<T> items_;
  const std::function<void()> on_change_;
};

}  // namespace sv::core::wetype
