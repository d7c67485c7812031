#pragma once

// The clipboard changes in flight: from the moment the watcher decides to
// read a change until the change is dropped or its persist task has ended.
// The core's shutdown closes the count, so no further change is read, and
// waits for the changes still in flight before it closes the pool: a copy
// made just before quitting is stored, not lost.

#include <asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>

namespace sv::core::root {

class CaptureFlights {
  struct State;

 public:
  // One change in flight; it lands when the flight is destroyed.
  class Flight {
   public:
    Flight(Flight&&) noexcept = default;
    Flight& operator=(Flight&&) = delete;
    ~Flight();

   private:
    friend class CaptureFlights;
    explicit Flight(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
  };

  CaptureFlights();

  // A flight for a change about to be read; none once closed.
  [[nodiscard]] std::optional<Flight> take_off();

  // Closes the count and waits up to `limit` for the flights in the air.
  // Answers how many were still in flight when the limit passed (0: all
  // landed).
  [[nodiscard]] asio::awaitable<std::size_t> close_and_land(
      std::chrono::steady_clock::duration limit);

 private:
  std::shared_ptr<State> state_;
};

}  // namespace sv::core::root
