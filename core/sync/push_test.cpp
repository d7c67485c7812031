// The fan-out of live pushes to the sessions and their live watermarks.

#include "core/sync/push.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <chrono>

#include "core/sync/service.h"
#include "testing/captured_log.h"

namespace sv::core::sync {
namespace {

// A session's queue as the test sees it: its messages by kind (pages with
// their watermark and epoch).
struct Peer {
  std::vector<std::string> seen;
};

// Sessions whose queues are read by coroutines on the test's own context.
// The readers end when the table is cleared (which closes their queues), so
// no reader is left waiting on a queue whose context is gone.
class LiveWatermark : public ::testing::Test {
 protected:
  void TearDown() override {
    state.sessions.clear();
    io_.restart();
    io_.run();
  }

  // A session entry whose queue the test reads.
  Peer& add_session(const std::string& id, std::optional<std::string> epoch,
                    std::uint64_t watermark, std::uint64_t attachment_limit = 1000,
                    std::size_t queue_len = kOutboundQueueLen);

  // What reached each queue since the last look.
  std::vector<std::string> drain(Peer& peer) {
    io_.restart();
    io_.poll();
    return std::exchange(peer.seen, {});
  }

  asio::io_context io_;
  std::vector<std::unique_ptr<Peer>> peers_;
  LanSyncState state;
};

Peer& LiveWatermark::add_session(const std::string& id, std::optional<std::string> epoch,
                                 std::uint64_t watermark, std::uint64_t attachment_limit,
                                 std::size_t queue_len) {
  auto [sender, receiver] = runtime::make_bounded_channel<OutboundMessage>(queue_len);
  state.sessions.emplace(id, SessionEntry{.push_epoch = std::move(epoch),
                                          .push_watermark = watermark,
                                          .outbound = sender,
                                          .peer_attachment_limit = attachment_limit});
  auto& peer = *peers_.emplace_back(std::make_unique<Peer>());
  auto read = [](runtime::BoundedReceiver<OutboundMessage> queue,
                 Peer* into) -> asio::awaitable<void> {
    for (;;) {
      auto next = co_await queue.receive();
      if (!next) co_return;
      if (const auto* page = std::get_if<Message::CatchUpPage>(&next->message.kind)) {
        into->seen.push_back("page " + std::to_string(page->until) + " " + page->epoch);
      } else {
        into->seen.emplace_back(message_kind_name(next->message));
      }
    }
  };
  auto reader = read(std::move(receiver), &peer);
  asio::co_spawn(io_, std::move(reader), asio::detached);
  return peer;
}

TEST_F(LiveWatermark, GapsHoldTheWatermarkUntilTheyAreFilled) {
  auto& live = add_session("live", "e1", 4);
  auto& starting = add_session("starting", std::nullopt, 0);
  auto& lagging = add_session("lagging", "e1", 4);
  state.sessions.at("lagging").lagging = true;

  broadcast_to_sessions(state, true, 5, std::nullopt);
  broadcast_to_sessions(state, true, 7, std::nullopt);
  EXPECT_EQ(drain(live), (std::vector<std::string>{"page 5 e1"}));
  broadcast_to_sessions(state, true, 6, std::nullopt);
  EXPECT_EQ(drain(live), (std::vector<std::string>{"page 7 e1"}));
  // A number at or below the watermark changes nothing.
  broadcast_to_sessions(state, true, 3, std::nullopt);
  EXPECT_TRUE(drain(live).empty());
  EXPECT_TRUE(state.sessions.at("live").pending.empty());

  // Before its first catch-up ends, or once lagging, a session only
  // collects the numbers.
  EXPECT_TRUE(drain(starting).empty());
  EXPECT_TRUE(drain(lagging).empty());
  EXPECT_EQ(state.sessions.at("starting").pending, (std::set<std::uint64_t>{3, 5, 6, 7}));
  EXPECT_EQ(state.sessions.at("lagging").push_watermark, 4u);
}

TEST_F(LiveWatermark, PushesRespectEachPeersLimitAndAFullQueueMarksItLagging) {
  sv::testing::CapturedLog log;
  auto& roomy = add_session("roomy", "e1", 0, 1000);
  auto& small = add_session("small", "e1", 0, 3);
  auto& full = add_session("full", "e1", 0, 1000, 1);
  const BuiltPush image{WireItem{.kind = db::ClipboardKind::Image},
                        std::make_shared<const std::string>("four")};

  broadcast_to_sessions(state, true, 1, image);
  EXPECT_EQ(drain(roomy), (std::vector<std::string>{"Push", "page 1 e1"}));
  // Over its limit: no push, but the number still counts.
  EXPECT_EQ(drain(small), (std::vector<std::string>{"page 1 e1"}));
  EXPECT_TRUE(log.has_line("lan sync skips an attachment over the limit of small"));
  EXPECT_EQ(drain(full), (std::vector<std::string>{"Push"}));

  broadcast_to_sessions(state, true, 2, image);
  broadcast_to_sessions(state, true, 3, image);
  EXPECT_TRUE(log.has_line("lan sync queue to full is full, dropping an item"));
  EXPECT_TRUE(state.sessions.at("full").lagging);
  EXPECT_FALSE(state.sessions.at("roomy").lagging);

  mark_sessions_lagging(state);
  for (const auto& [id, entry] : state.sessions) EXPECT_TRUE(entry.lagging) << id;
}

}  // namespace
}  // namespace sv::core::sync
