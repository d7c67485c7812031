// The core source against a running core on a temporary data directory:
// every operation of the interface once, results delivered on the UI thread,
// and the lifetime rules of its futures.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <fstream>
#include <functional>
#include <stdexcept>

#include "app/clipboard/source/core_source.h"
#include "core/clipboard/ingest.h"
#include "core/ops/items.h"
#include "core/root/root_test_support.h"
#include "testing/widget_test.h"

namespace sv::app::clipboard {
namespace {

// Holds a running core, one CoreSource on it and the QObject that receives answers. The helpers
// split the outcomes: value() and ok() expect success, error_of() expects a failure and hands back
// its text, and all three wait through answer().
class CoreSourceOnStore : public core::root::test_support::RunningCore {
 protected:
  void SetUp() override {
    start();
    // The source takes root(), so it can only be built once start() has brought the core up.
    source_ = std::make_shared<CoreSource>(root());
  }

  // Seeds a text the way capture stores it.
  SharedText persist_text(std::string_view text) {
    auto record = core::clipboard::plain_text_record(text);
    EXPECT_TRUE(record.has_value());
    auto outcome = run(core::ops::root_persist_capture_task(root(), std::move(*record), {}));
    EXPECT_TRUE(outcome.has_value()) << outcome.error().full();
    // A failed capture gives an empty id after the failed expectation, so the result is not
    // dereferenced on that path.
    return SharedText(outcome ? outcome->id : std::string());
  }

  // Starts the future on the UI thread and waits for the queued answer.
  template <class T>
  Result<T> answer(SourceFuture<T> future) {
    // Starts empty because a Result has no neutral value; being filled is also the signal that
    // ends the wait below.
    std::optional<Result<T>> got;
    QThread* delivered_on = nullptr;
    bridge::UiTask task = std::move(future).start(&context_, [&](Result<T> r) {
      got.emplace(std::move(r));
      delivered_on = QThread::currentThread();
    });
    // The answer is queued to this very thread, so the wait has to pump Qt events; a blocking wait
    // here would keep the callback from running.
    EXPECT_TRUE(sv::testing::process_events_until([&] { return got.has_value(); }));
    // If no callback came, delivered_on is still null and this expectation fails as well.
    EXPECT_EQ(delivered_on, QCoreApplication::instance()->thread());
    if (!got) return sv::fail("no answer");
    return std::move(*got);
  }

  template <class T>
  T value(SourceFuture<T> future) {
    // gtest evaluates the streamed message only when the expectation fails, so error() is not
    // called on a successful result.
    auto result = answer(std::move(future));
    EXPECT_TRUE(result.has_value()) << result.error().full();
    return std::move(*result);
  }

  void ok(SourceFuture<void> future) {
    auto result = answer(std::move(future));
    EXPECT_TRUE(result.has_value()) << result.error().full();
  }

  // The auto parameter accepts a future of any value type, void included. An unexpected success
  // gives an empty string, so the caller's comparison with a message fails too.
  std::string error_of(auto future) {
    auto result = answer(std::move(future));
    EXPECT_FALSE(result.has_value());
    return result ? std::string() : result.error().full();
  }

  // The default of 100 is well above the five records seeded below. The limit matters to pages
  // only: the list_item_refs case passes 1 and still expects all 5 references.
  ListQuery all(std::uint64_t limit = 100) {
    ListQuery query;
    query.limit = limit;
    return query;
  }

