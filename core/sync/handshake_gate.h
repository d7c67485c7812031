#pragma once

// Admission of accepted connections to the opening exchange (Noise handshake,
// hello, pairing). Until that exchange ends nobody knows who dialled, so the
// gate decides by the remote address alone:
//
// - each address holds at most `per_address` pending exchanges, so one host
//   cannot take every slot;
// - `shared` slots serve everyone;
// - `reserved` further slots serve only addresses at which a paired peer was
//   last seen, so strangers filling the shared slots never lock a paired peer
//   out.
//
// A connection that finds no slot is closed before any handshake work.

#include <asio/ip/address.hpp>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace sv::core::sync {

struct HandshakeLimits {
  std::size_t shared = 16;
  std::size_t reserved = 8;
  std::size_t per_address = 4;
};

class HandshakeGate {
  struct State;

 public:
  // One admitted exchange; its slot is given back when the ticket goes away.
  class Ticket {
   public:
    Ticket(Ticket&&) noexcept = default;
    Ticket& operator=(Ticket&&) = delete;
    ~Ticket();

   private:
    friend class HandshakeGate;
    Ticket(std::shared_ptr<State> state, asio::ip::address address, bool reserved);
    std::shared_ptr<State> state_;
    asio::ip::address address_;
    bool reserved_ = false;
  };

  explicit HandshakeGate(HandshakeLimits limits = {});

  // A ticket for a connection from `address`, or nothing when it must be
  // dropped. `paired_address`: a paired peer was last seen at this address.
  [[nodiscard]] std::optional<Ticket> admit(const asio::ip::address& address, bool paired_address);

 private:
  struct State {
    std::mutex mutex;
    HandshakeLimits limits;
    std::size_t shared_used = 0;
    std::size_t reserved_used = 0;
    std::map<asio::ip::address, std::size_t> per_address;
  };
  std::shared_ptr<State> state_;
};

}  // namespace sv::core::sync
