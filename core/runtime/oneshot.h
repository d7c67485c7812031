#pragma once

// A one-shot channel: one value, sent once, from any thread, to one receiver
// that awaits it in a coroutine or blocks for it on a thread outside the
// runtime. A sender that goes away without sending closes the channel, and the
// receiver then gets no value.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <asio/awaitable.hpp>

#include "core/runtime/wait_list.h"

namespace sv::core::runtime {

namespace detail {

template <class T>
struct OneshotState {
  std::mutex mutex;
  std::condition_variable ready;  // for blocking receivers
  std::optional<T> value;
  bool closed = false;    // the value was sent, or the sender went away
  bool received = false;  // the receiver took its outcome or went away
  std::optional<Waiter<std::optional<T>>> waiter;

  // Publishes the outcome (a value, or none when the sender went away).
  void finish(std::optional<T> outcome) {
    std::unique_lock lock(mutex);
    if (closed) return;
    closed = true;
    if (waiter) {
      auto w = std::move(*waiter);
      waiter.reset();
      received = true;
      lock.unlock();
      w.complete(std::move(outcome));
      return;
    }
    value = std::move(outcome);
    lock.unlock();
    ready.notify_all();
  }
};

}  // namespace detail

template <class T>
class OneshotSender {
 public:
  explicit OneshotSender(std::shared_ptr<detail::OneshotState<T>> state)
      : state_(std::move(state)) {}
  OneshotSender(OneshotSender&&) noexcept = default;
  OneshotSender& operator=(OneshotSender&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~OneshotSender() { close(); }

  // Sends the value; false when the receiver is already gone (the value is
  // dropped then). A sender sends once.
  bool send(T value) {
    auto state = std::move(state_);
    {
      std::lock_guard lock(state->mutex);
      if (state->received) return false;
    }
    state->finish(std::move(value));
    return true;
  }

 private:
  void close() {
    if (state_) std::exchange(state_, nullptr)->finish(std::nullopt);
  }
  std::shared_ptr<detail::OneshotState<T>> state_;
};

template <class T>
class OneshotReceiver {
 public:
  explicit OneshotReceiver(std::shared_ptr<detail::OneshotState<T>> state)
      : state_(std::move(state)) {}
  OneshotReceiver(OneshotReceiver&&) noexcept = default;
  OneshotReceiver& operator=(OneshotReceiver&&) noexcept = default;
  ~OneshotReceiver() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->received = true;
  }

  // Awaits the value; none when the sender went away without sending.
  asio::awaitable<std::optional<T>> receive() {
    auto state = std::move(state_);
    auto start = [state](auto handler) {
      std::unique_lock lock(state->mutex);
      if (!state->closed) {
        state->waiter.emplace(std::move(handler));
        return;
      }
      state->received = true;
      auto outcome = std::move(state->value);
      lock.unlock();
      detail::Waiter<std::optional<T>>(std::move(handler)).complete(std::move(outcome));
    };
    co_return co_await detail::suspend<void(std::optional<T>)>(start);
  }

  // Blocks the calling thread until the outcome is there. Never call it on a
  // thread of the runtime that has to send the value.
  std::optional<T> blocking_receive() {
    auto state = std::move(state_);
    std::unique_lock lock(state->mutex);
    state->ready.wait(lock, [&] { return state->closed; });
    state->received = true;
    return std::move(state->value);
  }

 private:
  std::shared_ptr<detail::OneshotState<T>> state_;
};

template <class T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> make_oneshot() {
  auto state = std::make_shared<detail::OneshotState<T>>();
  return {OneshotSender<T>(state), OneshotReceiver<T>(state)};
}

}  // namespace sv::core::runtime
