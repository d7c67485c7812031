/*
 * Runs a real core in a temporary directory for tests and fills its database. start() drives
 * root_start to its end, installs the in-memory desktop and clipboard and waits for the first
 * clean-up run, and shut_down() drives root_shutdown. The item helpers build a record and hand it
 * to insert(), which sets its times and stores it through the core's pool. query_text(), execute()
 * and record_image_text() open the database file themselves, so they do not depend on a running
 * core.
 */
#include "core/root/root_test_support.h"

#include <SQLiteCpp/Statement.h>

#include <QImage>
#include <algorithm>
#include <chrono>
#include <thread>

#include "core/clipboard/content_hash.h"
#include "core/clipboard/image_codec.h"
#include "core/clipboard/image_files.h"
#include "core/clipboard/ingest.h"
#include "core/clipboard/write.h"
#include "core/db/item_queries.h"
#include "core/db/item_writes.h"
#include "core/db/uuid.h"
#include "core/fs/path_text.h"
#include "core/ops/settings.h"
#include "core/paths/app_paths.h"
#include "core/root/shutdown.h"
#include "core/root/startup.h"

namespace sv::core::root::test_support {

paths::AppPaths test_paths(const std::filesystem::path& base) {
  paths::HostLocations host;
  // Points the local application data at the test's directory, which keeps the resolved paths away
  // from the user's own data.
  host.local_app_data = base;
  return *paths::resolve_app_paths("SkelvoranTest", false, host);
}

// paths_ is derived from temp_, so the temporary directory must be initialized before it.
RunningCore::RunningCore() : paths_(test_paths(temp_.path())) {
  auto runtime = runtime::start_core_runtime();
  EXPECT_TRUE(runtime.has_value());
  runtime_ = std::move(*runtime);
}

RunningCore::~RunningCore() {
  // The core goes first because its shutdown still runs on the runtime that the next line
  // releases.
  shut_down();
  runtime_.reset();
}

void RunningCore::start(CoreOptions options, bool keep_cleanup_worker) {
  auto root =
      sv::testing::block_on(runtime(), root_start(runtime(), paths_, std::move(options), events_));
  // A failed start returns from here with root_ still empty, which shut_down() accepts.
  ASSERT_TRUE(root.has_value()) << root.error().full();
  root_ = std::move(*root);
  install_host_services(*root_, host_);
  install_clipboard_provider(*root_,
                             std::make_shared<clipboard::MemoryClipboardProvider>(clipboard_));
  // The worker's first run ends by publishing a status.
  const auto published = [this] {
    const std::vector<std::string> names = events_->names();
    return std::find(names.begin(), names.end(), "CleanupStatus") != names.end();
  };
  // Waits at most 10 seconds, looking every 5 milliseconds. Running out of time is not reported;
  // the start just goes on.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!published() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!keep_cleanup_worker) {
    // take() empties the slot, so the shutdown does not find this handle again. With the worker
    // stopped, no later clean-up run changes the rows a test inserts.
    if (auto abort = root_->cleanup_worker_slot.take()) (*abort)();
  }
  // Forgets the events of the start, so that a test sees only those it causes.
  events_->clear();
}

void RunningCore::shut_down() {
  if (!root_) return;
  // root_ is emptied before the shutdown runs, which makes a second call, such as the destructor's
  // after an explicit one, return at once.
  auto done = sv::testing::block_on(runtime(), root_shutdown(std::exchange(root_, nullptr)));
  EXPECT_TRUE(done.has_value()) << done.error().full();
}

db::ClipboardItem RunningCore::insert(db::ClipboardItem item) {
  // A fixed past moment, so that every inserted item is older than now.
  const time::UtcTime base = *time::parse_rfc3339("2024-01-01T00:00:00Z");
  // Overwrites the times the caller set. The first item gets 00:00:01 and the second 00:00:02, so
  // the order by time is the order of insertion without ties.
  item.created_at = base + std::chrono::seconds(++inserted_);
  item.updated_at = item.created_at;
  // Coroutine lambdas take what they use as parameters: captures would live
  // in the lambda object, not in the coroutine's frame.
  auto store = [](std::shared_ptr<CoreRoot> root,
                  db::ClipboardItem stored) -> asio::awaitable<Result<void>> {
    db::Pool pool = co_await db_pool(*root);
    auto work = [stored](SQLite::Database& db) { return db::db_insert_clipboard_item(db, stored); };
    co_return co_await pool.run(std::move(work));
  };
  auto stored = run(store(root_, item));
  EXPECT_TRUE(stored.has_value()) << stored.error().full();
  // The returned copy carries the times that were stored, so a test can compare it with the row.
  return item;
}

db::ClipboardItem RunningCore::insert_text(std::string_view text) {
  auto record = clipboard::plain_text_record(text);
  EXPECT_TRUE(record.has_value());
  return insert(std::move(*record));
}

db::ClipboardItem RunningCore::insert_image(int width, int height, std::uint32_t rgba) {
  QImage pixels(width, height, QImage::Format_RGBA8888);
  // QColor::fromRgba reads the number as 0xAARRGGBB, whatever the parameter's name suggests:
  // 0xFFFF0000 is opaque red. It also keeps the alpha value.
  pixels.fill(QColor::fromRgba(rgba));
  return insert_png(*clipboard::encode_png(pixels), width, height);
}

