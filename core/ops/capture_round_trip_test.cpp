// The road of one clipboard change through the core: the user's copy is
// captured and persisted, shows in the list, is written back by a paste with
// the write-back guard armed, and that write is not captured again.

#include <gtest/gtest.h>

#include <QImage>

#include "core/clipboard/image_codec.h"
#include "core/clipboard/ingest.h"
#include "core/clipboard/read_snapshot.h"
#include "core/ops/copy_paste.h"
#include "core/ops/items.h"
#include "core/root/capture.h"
#include "core/root/root_test_support.h"

namespace sv::core::ops {
namespace {

class CaptureRoundTrip : public root::test_support::RunningCore {
 protected:
  void SetUp() override { start(); }

  // What the clipboard watcher does with one change: read, ingest, test the
  // write-back guard, persist under a shared hold of the store lock. False
  // when the change was dropped as the system's own write.
  bool capture_change() {
    const settings::Settings settings = settings_snapshot(core());
    clipboard::MemoryClipboardBackend backend(clipboard_);
    auto snapshot = clipboard::read_clipboard_snapshot(backend, settings.clipboard.capture);
    EXPECT_TRUE(snapshot && *snapshot);
    auto record = clipboard::ingest_snapshot(
        core().clipboard_images_dir.get(), **snapshot, settings.clipboard.capture,
        settings.clipboard.sensitive.collect_secrets, settings.clipboard.content.copy_plain,
        *settings::compiled_custom_rules(settings.clipboard));
    EXPECT_TRUE(record && *record);
    if (clipboard::writeback_guard_consume(core().writeback_guard, (*record)->content_hash)) {
      return false;
    }
    auto persist = [](std::shared_ptr<root::CoreRoot> on,
                      clipboard::CaptureRecord captured) -> asio::awaitable<Result<void>> {
      auto store_guard = co_await on->store_lock.lock_shared();
      co_return co_await root::persist_capture_task(on, std::move(captured), std::nullopt,
                                                    std::move(store_guard), nullptr);
    };
    EXPECT_TRUE(run(persist(root(), std::move(**record))));
    return true;
  }

  ListPage list() {
    db::ItemQuery query;
    query.limit = 50;
    auto page = run(root_list_items_task(root(), query));
    EXPECT_TRUE(page.has_value()) << page.error().full();
    return page ? *page : ListPage{};
  }
};

TEST_F(CaptureRoundTrip, APastedTextIsNotCapturedAgain) {
  clipboard_->set({.text = "  copied by the user\n"});
  ASSERT_TRUE(capture_change());

  ListPage page = list();
  ASSERT_EQ(page.rows.size(), 1u);
  EXPECT_EQ(page.total, 1);
  EXPECT_FALSE(page.has_more);
  const presenter::ListRow& row = page.rows[0].item;
  EXPECT_EQ(row.summary, "copied by the user");
  EXPECT_EQ(row.content, "");  // text rows of the list carry no content

  clipboard_->set({.text = "something else"});
  ASSERT_TRUE(run(ops_paste_item_task(root(), row.id, false)));
  EXPECT_EQ(clipboard_->get().text, "copied by the user");
  EXPECT_FALSE(capture_change());
  EXPECT_EQ(query_text("SELECT COUNT(*) || ' ' || use_count FROM clipboard_items"), "1 1");

  // The entry is used up: the user's own copy of the same text counts again.
  EXPECT_TRUE(capture_change());
  EXPECT_EQ(query_text("SELECT COUNT(*) || ' ' || use_count FROM clipboard_items"), "1 2");
}

TEST_F(CaptureRoundTrip, APastedImageIsNotCapturedAgain) {
  QImage pixels(5, 3, QImage::Format_RGBA8888);
  pixels.fill(Qt::green);
  clipboard_->set({.png = *clipboard::encode_png(pixels)});
  ASSERT_TRUE(capture_change());
  ListPage page = list();
  ASSERT_EQ(page.rows.size(), 1u);
  EXPECT_EQ(page.rows[0].item.kind, db::ClipboardKind::Image);
  EXPECT_EQ(page.rows[0].item.width, 5);

  clipboard_->set({.text = "in between"});
  ASSERT_TRUE(run(ops_copy_item_task(root(), page.rows[0].item.id, false)));
  EXPECT_EQ(clipboard_->get().png, *clipboard::encode_png(pixels));
  EXPECT_FALSE(capture_change());
  EXPECT_EQ(query_text("SELECT COUNT(*) FROM clipboard_items"), "1");
}

}  // namespace
}  // namespace sv::core::ops
