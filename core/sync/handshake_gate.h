#pragma once

// Admission of accepted connections to the opening exchange (Noise handshake,
// hello, pairing). Until that exchange ends nobody knows who dialled, so the
// gate decides by the remote address alone:
//
// - each address holds at most `per_address` pending exchanges, so one host
//   cannot take every slot; a further connection from that address takes
//   the slot of the address's oldest exchange, which gives way (its
//   connection is closed). An honest peer finishes its exchange in moments,
//   so connections that sit idle at the address of a paired peer (or on the
//   same host) never keep that peer out;
// - `shared` slots serve everyone;
// - `reserved` further slots serve only addresses at which a paired peer was
//   last seen, so strangers filling the shared slots never lock a paired peer
//   out.
//
// A connection that finds no slot is closed before any handshake work.

#include <asio/ip/address.hpp>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace sv::core::sync {

struct HandshakeLimits {
  std::size_t shared = 16;
  std::size_t reserved = 8;
  std::size_t per_address = 4;
};

class HandshakeGate {
  struct State;
  struct Exchange;

 public:
  // One admitted exchange; its slot is given back when the ticket goes away.
  class Ticket {
   public:
    Ticket(Ticket&&) noexcept = default;
    Ticket& operator=(Ticket&&) = delete;
    ~Ticket();

    // Raised when a newer connection from the same address has taken this
    // exchange's slot: the exchange is to end at once.
    [[nodiscard]] std::stop_token given_way() const;

   private:
    friend class HandshakeGate;
    Ticket(std::shared_ptr<State> state, asio::ip::address address,
           std::shared_ptr<Exchange> exchange);
    std::shared_ptr<State> state_;
    asio::ip::address address_;
    std::shared_ptr<Exchange> exchange_;
  };

  explicit HandshakeGate(HandshakeLimits limits = {});

  // A ticket for a connection from `address`, or nothing when it must be
  // dropped. `paired_address`: a paired peer was last seen at this address.
  [[nodiscard]] std::optional<Ticket> admit(const asio::ip::address& address, bool paired_address);

 private:
  struct Exchange {
    std::stop_source give_way;
    bool reserved = false;   // holds one of the reserved slots
    bool holds_slot = true;  // false once a newer exchange took its slot
  };
  struct State {
    std::mutex mutex;
    HandshakeLimits limits;
    std::size_t shared_used = 0;
    std::size_t reserved_used = 0;
    // The pending exchanges of each address, oldest first.
    std::map<asio::ip::address, std::deque<std::shared_ptr<Exchange>>> per_address;
  };
  std::shared_ptr<State> state_;
};

}  // namespace sv::core::sync
