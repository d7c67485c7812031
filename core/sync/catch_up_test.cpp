// Catch-up answers read from a running core's item store, queued on a
// session queue of the test's own.

#include "core/sync/catch_up.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/db/statement.h"
#include "core/root/root_test_support.h"
#include "core/sync/service.h"
#include "testing/captured_log.h"

namespace sv::core::sync {
namespace {

using namespace std::chrono_literals;

// What one answer put on the queue.
struct Answer {
  std::vector<std::string> pushed;  // the pushed contents, in order
  std::optional<Message::CatchUpPage> page;
  std::vector<bool> live;
};

class CatchUpAnswer : public root::test_support::RunningCore {
 protected:
  void SetUp() override { start(); }

  // A text captured here with the next sequence number, used `age` ago.
  db::ClipboardItem captured(std::string_view text, std::chrono::seconds age = 0s) {
    auto item = insert_text(text);
    ++counter_;
    const auto used = db::item_time_text(time::now_utc() - age);
    pending_sql_ += "UPDATE clipboard_items SET sync_seq = " + std::to_string(counter_) +
                    ", last_used_at = '" + used + "' WHERE id = '" + item.id + "';";
    return item;
  }

  // Runs what captured() collected, with the counter at its last number.
  void flush() {
    if (pending_sql_.empty()) return;
    execute("BEGIN;" + std::exchange(pending_sql_, {}) + "UPDATE sync_counter SET value = " +
            std::to_string(counter_) + " WHERE id = 1; COMMIT;");
  }

  std::string epoch() {
    flush();
    return query_text("SELECT created_at FROM sync_counter WHERE id = 1");
  }

  // Runs one answer for the session "peer" (id 7) and reads what it queued.
  Answer answer(std::uint64_t after, std::optional<std::string> epoch,
                std::uint64_t peer_limit = 1 << 20) {
    flush();
    auto [sender, queue] = runtime::make_bounded_channel<OutboundMessage>(kOutboundQueueLen);
    {
      std::lock_guard lock(state_->sessions_mutex);
      const auto found = state_->sessions.find("peer");
      if (found == state_->sessions.end()) {
        state_->sessions.emplace("peer", SessionEntry{.outbound = sender, .session_id = 7});
      } else {
        found->second.outbound = sender;
      }
    }
    auto running = std::make_shared<std::atomic<bool>>(true);
    auto body = [](std::shared_ptr<root::CoreRoot> root, std::shared_ptr<LanSyncState> state,
                   OutboundSender outbound, CatchUpRequest request,
                   std::shared_ptr<std::atomic<bool>> flag) -> asio::awaitable<Result<void>> {
      co_await send_catch_up_page(std::move(root), std::move(state), std::move(outbound),
                                  std::move(request), std::move(flag));
      co_return Result<void>{};
    };
    EXPECT_TRUE(run(body(root(), state_, std::move(sender),
                         CatchUpRequest{"peer", 7, peer_limit, after, std::move(epoch)}, running)));
    EXPECT_FALSE(running->load());
    // The entry keeps the last sender: once it is closed, the queue ends
    // after what the answer queued.
    {
      std::lock_guard lock(state_->sessions_mutex);
      state_->sessions.at("peer").outbound =
          runtime::make_bounded_channel<OutboundMessage>(1).first;
    }
    auto read =
        [](runtime::BoundedReceiver<OutboundMessage> pending) -> asio::awaitable<Result<Answer>> {
      Answer seen;
      while (auto next = co_await pending.receive()) {
        if (const auto* push = std::get_if<Message::Push>(&next->message.kind)) {
          seen.pushed.push_back(push->item.content);
          seen.live.push_back(push->live);
        } else if (const auto* page = std::get_if<Message::CatchUpPage>(&next->message.kind)) {
          seen.page = *page;
        }
      }
      co_return seen;
    };
    auto seen = run(read(std::move(queue)));
    return seen ? *seen : Answer{};
  }

  SessionEntry entry() {
    std::lock_guard lock(state_->sessions_mutex);
    return state_->sessions.at("peer");
  }

