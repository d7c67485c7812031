#pragma once

// How one attempt to reach a peer fails, and the text the user sees for it;
// and the wait for a peer's next message under its reply deadline.

#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <variant>

#include "core/error.h"
#include "core/errors/user_error.h"
#include "core/sync/transport.h"
#include "core/sync/wire.h"

namespace sv::core::sync {

// Which side of a failed version match is too old.
enum class VersionMismatch : std::uint8_t { PeerOutdated, SelfOutdated };

struct SyncPeerError {
  struct Unreachable {
    Error error;
  };
  struct SelfConnection {};
  struct WrongCode {};
  struct NotPaired {};
  struct Rejected {
    RejectReason reason = RejectReason::Unknown;
  };
  struct Incompatible {
    std::optional<VersionMismatch> side;
  };
  struct Other {
    Error error;
  };
  std::variant<Unreachable, SelfConnection, WrongCode, NotPaired, Rejected, Incompatible, Other>
      kind;
};

// The user error whose text stands for `error` (24 to 33).
[[nodiscard]] errors::UserError sync_error_message_id(const SyncPeerError& error);

// The failure a peer's reject stands for: Rejected with its reason, or, for
// "incompatible", Incompatible with the side whose range lies wholly below
// the other's (the peer's tested first), none when the ranges overlap or
// the reject names no range.
[[nodiscard]] SyncPeerError check_protocol_overlap(const VersionRange& local, RejectReason reason,
                                                   const std::optional<VersionRange>& supported);

inline constexpr std::chrono::seconds kPeerReplyDeadline{10};

// The peer's next whole message, or the receive's own error, or "peer did
// not answer in time" once `deadline` has passed since the call; bytes that
// arrive do not extend it. A message that completes as the deadline passes
// is still returned. A wait that ran out closes the connection, which is
// unusable with half a message read.
asio::awaitable<Result<DecodedMessage>> await_peer_reply(
    SyncReader& reader, std::chrono::steady_clock::duration deadline = kPeerReplyDeadline);

}  // namespace sv::core::sync
