#pragma once

// A one-shot reply on the UI thread (the answer of a dialog): the sender
// sends one value; the receiver's handler gets it by a queued call on its
// context object, or gets nothing ("closed") when the sender is destroyed
// without sending. A handler whose context is gone is never called.
//
//   auto [reply, answer] = OneShot<bool>::make();
//   answer.then(view, [](std::optional<bool> ok) { if (ok && *ok) ... });
//   dialog->set_reply(std::move(reply));

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <QMetaObject>
#include <QObject>
#include <QPointer>

namespace sv::ui {

template <class T>
class OneShot {
  struct State {
    std::optional<T> value;
    bool finished = false;  // sent, or the sender went away
    bool delivered = false;
    QPointer<QObject> context;
    std::function<void(std::optional<T>)> handler;

    static void deliver_when_ready(const std::shared_ptr<State>& state) {
      if (!state->finished || !state->handler || state->context.isNull()) return;
      QMetaObject::invokeMethod(
          state->context.data(),
          [state] {
            if (state->delivered) return;
            state->delivered = true;
            auto handler = std::move(state->handler);
            handler(std::move(state->value));
          },
          Qt::QueuedConnection);
    }
  };

 public:
  class Sender {
   public:
    explicit Sender(std::shared_ptr<State> state) : state_(std::move(state)) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&& other) noexcept {
      if (this != &other) {
        close();
        state_ = std::move(other.state_);
      }
      return *this;
    }
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;
    ~Sender() { close(); }

    // Sends the answer; a sender sends once.
    void send(T value) {
      if (!state_) return;
      state_->value = std::move(value);
      close();
    }

   private:
    void close() {
      if (!state_) return;
      auto state = std::move(state_);
      state->finished = true;
      State::deliver_when_ready(state);
    }

    std::shared_ptr<State> state_;
  };

  class Receiver {
   public:
    explicit Receiver(std::shared_ptr<State> state) : state_(std::move(state)) {}

    // Calls `handler` with the answer, or with nothing when the channel
    // closed unanswered, through the event loop of `context`'s thread.
    template <class Handler>
    void then(QObject* context, Handler handler) {
      state_->context = context;
      state_->handler = std::move(handler);
      State::deliver_when_ready(state_);
    }

   private:
    std::shared_ptr<State> state_;
  };

  [[nodiscard]] static std::pair<Sender, Receiver> make() {
    auto state = std::make_shared<State>();
    return {Sender(state), Receiver(state)};
  }
};

}  // namespace sv::ui
