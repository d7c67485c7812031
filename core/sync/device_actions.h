#pragma once

// The user's actions on other devices: pairing by the six-digit code the
// other device shows, connecting to a paired device by a typed address, and
// unpairing. Pairing and connecting answer the other device's name or one
// user error text (codes 22 to 33) in the interface language.

#include <asio/awaitable.hpp>
#include <memory>
#include <string>
#include <variant>

#include "core/error.h"

namespace sv::core::root {
class CoreRoot;
}  // namespace sv::core::root

namespace sv::core::sync {

struct PairTarget {
  struct Nearby {
    std::string device_id;
  };
  struct Address {
    std::string text;  // as typed
  };
  std::variant<Nearby, Address> kind;
};

// Tries the target's addresses one after another: an unreachable address,
// another failure that concerns only that address (logged at INFO) and a
// "not paired" answer move on to the next; any other failure ends the
// action with its text; a success posts LanSyncChanged.
asio::awaitable<Result<std::string>> pair_with_device(std::shared_ptr<root::CoreRoot> root,
                                                      PairTarget target, std::string code);

// Dials the typed address's socket addresses in turn for any trusted peer:
// an unreachable address or another failure of that address alone (logged
// at INFO) moves on to the next; every other failure ends the action with
// its text; a success posts LanSyncChanged.
asio::awaitable<Result<std::string>> connect_by_address(std::shared_ptr<root::CoreRoot> root,
                                                        std::string address);

// Forgets the device (it stays a former peer), whether LAN sync runs or
// not; a live session is sent "unpair" (waiting at most a second for room)
// and stopped 300 ms later. Posts LanSyncChanged; never fails.
asio::awaitable<Result<void>> unpair_device(std::shared_ptr<root::CoreRoot> root,
                                            std::string device_id);

}  // namespace sv::core::sync
