#pragma once

// UiTask: a core operation started from the UI thread. The operation runs on
// the core runtime; its Result comes back through a queued call to the UI
// thread's event loop and reaches the handler only while the context object
// lives and the task has not been dropped. A view that closes is simply not
// updated.
//
//   task_ = UiTask::start(runtime, this, load_page(query),
//                         [this](Result<Page> page) { show(std::move(page)); });
//
// An operation that throws, or that the runtime drops when it shuts down,
// delivers the error "core task did not finish: ...". The runtime must shut
// down before the QCoreApplication is destroyed.

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <asio/awaitable.hpp>

#include <QObject>
#include <QPointer>

#include "core/error.h"
#include "core/runtime/runtime.h"

namespace sv::app::bridge {

namespace detail {

struct UiTaskState {
  std::atomic<bool> dropped{false};
  std::atomic<bool> finished{false};  // the result reached the UI thread
};

// Queues `call` on the UI thread's event loop; does nothing without an
// application.
void post_to_ui(std::function<void()> call);

// Hands one result to the UI thread; a delivery destroyed unsent (the
// runtime dropped the operation) hands over the cancellation error.
template <class T>
class Delivery {
 public:
  Delivery(QPointer<QObject> context, std::shared_ptr<UiTaskState> state,
           std::function<void(Result<T>)> done)
      : context_(std::move(context)), state_(std::move(state)), done_(std::move(done)) {}
  Delivery(Delivery&& other) noexcept
      : context_(std::move(other.context_)),
        state_(std::move(other.state_)),
        done_(std::exchange(other.done_, nullptr)) {}
  Delivery& operator=(Delivery&&) = delete;
  ~Delivery() {
    if (done_) send(sv::fail(core::runtime::task_cancelled()));
  }

  void send(Result<T> result) {
    auto boxed = std::make_shared<Result<T>>(std::move(result));
    post_to_ui([context = context_, state = state_, done = std::exchange(done_, nullptr), boxed] {
      state->finished = true;
      if (context.isNull() || state->dropped) return;
      done(std::move(*boxed));
    });
  }

 private:
  QPointer<QObject> context_;
  std::shared_ptr<UiTaskState> state_;
  std::function<void(Result<T>)> done_;
};

template <class T>
asio::awaitable<Result<bool>> run_and_deliver(asio::awaitable<Result<T>> operation,
                                              Delivery<T> delivery) {
  std::optional<Result<T>> outcome;
  try {
    outcome.emplace(co_await std::move(operation));
  } catch (...) {
    outcome.emplace(sv::fail(core::runtime::task_panicked(std::current_exception())));
  }
  delivery.send(std::move(*outcome));
  co_return true;
}

}  // namespace detail

// The answer of an operation that does not run as a task of the runtime (an
// answer known at once, or one a thread of its own computes): send it once,
// from any thread; a reply destroyed unsent delivers the cancellation error.
template <class T>
using UiReply = detail::Delivery<T>;

class UiTask {
 public:
  UiTask() = default;

  // Starts `operation` on `runtime`; `done` runs on the UI thread with its
  // result unless `context` is destroyed or the task dropped first. Call it
  // on the UI thread.
  template <class T, class Done>
  static UiTask start(const core::runtime::RuntimeHandle& runtime, QObject* context,
                      asio::awaitable<Result<T>> operation, Done done) {
    auto state = std::make_shared<detail::UiTaskState>();
    detail::Delivery<T> delivery(QPointer<QObject>(context), state,
                                 std::function<void(Result<T>)>(std::move(done)));
    // The join handle is not needed: the delivery reports the end.
    runtime.spawn(detail::run_and_deliver<T>(std::move(operation), std::move(delivery)));
    return UiTask(std::move(state));
  }

  // Starts an operation that answers through a reply: `begin` receives the
  // reply at once on the calling thread and hands it to whatever sends the
  // answer. `done` runs as for start().
  template <class T, class Begin, class Done>
  static UiTask start_replying(QObject* context, Begin begin, Done done) {
    auto state = std::make_shared<detail::UiTaskState>();
    UiReply<T> reply(QPointer<QObject>(context), state,
                     std::function<void(Result<T>)>(std::move(done)));
    std::move(begin)(std::move(reply));
    return UiTask(std::move(state));
  }

  // The result still to come is discarded (a newer search replaces this one).
  void drop() {
    if (state_) state_->dropped = true;
  }
  // Whether the result has reached the UI thread, delivered or not.
  [[nodiscard]] bool finished() const { return state_ && state_->finished; }

 private:
  explicit UiTask(std::shared_ptr<detail::UiTaskState> state) : state_(std::move(state)) {}

  std::shared_ptr<detail::UiTaskState> state_;
};

}  // namespace sv::app::bridge
