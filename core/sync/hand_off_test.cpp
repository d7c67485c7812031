// The capture hand-off: what a persisted capture puts into the capture
// queue of a running service, and that a full queue never holds capture up.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/clipboard/ingest.h"
#include "core/root/capture.h"
#include "core/root/root_test_support.h"
#include "core/sync/push.h"
#include "core/sync/service.h"
#include "testing/captured_log.h"

namespace sv::core::sync {
namespace {

// The text must be one that plain_text_record turns into an item, because its result is
// dereferenced without a check.
db::ClipboardItem text_item(std::string_view text) { return *clipboard::plain_text_record(text); }

// A service state of the test's own, published as the running one, with
// two sessions and a capture queue that nothing reads until the test does.
class CaptureHandOff : public root::test_support::RunningCore {
 protected:
  // start() has to come first, since core() is used below. The sending half goes into the state
  // and the receiving half stays with the test. The state is published last, so the core sees it
  // with its queue already in place.
  void SetUp() override {
    start();
    auto [captures, queue] = runtime::make_bounded_channel<CaptureForSync>(kCaptureQueueLen);
    state_->capture.emplace(std::move(captures));
    queue_.emplace(std::move(queue));
    core().lan_sync.publish_state(state_);
  }
  // Takes back the state that SetUp published, so the core does not go on using it after the test.
  void TearDown() override { core().lan_sync.publish_state(nullptr); }

  // Kept out of SetUp because one test needs a service without sessions. Only the sending half of
  // each outbound channel is kept; the tests look at whether sessions exist and at their lagging
  // marks, not at what is sent.
  void add_sessions() {
    for (const char* id : {"a", "b"}) {
      state_->sessions.emplace(
          id,
          SessionEntry{
              .outbound = runtime::make_bounded_channel<OutboundMessage>(kOutboundQueueLen).first});
    }
  }

  // Everything queued so far; the queue is closed afterwards.
  std::vector<CaptureForSync> queued() {
    // Destroying the sending half closes the queue. Without this the loop below would wait for a
    // further entry after the last one and never end.
    state_->capture.reset();
    auto read = [](runtime::BoundedReceiver<CaptureForSync> queue)
        -> asio::awaitable<Result<std::vector<CaptureForSync>>> {
      std::vector<CaptureForSync> seen;
      while (auto next = co_await queue.receive()) seen.push_back(std::move(*next));
      co_return seen;
    };
    // The receiver moves into the coroutine's own parameter and is used up there, so a test can
    // call queued() once.
    auto seen = run(read(std::move(*queue_)));
    queue_.reset();
    // A failed run reads as an empty list, which the size assertions catch wherever entries are
    // expected.
    return seen ? *seen : std::vector<CaptureForSync>{};
  }

