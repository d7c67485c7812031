#pragma once

// A bounded multi-producer, single-consumer channel. Senders never wait in a
// coroutine: try_send reports a full queue instead, and blocking_send (for
// threads outside the runtime) waits for room. The receiver awaits the next
// item in a coroutine. The channel closes when the last sender or the
// receiver goes away; the receiver still gets the items already queued.

#include <cassert>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <asio/awaitable.hpp>

#include "core/runtime/wait_list.h"

namespace sv::core::runtime {

enum class SendStatus { Sent, Full, Closed };

namespace detail {

template <class T>
struct ChannelState {
  explicit ChannelState(std::size_t cap) : capacity(cap) {}

  std::mutex mutex;
  std::condition_variable room;  // for blocking senders
  const std::size_t capacity;
  std::deque<T> items;
  std::size_t senders = 1;
  bool receiver_gone = false;
  std::optional<Waiter<std::optional<T>>> receiver;  // the waiting receive, if any

  // Delivers `item` when there is room; `wait` blocks the caller for it.
  SendStatus send(T& item, bool wait) {
    std::unique_lock lock(mutex);
    if (wait) room.wait(lock, [&] { return receiver_gone || items.size() < capacity; });
    if (receiver_gone) return SendStatus::Closed;
    if (receiver) {
      auto w = std::move(*receiver);
      receiver.reset();
      lock.unlock();
      w.complete(std::move(item));
      return SendStatus::Sent;
    }
    if (items.size() >= capacity) return SendStatus::Full;
    items.push_back(std::move(item));
    return SendStatus::Sent;
  }

  void drop_sender() {
    std::unique_lock lock(mutex);
    if (--senders > 0 || !receiver) return;
    auto w = std::move(*receiver);
    receiver.reset();
    lock.unlock();
    w.complete(std::nullopt);
  }
};

}  // namespace detail

template <class T>
class BoundedSender {
 public:
  explicit BoundedSender(std::shared_ptr<detail::ChannelState<T>> state)
      : state_(std::move(state)) {}
  BoundedSender(const BoundedSender& other) : state_(other.state_) {
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
  BoundedSender(BoundedSender&&) noexcept = default;
  BoundedSender& operator=(BoundedSender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~BoundedSender() {
    if (state_) state_->drop_sender();
  }

  // Queues the item when there is room, without waiting.
  SendStatus try_send(T item) { return state_->send(item, false); }

  // Waits for room, then queues the item; false when the receiver is gone.
  // Only for threads outside the runtime.
  bool blocking_send(T item) { return state_->send(item, true) == SendStatus::Sent; }

 private:
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class BoundedReceiver {
 public:
  explicit BoundedReceiver(std::shared_ptr<detail::ChannelState<T>> state)
      : state_(std::move(state)) {}
  BoundedReceiver(BoundedReceiver&&) noexcept = default;
  BoundedReceiver& operator=(BoundedReceiver&&) noexcept = default;
  ~BoundedReceiver() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_gone = true;
      state_->items.clear();
    }
    state_->room.notify_all();
  }

  // The next item, in the order sent; none once every sender is gone and the
  // queue is empty. One receive at a time.
  asio::awaitable<std::optional<T>> receive() {
    auto state = state_;
    auto start = [state](auto handler) {
      std::unique_lock lock(state->mutex);
      assert(!state->receiver && "one receive at a time");
      std::optional<T> item;
      if (!state->items.empty()) {
        item.emplace(std::move(state->items.front()));
        state->items.pop_front();
      } else if (state->senders > 0) {
        state->receiver.emplace(std::move(handler));
        return;
      }
      lock.unlock();
      state->room.notify_one();
      detail::Waiter<std::optional<T>>(std::move(handler)).complete(std::move(item));
    };
    co_return co_await detail::suspend<void(std::optional<T>)>(start);
  }

 private:
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<BoundedSender<T>, BoundedReceiver<T>> make_bounded_channel(std::size_t capacity) {
  assert(capacity > 0);
  auto state = std::make_shared<detail::ChannelState<T>>(capacity);
  return {BoundedSender<T>(state), BoundedReceiver<T>(state)};
}

}  // namespace sv::core::runtime
