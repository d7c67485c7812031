#pragma once

// The user's action to pair this device with another one by the six-digit
// code the other device shows: for a device that discovery lists nearby,
// or for an address the user typed. Answers the paired device's name, or
// one user error text (codes 22 to 33) in the interface language.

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

}  // namespace sv::core::sync
