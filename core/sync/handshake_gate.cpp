#include "core/sync/handshake_gate.h"

namespace sv::core::sync {

HandshakeGate::Ticket::Ticket(std::shared_ptr<State> state, asio::ip::address address,
                              bool reserved)
    : state_(std::move(state)), address_(std::move(address)), reserved_(reserved) {}

HandshakeGate::Ticket::~Ticket() {
  if (!state_) return;  // moved from
  std::lock_guard lock(state_->mutex);
  --(reserved_ ? state_->reserved_used : state_->shared_used);
  const auto held = state_->per_address.find(address_);
  if (--held->second == 0) state_->per_address.erase(held);
}

HandshakeGate::HandshakeGate(HandshakeLimits limits) : state_(std::make_shared<State>()) {
  state_->limits = limits;
}

std::optional<HandshakeGate::Ticket> HandshakeGate::admit(const asio::ip::address& address,
                                                          bool paired_address) {
  std::lock_guard lock(state_->mutex);
  const auto& limits = state_->limits;
  auto& held = state_->per_address[address];
  if (held >= limits.per_address) {
    if (held == 0) state_->per_address.erase(address);
    return std::nullopt;
  }
  bool reserved = false;
  if (state_->shared_used < limits.shared) {
    ++state_->shared_used;
  } else if (paired_address && state_->reserved_used < limits.reserved) {
    ++state_->reserved_used;
    reserved = true;
  } else {
    if (held == 0) state_->per_address.erase(address);
    return std::nullopt;
  }
  ++held;
  return Ticket(state_, address, reserved);
}

}  // namespace sv::core::sync