  std::shared_ptr<LanSyncState> state_ = std::make_shared<LanSyncState>();
  std::int64_t counter_ = 0;
  std::string pending_sql_;
};

std::vector<std::string> texts(int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i <= to; ++i) out.push_back("item " + std::to_string(i));
  return out;
}

TEST_F(CatchUpAnswer, HundredTwentyItemsComeInPagesOf50_50And20ThenLivePushTakesOver) {
  for (int i = 1; i <= 120; ++i) captured("item " + std::to_string(i));
  // Newest of all, but never offered: the last page still passes them.
  captured("a secret");
  pending_sql_ += "UPDATE clipboard_items SET is_sensitive = 1 WHERE content = 'a secret';";
  captured("too old", std::chrono::seconds(8 * 24 * 3600));
  const auto local = epoch();

  auto first = answer(0, local);
  EXPECT_EQ(first.pushed, texts(1, 50));
  EXPECT_EQ(first.live, std::vector<bool>(50, false));
  ASSERT_TRUE(first.page);
  EXPECT_EQ(first.page, (Message::CatchUpPage{50, true, local}));
  // Before the last page the session is not handed over.
  EXPECT_FALSE(entry().push_epoch);

  auto second = answer(50, local);
  EXPECT_EQ(second.pushed, texts(51, 100));
  EXPECT_EQ(second.page, (Message::CatchUpPage{100, true, local}));

  auto last = answer(100, local);
  EXPECT_EQ(last.pushed, texts(101, 120));
  EXPECT_EQ(last.page, (Message::CatchUpPage{122, false, local}));
  EXPECT_EQ(entry().push_epoch, local);
  EXPECT_EQ(entry().push_watermark, 122u);
}

TEST_F(CatchUpAnswer, AnOtherEpochOrNoneIsAnsweredFromTheStart) {
  for (int i = 1; i <= 3; ++i) captured("item " + std::to_string(i));
  const struct {
    const char* name;
    std::optional<std::string> epoch;
    std::vector<std::string> pushed;
  } cases[] = {
      {"same epoch", epoch(), texts(3, 3)},
      {"other epoch", "2020-01-01T00:00:00+00:00", texts(1, 3)},
      {"no epoch", std::nullopt, texts(1, 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto seen = answer(2, c.epoch);
    EXPECT_EQ(seen.pushed, c.pushed);
    EXPECT_EQ(seen.page, (Message::CatchUpPage{3, false, epoch()}));
  }
}

TEST_F(CatchUpAnswer, OnlyTheNewest500AreOfferedAndAnEmptyWindowEndsAtTheCounter) {
  for (int i = 1; i <= 520; ++i) captured("item " + std::to_string(i));
  const auto first = answer(0, epoch());
  EXPECT_EQ(first.pushed, texts(21, 70));
  EXPECT_EQ(first.page.value_or(Message::CatchUpPage{}).until, 70u);

  // Nothing above the watermark: one closing page at the larger of the
  // watermark and the counter.
  EXPECT_EQ(answer(520, epoch()).page, (Message::CatchUpPage{520, false, epoch()}));
  EXPECT_TRUE(answer(600, epoch()).pushed.empty());
  EXPECT_EQ(answer(600, epoch()).page.value_or(Message::CatchUpPage{}).until, 600u);
}

TEST_F(CatchUpAnswer, AHistoryUnusedForAWeekOffersOnlyWhatWasUsedSince) {
  constexpr auto kWeekAndADay = std::chrono::seconds(8 * 24 * 3600);
  for (int i = 1; i <= 30; ++i) captured("old " + std::to_string(i), kWeekAndADay);
  // Nothing recent: one closing page at the counter, from the start or not.
  const auto from_start = answer(0, epoch());
  EXPECT_TRUE(from_start.pushed.empty());
  EXPECT_EQ(from_start.page, (Message::CatchUpPage{30, false, epoch()}));
  EXPECT_EQ(answer(12, epoch()).page, (Message::CatchUpPage{30, false, epoch()}));

  // One old item used again is offered; above it, nothing is.
  pending_sql_ += "UPDATE clipboard_items SET last_used_at = '" +
                  db::item_time_text(time::now_utc()) + "' WHERE content = 'old 7';";
  captured("too old", kWeekAndADay);
  EXPECT_EQ(answer(0, epoch()).pushed, std::vector<std::string>{"old 7"});
  EXPECT_EQ(answer(7, epoch()).page, (Message::CatchUpPage{31, false, epoch()}));
}

TEST_F(CatchUpAnswer, ImagesOverTheSmallerLimitAndDisabledKindsAreSkippedButPassed) {
  sv::testing::CapturedLog log;
  const auto image = insert_image(4, 4);
  ++counter_;
  execute("UPDATE clipboard_items SET sync_seq = 1, last_used_at = '" +
          db::item_time_text(time::now_utc()) + "' WHERE id = '" + image.id + "'");
  captured("after the image");

  // A peer that takes no attachments gets the text only.
  auto seen = answer(0, epoch(), 0);
  EXPECT_EQ(seen.pushed, std::vector<std::string>{"after the image"});
  EXPECT_EQ(seen.page.value_or(Message::CatchUpPage{}).until, 2u);
  EXPECT_TRUE(log.has_line("lan sync skips image of "));

  // With the image switched on and a roomy peer the image goes (its content
  // empty on the wire); with texts switched off, only the image.
  patch_settings(R"({"sync": {"lan": {"text": false}}})");
  seen = answer(0, epoch());
  EXPECT_EQ(seen.pushed, std::vector<std::string>{""});
  EXPECT_EQ(seen.page.value_or(Message::CatchUpPage{}).until, 2u);
}

TEST_F(CatchUpAnswer, AStoreThatCannotBeReadSendsNothingAndClearsTheFlag) {
  sv::testing::CapturedLog log;
  captured("item 1");
  flush();
  execute("DELETE FROM sync_counter");
  const auto seen = answer(0, std::nullopt);
  EXPECT_TRUE(seen.pushed.empty());
  EXPECT_FALSE(seen.page);
  EXPECT_TRUE(log.has_line("lan sync catch-up failed: failed to read the sync epoch"));
}

}  // namespace
}  // namespace sv::core::sync
