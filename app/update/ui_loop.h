#pragma once

// A loop of the UI thread over a channel of the updater: a task of the core
// runtime takes each message and hands it to the UI thread's event loop,
// where `handle` runs with it, one message at a time and in the order
// posted, until every sender is gone. A message that arrives once `context`
// is destroyed is dropped (and with it any reply slot it carries, which
// answers its waiter with nothing).

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <utility>

#include <asio/awaitable.hpp>

#include "app/bridge/ui_task.h"
#include "core/error.h"
#include "core/runtime/bounded_channel.h"
#include "core/runtime/runtime.h"

namespace sv::app::update {

namespace detail {

template <class Message>
asio::awaitable<Result<void>> forward_to_ui(core::runtime::BoundedReceiver<Message> receiver,
                                            QPointer<QObject> context,
                                            std::function<void(Message)> handle) {
  while (auto message = co_await receiver.receive()) {
    // Boxed: the message may hold a reply slot, which cannot be copied.
    auto boxed = std::make_shared<Message>(std::move(*message));
    bridge::detail::post_to_ui([context, handle, boxed] {
      if (context) handle(std::move(*boxed));
    });
  }
  co_return Result<void>{};
}

}  // namespace detail

template <class Message>
void spawn_ui_loop(const core::runtime::RuntimeHandle& runtime,
                   core::runtime::BoundedReceiver<Message> receiver, QObject* context,
                   std::function<void(Message)> handle) {
  (void)runtime.spawn(detail::forward_to_ui<Message>(
      std::move(receiver), QPointer<QObject>(context), std::move(handle)));
}

}  // namespace sv::app::update