  std::shared_ptr<LanSyncState> state_ = std::make_shared<LanSyncState>();
  std::optional<runtime::BoundedReceiver<CaptureForSync>> queue_;
};

TEST_F(CaptureHandOff, NothingIsQueuedWhileNoPeerIsConnected) {
  enqueue_capture_for_sync(core(), text_item("alone"), 1);
  EXPECT_TRUE(queued().empty());
}

// The rows run in order and depend on it: the second "first" counts as a repeat only because the
// row above it was queued just before.
TEST_F(CaptureHandOff, OnlyQualifyingItemsTravelButEverySequenceNumberDoes) {
  add_sessions();
  // The sensitive item and the file list each differ from a plain text in one field, so that field
  // alone keeps them from travelling.
  auto sensitive = text_item("a secret");
  sensitive.is_sensitive = true;
  auto files = text_item("/tmp/a");
  files.kind = db::ClipboardKind::Files;
  // An entry is expected for each row, with or without its item. A missing number and a negative
  // one such as -1 both give has_sequence false.
  const struct {
    const char* name;
    db::ClipboardItem item;
    std::optional<std::int64_t> sequence;
    bool travels;
    bool has_sequence;
  } cases[] = {
      {"a text", text_item("first"), 1, true, true},
      {"the same text again within 60 seconds", text_item("first"), 2, false, true},
      {"a sensitive text", sensitive, 3, false, true},
      {"a file list", files, 4, false, true},
      {"no sequence number", text_item("second"), std::nullopt, true, false},
      {"a negative sequence number", text_item("third"), -1, true, false},
  };
  for (const auto& c : cases) enqueue_capture_for_sync(core(), c.item, c.sequence);
  // The change comes after six entries are queued and before any is read. They still carry 20 MiB
  // and the seventh carries 3 MiB, so the limit is fixed when an entry is queued.
  patch_settings(R"({"sync": {"lan": {"text": false, "maxImageMb": 3}}})");
  enqueue_capture_for_sync(core(), text_item("texts off"), 5);

  const auto seen = queued();
  // Six rows and the call after the settings change make seven entries, so index 6 below is the
  // last.
  ASSERT_EQ(seen.size(), std::size(cases) + 1);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(seen[i].item.has_value(), cases[i].travels);
    if (seen[i].item) {
      EXPECT_EQ(seen[i].item->content, cases[i].item.content);
    }
    EXPECT_EQ(seen[i].has_sequence, cases[i].has_sequence);
    if (cases[i].has_sequence) {
      EXPECT_EQ(seen[i].sequence, *cases[i].sequence);
    }
    EXPECT_EQ(seen[i].attachment_limit, 20u << 20);
  }
  EXPECT_FALSE(seen[6].item);
  EXPECT_TRUE(seen[6].has_sequence);
  EXPECT_EQ(seen[6].attachment_limit, 3u << 20);
}

// The items captured again are fresh and unmarked; the second row was marked in the database only.
// The entries must follow the stored rows, so the first has the stored id and the second has no
// item.
TEST_F(CaptureHandOff, ARecopiedItemTravelsAsItsStoredRowSays) {
  add_sessions();
  const auto plain = insert_text("plain");
  const auto marked = insert_text("marked sensitive by hand");
  execute("UPDATE clipboard_items SET is_sensitive = 1 WHERE id = '" + marked.id + "'");
  for (const char* text : {"plain", "marked sensitive by hand"}) {
    auto again = text_item(text);
    ASSERT_TRUE(run(root::persist_captured_item(root(), again, std::nullopt)));
  }
  const auto seen = queued();
  ASSERT_EQ(seen.size(), 2u);
  ASSERT_TRUE(seen[0].item);
  EXPECT_EQ(seen[0].item->id, plain.id);
  EXPECT_FALSE(seen[1].item);
  EXPECT_TRUE(seen[1].has_sequence);
}

TEST_F(CaptureHandOff, AFullQueueDropsTheEntryWithAWarningAndMarksEveryPeerLagging) {
  sv::testing::CapturedLog log;
  add_sessions();
  // These 64 entries fill the queue exactly, so no session is lagging yet and nothing is logged.
  for (int i = 1; i <= 64; ++i) {
    enqueue_capture_for_sync(core(), text_item("item " + std::to_string(i)), i);
  }
  EXPECT_FALSE(state_->sessions.at("a").lagging);
  EXPECT_TRUE(log.lines().empty());

  // The 65th returns at once, without waiting for the engine.
  enqueue_capture_for_sync(core(), text_item("one too many"), 65);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "WARN skelvoran_core::sync lan sync capture queue is full, dropping "
                             "an item"}));
  for (const auto& [id, entry] : state_->sessions) EXPECT_TRUE(entry.lagging) << id;
  const auto seen = queued();
  ASSERT_EQ(seen.size(), 64u);
  // The last entry is still number 64: the newcomer is dropped, and no older entry makes room for
  // it.
  EXPECT_EQ(seen.back().sequence, 64);
}

}  // namespace
}  // namespace sv::core::sync
