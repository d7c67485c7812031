/*
 * Counts pending exchanges per slot kind and per address under one mutex. The gate and its tickets
 * share ownership of that state, so a ticket may outlive the gate. admit() takes a free slot or
 * passes on the address's oldest one, and a ticket's destructor returns the slot its exchange
 * still holds.
 */
#include "core/sync/handshake_gate.h"

#include <algorithm>

namespace sv::core::sync {

HandshakeGate::Ticket::Ticket(std::shared_ptr<State> state, asio::ip::address address,
                              std::shared_ptr<Exchange> exchange)
    : state_(std::move(state)), address_(std::move(address)), exchange_(std::move(exchange)) {}

HandshakeGate::Ticket::~Ticket() {
  if (!state_) return;  // moved from
  std::lock_guard lock(state_->mutex);
  // Counting down here would free a slot that the newer exchange is using.
  if (!exchange_->holds_slot) return;  // a newer exchange has its slot
  --(exchange_->reserved ? state_->reserved_used : state_->shared_used);
  const auto held = state_->per_address.find(address_);
  auto& exchanges = held->second;
  exchanges.erase(std::find(exchanges.begin(), exchanges.end(), exchange_));
  if (exchanges.empty()) state_->per_address.erase(held);
}

std::stop_token HandshakeGate::Ticket::given_way() const { return exchange_->give_way.get_token(); }

HandshakeGate::HandshakeGate(HandshakeLimits limits) : state_(std::make_shared<State>()) {
  state_->limits = limits;
}

std::optional<HandshakeGate::Ticket> HandshakeGate::admit(const asio::ip::address& address,
                                                          bool paired_address) {
  std::unique_lock lock(state_->mutex);
  const auto& limits = state_->limits;
  auto& held = state_->per_address[address];
  auto newcomer = std::make_shared<Exchange>();
  if (held.size() >= limits.per_address) {
    if (held.empty()) {  // no slot for any address
      state_->per_address.erase(address);
      return std::nullopt;
    }
    // The address's oldest exchange gives its slot to the newcomer.
    auto oldest = std::move(held.front());
    held.pop_front();
    oldest->holds_slot = false;
    // The slot changes hands, so neither counter moves. The newcomer inherits the kind, or its
    // ticket would later count down the wrong counter.
    newcomer->reserved = oldest->reserved;
    held.push_back(newcomer);
    // Stop callbacks run inside request_stop() and may destroy the old ticket, whose destructor
    // locks this same mutex.
    lock.unlock();
    oldest->give_way.request_stop();
    return Ticket(state_, address, std::move(newcomer));
  }
  // Paired addresses use shared slots first too, which leaves the reserved ones for when those run
  // out.
  if (state_->shared_used < limits.shared) {
    ++state_->shared_used;
  } else if (paired_address && state_->reserved_used < limits.reserved) {
    ++state_->reserved_used;
    newcomer->reserved = true;
  } else {
    // The lookup above created an empty entry; left there, refused addresses would pile up in the
    // map.
    if (held.empty()) state_->per_address.erase(address);
    return std::nullopt;
  }
  held.push_back(newcomer);
  return Ticket(state_, address, std::move(newcomer));
}

}  // namespace sv::core::sync
