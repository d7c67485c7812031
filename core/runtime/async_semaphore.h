#pragma once

// An asynchronous counting semaphore with first-come, first-served waiting
// and a limit on each wait. A permit is returned when its object goes away.
// Closing the semaphore ends every wait, present and future, without a
// permit.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>

#include <asio/awaitable.hpp>

namespace sv::core::runtime {

class AsyncSemaphore {
 public:
  struct State;

  class Permit {
   public:
    explicit Permit(std::shared_ptr<State> state) : state_(std::move(state)) {}
    Permit(Permit&&) noexcept = default;
    Permit& operator=(Permit&& other) noexcept;
    ~Permit();

   private:
    std::shared_ptr<State> state_;
  };

  explicit AsyncSemaphore(std::size_t permits);

  // Waits at most `timeout` for a permit; none when the time ran out or the
  // semaphore is closed.
  asio::awaitable<std::optional<Permit>> acquire_within(
      std::chrono::steady_clock::duration timeout);

  void close();
  [[nodiscard]] bool closed() const;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace sv::core::runtime
