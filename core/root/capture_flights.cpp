/*
 * Counts flights from take_off until they are destroyed, and lets close_and_land refuse new ones
 * and wait for the rest. Flights share ownership of the State, so one may outlast the
 * CaptureFlights it came from.
 */
#include "core/root/capture_flights.h"

#include <mutex>

#include "core/runtime/notify.h"

namespace sv::core::root {

struct CaptureFlights::State {
  std::mutex mutex;
  std::size_t in_flight = 0;
  bool closed = false;
  runtime::Notify landed;  // woken when the last flight lands after the close
};

CaptureFlights::Flight::~Flight() {
  if (!state_) return;  // moved from
  bool last = false;
  {
    std::lock_guard lock(state_->mutex);
    last = --state_->in_flight == 0 && state_->closed;
  }
  if (last) state_->landed.notify_one();
}

CaptureFlights::CaptureFlights() : state_(std::make_shared<State>()) {}

std::optional<CaptureFlights::Flight> CaptureFlights::take_off() {
  std::lock_guard lock(state_->mutex);
  if (state_->closed) return std::nullopt;
  ++state_->in_flight;
  return Flight(state_);
}

asio::awaitable<std::size_t> CaptureFlights::close_and_land(
    std::chrono::steady_clock::duration limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto in_the_air = [this] {
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    return state_->in_flight;
  };
  // The first count also closes, so the number can only fall from here on.
  for (std::size_t left = in_the_air(); left > 0; left = in_the_air()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) co_return left;
    const bool woken = co_await state_->landed.notified_within(deadline - now);
    // Counted again, since the last flight may have landed just as the time ran out.
    if (!woken) co_return in_the_air();
  }
  co_return 0;
}

}  // namespace sv::core::root
