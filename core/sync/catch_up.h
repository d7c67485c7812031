#pragma once

// Catch-up from the item store: the answer to a peer's CatchUp. Each answer
// offers one page of at most 50 of the newest 500 eligible items of the
// last 7 days above the peer's watermark, as pushes that are not live, and
// closes the page with a CatchUpPage; the peer asks for the next page while
// more follow. The last page hands the session over to live pushing.
//
// Eligible: captured here (a capture sequence number above the bound), used
// or updated within the age limit, not sensitive, not a file list.

#include <asio/awaitable.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/sync/catch_up_page.h"
#include "core/sync/session.h"

namespace sv::core::root {
class CoreRoot;
}  // namespace sv::core::root

namespace sv::core::sync {

struct LanSyncState;

// What a catch-up answer needs of its session.
struct CatchUpRequest {
  std::string device_id;
  std::uint64_t session_id = 0;
  std::uint64_t peer_attachment_limit = 0;
  std::uint64_t after = 0;
  std::optional<std::string> epoch;
};

// Answers one CatchUp on the session's queue, waiting for room in it, and
// clears `running` when it ends. Failures are logged, never passed on; a
// page that fails sends nothing.
asio::awaitable<void> send_catch_up_page(std::shared_ptr<root::CoreRoot> root,
                                         std::shared_ptr<LanSyncState> state,
                                         OutboundSender outbound, CatchUpRequest request,
                                         std::shared_ptr<std::atomic<bool>> running);

}  // namespace sv::core::sync
