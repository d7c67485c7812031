#pragma once

// A ClipboardListener running on a thread of its own for the tests, which
// counts the changes it is told of and can read the clipboard at each one.

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "core/error.h"
#include "os/win/clipboard_backend.h"
#include "os/win/clipboard_listener.h"
#include "os/win/testing/support.h"

namespace sv::os::win::testing {

class ListenerThread {
 public:
  // `on_change` runs on the listener's thread for every change.
  explicit ListenerThread(std::function<void()> on_change = [] {})
      : on_change_(std::move(on_change)) {
    thread_ = std::thread([this] {
      Result<void> result = listener_.run(
          [this] {
            ++changes_;
            on_change_();
          },
          stop_.get_token());
      std::lock_guard lock(mutex_);
      result_ = std::move(result);
    });
  }
  ~ListenerThread() { stop_and_join(); }

  // Writes to the clipboard until the listener reports a change: from then
  // on it is registered and sees every change. Each test runs in a fresh
  // process, whose first notification can take many seconds under Wine on a
  // busy machine.
  bool wait_until_listening(core::clipboard::ClipboardBackend& backend) {
    return wait_until(
        [&] {
          (void)backend.write_text("listener probe");
          return wait_for_changes(1, std::chrono::milliseconds(200));
        },
        std::chrono::seconds(30));
  }

  bool wait_for_changes(int count, std::chrono::milliseconds timeout) const {
    return wait_until([&] { return changes_ >= count; }, timeout);
  }

  [[nodiscard]] int changes() const { return changes_; }
  [[nodiscard]] ClipboardListener& listener() { return listener_; }

  // Stops the listener and waits for its thread; answers what run() gave.
  Result<void> stop_and_join() {
    stop_.request_stop();
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(mutex_);
    return result_.value_or(Result<void>(fail("listener never ran")));
  }

 private:
  std::function<void()> on_change_;
  ClipboardListener listener_;
  std::stop_source stop_;
  std::atomic<int> changes_{0};
  std::mutex mutex_;
  std::optional<Result<void>> result_;
  std::thread thread_;
};

}  // namespace sv::os::win::testing
