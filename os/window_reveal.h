#pragma once

// A new secondary window opens hidden and is revealed exactly once: by its
// first drawn frame or by a fallback timer, whichever comes first; the other
// finds it revealed and does nothing. Lives on the window's (UI) thread.

#include <functional>
#include <utility>

namespace sv::os {

class RevealState {
 public:
  // `uncloak` shows the window; `pending` is an optional one-shot action that
  // runs right after the reveal.
  RevealState(std::function<void()> uncloak, std::function<void()> pending)
      : uncloak_(std::move(uncloak)), pending_(std::move(pending)) {}

  // Reveals the window unless that happened already; answers whether this
  // call revealed it.
  bool reveal() {
    if (revealed_) return false;
    revealed_ = true;
    if (uncloak_) uncloak_();
    if (auto action = std::exchange(pending_, nullptr)) action();
    return true;
  }
  [[nodiscard]] bool revealed() const { return revealed_; }

 private:
  bool revealed_ = false;
  std::function<void()> uncloak_;
  std::function<void()> pending_;
};

}  // namespace sv::os