  QObject context_;
  std::shared_ptr<CoreSource> source_;
};

// The cases run in table order and build on each other. The group from create_group serves the
// later group cases, the app given to hello is checked again after its edit, the two pins are
// needed by reorder_item, and the delete cases come last. Moving or removing one can break those
// after it. Four texts and one image make the five records that the totals expect.
TEST_F(CoreSourceOnStore, EveryOperationRunsOnTheCore) {
  const SharedText hello = persist_text("hello world");
  const SharedText link = persist_text("  www.example.com/docs  ");
  const SharedText note_me = persist_text("note me");
  const SharedText plain = persist_text("plain one");
  const core::db::ClipboardItem image = insert_image(8, 6);
  const SharedText picture(image.id);
  // The upper-case extension checks that import_group_icon accepts "svg" in any case.
  const std::filesystem::path svg = temp_.path() / "icon.SVG";
  // The stream is a temporary, destroyed at the end of this statement, so the file is flushed and
  // closed before a case reads it.
  std::ofstream(svg) << "<svg xmlns=\"http://www.w3.org/2000/svg\"/>";

  // Lives outside the table because create_group fills it and later cases read it by reference.
  Group created;
  struct Case {
    const char* operation;
    std::function<void()> check;
  };
  const std::vector<Case> cases = {
      {"list_page",
       [&] {
         // The page comes without the count.
         const ItemPage page = value(source_->list_page(all(2)));
         // With a limit of 2 out of 5 records, the total is only the 2 delivered so far, and
         // `more` tells that others follow.
         EXPECT_EQ(page.items.size(), 2U);
         EXPECT_FALSE(page.counted);
         EXPECT_EQ(page.total, 2U);
         EXPECT_TRUE(page.more);
         const ItemPage last = value(source_->list_page(all(5)));
         // A limit equal to the number of records is the boundary: the page is full, yet nothing
         // follows it.
         EXPECT_EQ(last.total, 5U);
         EXPECT_FALSE(last.more);
       }},
      {"count_items",
       [&] {
         EXPECT_EQ(value(source_->count_items(all())), 5U);
         // A newer count abandons one that has not run yet.
         auto first = source_->count_items(all());
         // Neither future has been started at this point. The first is started first and still
         // ends as abandoned, so the ticket is drawn when count_items is called, not when its
         // future starts.
         auto second = source_->count_items(all());
         EXPECT_EQ(error_of(std::move(first)), core::db::kCountAbandoned);
         EXPECT_EQ(value(std::move(second)), 5U);
       }},
      {"ensure_thumbnail",
       [&] {
         // For an image record, content holds the image's file name, which is what
         // ensure_thumbnail takes.
         EXPECT_TRUE(
             std::filesystem::exists(value(source_->ensure_thumbnail(SharedText(image.content)))));
         // A name that climbs out of the folder is refused with an error rather than looked up.
         EXPECT_EQ(error_of(source_->ensure_thumbnail(SharedText(std::string("../x.png")))),
                   "invalid image file name: ../x.png");
       }},
      {"settings", [&] { EXPECT_EQ(source_->settings(), core::root::settings_snapshot(core())); }},
      {"create_group",
       [&] {
         // The name is trimmed and an empty icon is replaced by the default folder icon.
         created = value(source_->create_group(GroupInput{"  工作  ", "", false}));
         EXPECT_EQ(created.name, "工作");
         EXPECT_EQ(created.icon, "i-lets-icons:folder");
       }},
      {"list_groups",
       [&] {
         const auto groups = value(source_->list_groups());
         // An ASSERT inside a lambda leaves only that lambda: it protects the index below, while
         // the remaining cases still run.
         ASSERT_EQ(groups.size(), 1U);
         EXPECT_EQ(groups[0], created);
       }},
      {"list_history_apps",
       [&] {
         // The app row is written straight to the database, since the seeded texts came without a
         // source app. The update below ties hello to it, and the edit_text case relies on that
         // link.
         execute(
             "INSERT INTO clipboard_apps (id, name, platform, created_at, updated_at) VALUES "
             "('app.a', 'A', 'linux', '2024-01-01T00:00:00+00:00', '2024-01-01T00:00:00+00:00')");
         execute("UPDATE clipboard_items SET source_app_id = 'app.a' WHERE id = '" + hello.str() +
                 "'");
         const auto apps = value(source_->list_history_apps());
         ASSERT_EQ(apps.size(), 1U);
         EXPECT_EQ(*apps[0].ids, std::vector<std::string>{"app.a"});
         EXPECT_EQ(apps[0].name, "A");
       }},
      {"list_item_refs", [&] { EXPECT_EQ(value(source_->list_item_refs(all(1))).size(), 5U); }},
      {"copy_item",
       [&] {
         // The answer is false although the text does reach the clipboard, so the bool is no
         // success flag; failures come as errors.
         EXPECT_FALSE(value(source_->copy_item(hello, false)));
         EXPECT_EQ(clipboard_->get().text, std::optional<std::string>("hello world"));
       }},
      {"copy_image_text",
       [&] {
         EXPECT_EQ(error_of(source_->copy_image_text(picture)),
                   "image text recognition is disabled");
       }},
      {"toggle_favorite", [&] { EXPECT_TRUE(value(source_->toggle_favorite(hello))); }},
      {"toggle_pinned",
       [&] {
         // Two pinned records are needed so that reorder_item has one to move and one to anchor
         // it.
         EXPECT_TRUE(value(source_->toggle_pinned(hello)));
         EXPECT_TRUE(value(source_->toggle_pinned(link)));
       }},
      {"reorder_item",
       [&] {
         ok(source_->reorder_item(ReorderSection::Pinned, hello, {link, ReorderPlacement::Before}));
         // A page of one record is enough to show that hello now comes first.
         EXPECT_EQ(value(source_->list_page(all(1))).items.at(0)->id, hello);
         // note_me was never pinned, so it cannot be moved within the pinned section even though
         // the anchor is valid.
         EXPECT_EQ(error_of(source_->reorder_item(ReorderSection::Pinned, note_me,
                                                  {link, ReorderPlacement::After})),
                   "item to reorder is not in the requested section");
       }},
      {"set_note",
       [&] {
         patch_settings(R"({"clipboard": {"content": {"autoFavorite": true}}})");
         // With autoFavorite on, adding a note also reports the record as made a favourite; the
         // text is trimmed first.
         EXPECT_EQ(value(source_->set_note(note_me, "  keep  ")), (NoteOutcome{"keep", true}));
         // A note of spaces trims to nothing, which clears the note instead of storing an empty
         // one.
         EXPECT_EQ(value(source_->set_note(note_me, "   ")), (NoteOutcome{std::nullopt, false}));
       }},
      {"load_edit_text",
       [&] {
         EXPECT_EQ(value(source_->load_edit_text(hello)), "hello world");
         // A record of the wrong kind and a record that is gone give different messages, so a
         // caller can tell them apart.
         EXPECT_EQ(error_of(source_->load_edit_text(picture)), "Only text records can be edited");
         EXPECT_EQ(error_of(source_->load_edit_text(SharedText(std::string("gone")))),
                   "Text record no longer exists");
       }},
      {"edit_text",
       [&] {
         const ListItemPtr edited = value(source_->edit_text(hello, "hello there"));
         EXPECT_EQ(edited->summary,
                   std::optional<SharedText>(SharedText(std::string("hello there"))));
         // The record from the re-read carries its text in the summary and leaves content empty.
         EXPECT_TRUE(edited->content.empty());
         // The app name comes from the link made in list_history_apps, which shows that editing
         // keeps the source app.
         EXPECT_EQ(edited->source_app_name,
                   std::optional<SharedText>(SharedText(std::string("A"))));
       }},
      {"restore_original",
       [&] {
         const ListItemPtr restored = value(source_->restore_original(hello));
         EXPECT_EQ(restored->summary,
                   std::optional<SharedText>(SharedText(std::string("hello world"))));
         // The first restore uses up the kept original, so a second one has nothing to go back to.
         EXPECT_EQ(error_of(source_->restore_original(hello)), "No original content to restore");
       }},
      {"open_target",
       [&] {
         EXPECT_EQ(value(source_->open_target(link, OpenMode::Link)),
                   std::optional<std::string>("https://www.example.com/docs"));
         // For plain text that names no file, the answer is the text itself.
         EXPECT_EQ(value(source_->open_target(hello, OpenMode::Reveal)),
                   std::optional<std::string>("hello world"));
       }},
      {"set_item_group",
       [&] {
         ok(source_->set_item_group(hello, created.id));
         EXPECT_EQ(find(hello.str())->group_id, std::optional<std::string>(created.id.str()));
         // An unknown group is refused; the item is then taken out of its group by passing no
         // group at all.
         EXPECT_EQ(error_of(source_->set_item_group(hello, SharedText(std::string("nope")))),
                   "分组不存在");
         ok(source_->set_item_group(hello, std::nullopt));
         EXPECT_FALSE(find(hello.str())->group_id.has_value());
       }},
      {"image_save_plan",
       [&] {
         const ImageSavePlan plan = value(source_->image_save_plan(picture));
         EXPECT_TRUE(std::filesystem::exists(plan.source));
         EXPECT_TRUE(plan.file_name.starts_with("Skelvoran-image-")) << plan.file_name;
         // The same call on a text record is an error, not an empty plan.
         EXPECT_EQ(error_of(source_->image_save_plan(hello)), "selected item is not an image");
       }},
      {"hide_group",
       [&] {
         // Renamed after the record was read: hiding with the old record
         // keeps the new name and icon.
         ok(source_->update_group(created.id, GroupInput{"Renamed", "i-lets-icons:code", false}));
         ok(source_->hide_group(created));
         const auto groups = value(source_->list_groups());
         EXPECT_TRUE(groups.at(0).is_hidden);
         EXPECT_EQ(groups.at(0).name, "Renamed");
         EXPECT_EQ(groups.at(0).icon, "i-lets-icons:code");
       }},
      {"update_group",
       [&] {
         // Sets the name again after hide_group left it as "Renamed".
         ok(source_->update_group(created.id, GroupInput{"代码", "i-lets-icons:code", false}));
         EXPECT_EQ(value(source_->list_groups()).at(0).name, "代码");
         // The upper-case tag shows that the script check ignores case, and the leading spaces do
         // not stop the icon from being examined as SVG.
         EXPECT_EQ(
             error_of(source_->update_group(
                 created.id, GroupInput{"x", "  <svg><SCRIPT>alert(1)</SCRIPT></svg>", false})),
             "SVG 图标不能包含脚本或 foreignObject");
       }},
      {"update_groups_layout",
       [&] {
         // A group that is in the order but not in the visible list ends up hidden.
         ok(source_->update_groups_layout({created.id}, {}));
         EXPECT_TRUE(value(source_->list_groups()).at(0).is_hidden);
       }},
      {"import_group_icon",
       [&] {
         EXPECT_EQ(value(source_->import_group_icon(svg)),
                   "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
       }},
      {"item_preview",
       [&] {
         const auto shown = value(source_->item_preview(hello));
         ASSERT_TRUE(shown.has_value());
         EXPECT_EQ(shown->content.id, hello.str());
         EXPECT_EQ(shown->content.text, "hello world");
         // Eleven is the whole text, 5 + 1 + 5; the space counts towards the size but belongs to
         // neither of the 2 words.
         EXPECT_EQ(shown->content.size, 11U);
         EXPECT_EQ(shown->content.words.size(), 2U);
         EXPECT_TRUE(std::holds_alternative<core::presenter::WordsView>(shown->layout));
         const auto image_shown = value(source_->item_preview(picture));
         ASSERT_TRUE(image_shown.has_value());
         EXPECT_EQ(image_shown->content.kind, core::db::ClipboardKind::Image);
         EXPECT_TRUE(image_shown->content.image_exists);
         // The layout carries the 8 by 6 size given to insert_image.
         EXPECT_EQ(image_shown->layout, clipboard::PreviewLayout(core::presenter::ImageView{8, 6}));
         // A record that is gone is a successful answer holding no preview, unlike load_edit_text,
         // which fails for it.
         EXPECT_EQ(value(source_->item_preview(SharedText(std::string("gone")))).has_value(),
                   false);
       }},
      {"image_text_preview",
       [&] {
         // Until recognised text is recorded for the image, the answer is empty and not an error.
         EXPECT_FALSE(value(source_->image_text_preview(picture)).has_value());
         record_image_text(image.id, "Exit 13");
         const auto shown = value(source_->image_text_preview(picture));
         ASSERT_TRUE(shown.has_value());
         // The preview keeps the image's id but has the kind Text, so it is shown as text.
         EXPECT_EQ(shown->content.id, image.id);
         EXPECT_EQ(shown->content.kind, core::db::ClipboardKind::Text);
         EXPECT_EQ(shown->content.text, "Exit 13");
         // Ranges include their start and exclude their end: "Exit" covers 0 to 4, the space at 4
         // is skipped, and "13" covers 5 to 7, the length of the text.
         EXPECT_EQ(shown->content.words, (std::vector<clipboard::WordRange>{{0, 4}, {5, 7}}));
       }},
      {"item_fragments",
       [&] { EXPECT_FALSE(value(source_->item_fragments(picture)).has_value()); }},
      {"image_text_lines",
       [&] { EXPECT_FALSE(value(source_->image_text_lines(picture)).has_value()); }},
      {"set_text_view_mode",
       [&] {
         // Both modes are written and read back through settings(), so at least one of the writes
         // is a real change whatever the mode was before.
         ok(source_->set_text_view_mode(TextViewMode::Plain));
         EXPECT_EQ(source_->settings().clipboard.preview.text_view, TextViewMode::Plain);
         ok(source_->set_text_view_mode(TextViewMode::Words));
         EXPECT_EQ(source_->settings().clipboard.preview.text_view, TextViewMode::Words);
       }},
      {"delete_items",
       [&] {
         // hello is pinned and a favourite: it stays.
         EXPECT_EQ(value(source_->delete_items({hello, plain}, false, false)), 1U);
         EXPECT_TRUE(find(hello.str()).has_value());
       }},
      {"delete_item",
       [&] {
         // Deleting a single item has no guard for pins and favourites: hello, spared by
         // delete_items just above, goes now.
         ok(source_->delete_item(hello));
         EXPECT_FALSE(find(hello.str()).has_value());
       }},
      {"delete_group",
       [&] {
         ok(source_->delete_group(created.id));
         EXPECT_TRUE(value(source_->list_groups()).empty());
       }},
  };
  // CoreSource overrides 32 operations. This number has to grow with the table when one is added.
  EXPECT_EQ(cases.size(), 32U);
  for (const Case& c : cases) {
    // Adds the operation's name to a failure raised inside the lambda or its helpers.
    SCOPED_TRACE(c.operation);
    c.check();
  }
}

// The toggle makes an unwanted run visible: had the dropped future acted, the item would already
// be a favourite at the first check.
TEST_F(CoreSourceOnStore, AFutureRunsNothingUntilItIsStarted) {
  const SharedText id = persist_text("star me");
  { auto dropped = source_->toggle_favorite(id); }
  // Let a spawned task, if any, run.
  EXPECT_EQ(value(source_->list_item_refs(all())).at(0).is_favorite, false);

  // Started, then dropped: the change is made, the answer goes nowhere.
  bool delivered = false;
  bridge::UiTask task =
      source_->toggle_favorite(id).start(&context_, [&](Result<bool>) { delivered = true; });
  // Dropped before any event is processed, so the queued answer cannot have been delivered yet.
  task.drop();
  // No callback will report the end, so the handle itself is polled before the store is checked.
  ASSERT_TRUE(sv::testing::process_events_until([&] { return task.finished(); }));
  EXPECT_FALSE(delivered);
  EXPECT_TRUE(find(id.str())->is_favorite);
}

TEST_F(CoreSourceOnStore, ADestroyedContextGetsNoAnswer) {
  const SharedText id = persist_text("pin me");
  auto view = std::make_unique<QObject>();
  bool delivered = false;
  const bridge::UiTask task =
      source_->toggle_pinned(id).start(view.get(), [&](Result<bool>) { delivered = true; });
  // The receiver goes away before the event loop runs. The operation itself must still complete,
  // as the pinned state below shows.
  view.reset();
  ASSERT_TRUE(sv::testing::process_events_until([&] { return task.finished(); }));
  EXPECT_FALSE(delivered);
  EXPECT_TRUE(find(id.str())->is_pinned);
}

// The co_return is never reached, but it makes this function a coroutine. Without it the exception
// would leave the call itself instead of the spawned task.
asio::awaitable<Result<int>> throwing_task() {
  throw std::runtime_error("boom");
  co_return 0;
}

// An exception in a task must come back as an error on both ways of getting an answer: start()
// with a callback, and the blocking wait().
TEST_F(CoreSourceOnStore, AThrowingCoreTaskDidNotFinish) {
  const auto started = answer(SourceFuture<int>::on_core(runtime(), throwing_task()));
  ASSERT_FALSE(started.has_value());
  EXPECT_TRUE(started.error().full().starts_with("core task did not finish: "))
      << started.error().full();
  const auto waited = SourceFuture<int>::on_core(runtime(), throwing_task()).wait();
  ASSERT_FALSE(waited.has_value());
  EXPECT_TRUE(waited.error().full().starts_with("core task did not finish: "));
}

TEST(GroupIconFile, SizeExtensionAndContentBoundaries) {
  sv::testing::TempDir temp;
  // Binary mode keeps the bytes exactly as given, and the temporary stream closes the file before
  // its path is returned.
  const auto write = [&](const std::string& name, const std::string& bytes) {
    const std::filesystem::path path = temp.path() / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  };
  const std::string open = "<svg xmlns=\"http://www.w3.org/2000/svg\">";
  const std::string close = "</svg>";
  // Fills with spaces up to an exact size. The tags take 40 and 6 bytes, so 262144 needs 262098
  // spaces; a size below 46 would wrap around.
  const auto padded = [&](std::size_t size) {
    return open + std::string(size - open.size() - close.size(), ' ') + close;
  };
  struct Case {
    std::string name;
    std::string bytes;
    std::string error;  // empty: accepted
  };
  // The first two sit on either side of the limit, 256 * 1024 = 262144 bytes. An upper-case
  // extension passes while an upper-case tag does not, and a byte order mark or XML declaration
  // before the tag is refused. The byte 0xFF can never occur in UTF-8.
  const std::vector<Case> cases = {
      {"exact.svg", padded(262144), ""},
      {"over.svg", padded(262145), "SVG 文件不能超过 256 KB"},
      {"UPPER.SVG", open + close, ""},
      {"bom.svg", "\xEF\xBB\xBF" + open + close, "请选择有效的 SVG 图标"},
      {"decl.svg", "<?xml version=\"1.0\"?>" + open + close, "请选择有效的 SVG 图标"},
      {"shout.svg", "<SVG></SVG>", "请选择有效的 SVG 图标"},
      {"icon.svgz", open + close, "请选择 SVG 文件"},
      {"bad.svg", open + "\xff" + close, "SVG 文件必须是 UTF-8 文本"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = read_group_icon_file(write(c.name, c.bytes));
    if (c.error.empty()) {
      ASSERT_TRUE(read.has_value()) << read.error().full();
      // The text comes back unchanged, padding included.
      EXPECT_EQ(*read, c.bytes);
    } else {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error().full(), c.error);
    }
  }
  // A folder or a FIFO is refused without being opened.
  const std::filesystem::path folder = temp.path() / "folder.svg";
  // The name ends in ".svg" so that the extension check passes and the file type is what gets
  // refused.
  std::filesystem::create_directory(folder);
  EXPECT_EQ(read_group_icon_file(folder).error().full(), "无法读取 SVG 文件：not a regular file");
#ifndef _WIN32  // Windows has no FIFOs
  // Opening a FIFO for reading normally blocks until a writer appears, so a reader that opened it
  // first would hang this test.
  const std::filesystem::path fifo = temp.path() / "fifo.svg";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(read_group_icon_file(fifo).error().full(), "无法读取 SVG 文件：not a regular file");
#endif
}

}  // namespace
}  // namespace sv::app::clipboard