db::ClipboardItem RunningCore::insert_png(const std::string& png, int width, int height) {
  db::ClipboardItem item;
  item.id = db::random_uuid_v4();
  item.kind = db::ClipboardKind::Image;
  item.content = clipboard::image_file_name(png);
  // For an image the content is its file name, so the hash covers that name and not the pixels
  // directly.
  item.content_hash = clipboard::content_hash(item.kind, item.content);
  item.size = static_cast<std::int64_t>(png.size());
  // Width and height are stored as given and are not read from the PNG.
  item.width = width;
  item.height = height;
  item.platform = clipboard::kCapturePlatform;
  // The file is written before the row is inserted, so the row does not name a file that is still
  // to come.
  EXPECT_TRUE(clipboard::write_image_file(
      clipboard::origin_image_path(core().clipboard_images_dir.get(), item.content), png));
  return insert(std::move(item));
}

db::ClipboardItem RunningCore::insert_files(const std::vector<std::string>& paths) {
  db::ClipboardItem item;
  item.id = db::random_uuid_v4();
  item.kind = db::ClipboardKind::Files;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    // The separator goes between paths only: "/a" and "/b" give "/a", a line break and "/b", and
    // an empty list gives an empty content.
    if (i > 0) item.content += '\n';
    item.content += paths[i];
  }
  item.content_hash = clipboard::content_hash(item.kind, item.content);
  item.search_text = item.content;
  item.platform = clipboard::kCapturePlatform;
  return insert(std::move(item));
}

std::optional<db::ClipboardItem> RunningCore::find(const std::string& id) {
  auto lookup =
      [](std::shared_ptr<CoreRoot> root,
         std::string wanted) -> asio::awaitable<Result<std::optional<db::ClipboardItem>>> {
    db::Pool pool = co_await db_pool(*root);
    co_return co_await db::db_find_clipboard_item_by_id(pool, std::move(wanted));
  };
  auto item = run(lookup(root_, id));
  EXPECT_TRUE(item.has_value()) << item.error().full();
  // A failed lookup is reported above and then answers like a missing row.
  return item ? *item : std::nullopt;
}

void RunningCore::patch_settings(std::string_view json) {
  auto patch = json::parse_document(json);
  ASSERT_TRUE(patch.has_value()) << json;
  // The change goes through the settings operation of the running core instead of being written
  // into the file, so root_ must be set.
  auto updated = run(ops::root_update_settings_task(root_, std::move(*patch)));
  ASSERT_TRUE(updated.has_value()) << updated.error().full();
}

std::filesystem::path RunningCore::db_file() const { return *paths::db_file_path(paths_); }

std::string RunningCore::query_text(const std::string& sql) const {
  SQLite::Database db(core::fs::path_utf8(db_file()), SQLite::OPEN_READONLY);
  // Waits up to 5 seconds for a lock held by the core instead of failing at once.
  db.exec("PRAGMA busy_timeout = 5000");
  SQLite::Statement statement(db, sql);
  // No row, a NULL and an empty text all answer an empty string. Numbers come back as text, so a
  // count of 3 is "3".
  if (!statement.executeStep() || statement.getColumn(0).isNull()) return {};
  return statement.getColumn(0).getString();
}

void RunningCore::execute(const std::string& sql) const {
  // Without the create flag a missing database file throws instead of leaving a new empty one.
  SQLite::Database db(core::fs::path_utf8(db_file()), SQLite::OPEN_READWRITE);
  db.exec("PRAGMA busy_timeout = 5000");
  // Runs each statement of a text separated by semicolons, so a test can create and fill a table
  // in one call.
  db.exec(sql);
}

// Only writes the files; a core started afterwards reads them and finds the extension installed.
void RunningCore::install_ocr_extension() const {
  const std::filesystem::path extensions = paths::extensions_dir_path(paths_);
  sv::testing::write_file(extensions / "installed.json",
                          R"({"ocr": {"version": "1.0.0", "protocol": 2, "enabled": true}})");
  sv::testing::write_file(extensions / "ocr" / "1.0.0" / "skelvoran-ext-ocr.exe", "exe");
}

void RunningCore::record_image_text(const std::string& item_id, std::string_view text,
                                    std::string_view status) const {
  SQLite::Database db(core::fs::path_utf8(db_file()), SQLite::OPEN_READWRITE);
  db.exec("PRAGMA busy_timeout = 5000");
  SQLite::Statement insert(db,
                           "INSERT INTO image_texts (item_id, status, text, created_at, "
                           "updated_at) VALUES (?, ?, ?, '2024-01-01T00:00:00+00:00', "
                           "'2024-01-01T00:00:00+00:00')");
  // SQLite counts parameters from 1. The status is stored as given, without a check here.
  insert.bind(1, item_id);
  insert.bind(2, std::string(status));
  insert.bind(3, std::string(text));
  insert.exec();
}

}  // namespace sv::core::root::test_support
