#pragma once

// SourceFuture: the answer of one operation of the panel's data source. It
// is made at once by the call and started later by its holder; its result
// comes back on the UI thread through a UiTask, or, off the UI thread, by
// blocking for it.
//
// Two kinds exist:
// - a core operation, lazy: nothing runs until the future is started, which
//   spawns the operation as a task on the core runtime. A future destroyed
//   unstarted runs nothing; a started one whose UiTask is dropped still runs
//   to its end and only its result is discarded. An operation that throws
//   answers "core task did not finish: ...".
// - an answer slot, filled by the source itself: at once (the answer is
//   known when the future is returned) or later from a thread of its own.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

#include <asio/awaitable.hpp>

#include <QObject>

#include "app/bridge/ui_task.h"
#include "core/error.h"
#include "core/runtime/runtime.h"

namespace sv::app::clipboard {

// Where an answer computed outside the core runtime meets whoever waits for
// it. The first answer counts; the slot hands it to the UI task or to a
// blocking waiter, whichever comes.
template <class T>
class AnswerSlot {
 public:
  void answer(Result<T> result) {
    std::unique_lock lock(mutex_);
    if (answered_) return;
    answered_ = true;
    if (reply_) {
      bridge::UiReply<T> reply = std::move(*reply_);
      reply_.reset();
      lock.unlock();
      reply.send(std::move(result));
      return;
    }
    value_.emplace(std::move(result));
    lock.unlock();
    ready_.notify_all();
  }

  [[nodiscard]] bool answered() const {
    std::lock_guard lock(mutex_);
    return answered_;
  }

  void deliver_to(bridge::UiReply<T> reply) {
    std::unique_lock lock(mutex_);
    if (!value_) {
      reply_.emplace(std::move(reply));
      return;
    }
    Result<T> value = std::move(*value_);
    value_.reset();
    lock.unlock();
    reply.send(std::move(value));
  }

  Result<T> wait() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return value_.has_value(); });
    Result<T> value = std::move(*value_);
    value_.reset();
    return value;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  bool answered_ = false;
  std::optional<Result<T>> value_;
  std::optional<bridge::UiReply<T>> reply_;
};

template <class T>
class [[nodiscard]] SourceFuture {
 public:
  // A core operation, spawned on `runtime` when the future is started.
  static SourceFuture on_core(core::runtime::RuntimeHandle runtime,
                              asio::awaitable<Result<T>> operation) {
    return SourceFuture(CoreOperation{std::move(runtime), std::move(operation)});
  }
  // An answer that is known now.
  static SourceFuture ready(Result<T> answer) {
    auto slot = std::make_shared<AnswerSlot<T>>();
    slot->answer(std::move(answer));
    return SourceFuture(std::move(slot));
  }
  // An answer that the holder of `slot` gives later, from any thread.
  static SourceFuture from_slot(std::shared_ptr<AnswerSlot<T>> slot) {
    return SourceFuture(std::move(slot));
  }

  // Whether the answer is already there (a core operation never is before
  // it has been started).
  [[nodiscard]] bool is_ready() const {
    const auto* slot = std::get_if<std::shared_ptr<AnswerSlot<T>>>(&state_);
    return slot != nullptr && (*slot)->answered();
  }

  // Starts the operation; `done` receives the result on the UI thread while
  // `context` lives and the task has not been dropped. Call on the UI thread.
  template <class Done>
  bridge::UiTask start(QObject* context, Done done) && {
    if (auto* core = std::get_if<CoreOperation>(&state_)) {
      return bridge::UiTask::start(core->runtime, context, std::move(core->operation),
                                   std::move(done));
    }
    auto slot = std::get<std::shared_ptr<AnswerSlot<T>>>(std::move(state_));
    auto begin = [slot](bridge::UiReply<T> reply) { slot->deliver_to(std::move(reply)); };
    return bridge::UiTask::start_replying<T>(context, std::move(begin), std::move(done));
  }

  // Starts the operation and blocks the calling thread, which must not be a
  // thread of the core runtime, until the result is there.
  Result<T> wait() && {
    if (auto* core = std::get_if<CoreOperation>(&state_)) {
      return core->runtime.spawn(std::move(core->operation)).wait();
    }
    return std::get<std::shared_ptr<AnswerSlot<T>>>(std::move(state_))->wait();
  }

 private:
  struct CoreOperation {
    core::runtime::RuntimeHandle runtime;
    asio::awaitable<Result<T>> operation;
  };
  using State = std::variant<CoreOperation, std::shared_ptr<AnswerSlot<T>>>;

  explicit SourceFuture(CoreOperation operation) : state_(std::move(operation)) {}
  explicit SourceFuture(std::shared_ptr<AnswerSlot<T>> slot) : state_(std::move(slot)) {}

  State state_;
};

}  // namespace sv::app::clipboard
