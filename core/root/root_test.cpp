#include <SQLiteCpp/Database.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "core/root/item_ops.h"
#include "core/root/legacy_data.h"
#include "core/root/root_test_support.h"
#include "core/root/settings_ops.h"
#include "core/root/shutdown.h"
#include "core/root/startup.h"
#include "core/settings/lenient.h"
#include "core/settings/store.h"
#include "testing/captured_log.h"

namespace sv::core::root {
namespace {

using test_support::block_on;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

json::Document parsed(std::string_view text) { return *json::parse_document(text); }

class CoreStart : public test_support::RunningCore {
 protected:
  std::filesystem::path data_dir() const { return *paths::resolve_data_dir(paths_); }
  bool cleanup_requested() {
    std::lock_guard lock(core().cleanup.mutex);
    return std::exchange(core().cleanup.schedule.requested, false);
  }
};

TEST_F(CoreStart, FirstRunBuildsTheRootOnAFreshDataDirectory) {
  sv::testing::CapturedLog log;
  start({.locale = "en_US.UTF-8"});
  const std::filesystem::path dir = data_dir();

  auto file = settings::settings_load_file(dir / "config" / "settings.json");
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->settings.appearance.language, InterfaceLanguage::EnUS);
  EXPECT_EQ(settings_snapshot(core()), file->settings);
  EXPECT_TRUE(std::filesystem::exists(dir / "db" / "clipboard.db"));
  EXPECT_EQ(core().clipboard_images_dir.get(), dir / "resources" / "clipboard-images");
  EXPECT_EQ(core().app_icons_dir.get(), dir / "resources" / "app-icons");
  EXPECT_EQ(core().file_icons_dir.get(), dir / "resources" / "file-icons");
  EXPECT_EQ(core().max_db_connections, 3u);
  EXPECT_FALSE(core().self_test);
  // The start asks for a clean-up run, which the worker makes at once.
  EXPECT_TRUE(core().cleanup_status_slot.update([](auto& status) { return status.has_value(); }));
  EXPECT_THAT(log.messages(log::Level::Info),
              Contains("settings store ready at " + (dir / "config" / "settings.json").string()));
  EXPECT_THAT(log.warnings(), IsEmpty());
}

TEST_F(CoreStart, AConfigFolderThatCannotBeCreatedStopsTheStart) {
  sv::testing::write_file(data_dir() / "config", "a file in the folder's place");
  auto root = block_on(runtime(), root_start(runtime(), paths_, {}, events_));
  ASSERT_FALSE(root.has_value());
  EXPECT_THAT(root.error().full(), StartsWith("failed to create dir at "));
}

TEST_F(CoreStart, LoadsTheInstalledExtensions) {
  const std::filesystem::path extensions = paths::extensions_dir_path(paths_);
  sv::testing::write_file(extensions / "installed.json",
                          R"({"ocr": {"version": "1.0.0", "protocol": 2, "enabled": true}})");
  sv::testing::write_file(extensions / "ocr" / "1.0.0" / "skelvoran-ext-ocr.exe", "exe");
  start();
  EXPECT_TRUE(extensions::ocr_extension_installed(core().extensions));
}

TEST_F(CoreStart, HistorySettingsThatFellBackPauseTheCleanup) {
  sv::testing::write_file(data_dir() / "config" / "settings.json",
                          R"({"clipboard": {"history": {"maxCount": "many"}}})");
  sv::testing::CapturedLog log;
  start();
  EXPECT_THAT(log.warnings(),
              Contains("history settings fell back on load; automatic cleanup is paused until "
                       "they are saved"));
}

TEST_F(CoreStart, HostServicesAnswerForAnEmptyDesktopUntilInstalled) {
  start();
  install_host_services(core(), std::make_shared<HostServices>());
  auto services = core_host_services(core());
  EXPECT_EQ(services->foreground_app(), std::nullopt);
  EXPECT_TRUE(services->running_apps().empty());
  EXPECT_FALSE(services->is_process_running("wetype_server.exe"));
  EXPECT_EQ(services->app_for_executable("/usr/bin/true").error().full(),
            "app lookup is not available on this platform");

  install_host_services(core(), host_);
  EXPECT_EQ(core_host_services(core()), host_);
}

class SettingsChanges : public CoreStart {
 protected:
  void SetUp() override {
    start();
    (void)cleanup_requested();
    events_->clear();
  }
};

TEST_F(SettingsChanges, APatchWakesTheCleanupOnlyWhenItReachesTheHistory) {
  const std::pair<const char*, bool> cases[] = {
      {R"({"clipboard": null})", true},  // replaces the whole section
      {R"({"clipboard": {"history": {"maxCount": 5}}})", true},
      {R"({"clipboard": {"content": {"copyPlain": true}}})", false},
      {R"({"sync": {"lan": {"enabled": false}}})", false},
  };
  for (const auto& [text, wakes] : cases) {
    auto updated = block_on(runtime(), root_update_settings(root(), parsed(text)));
    ASSERT_TRUE(updated.has_value()) << text << ": " << updated.error().full();
    EXPECT_EQ(cleanup_requested(), wakes) << text;
    const auto events = events_->events();
    ASSERT_EQ(events.size(), 1u) << text;
    const auto& event = std::get<core_event::SettingsUpdated>(events[0]);
    EXPECT_EQ(*event.settings, *updated);
    ASSERT_TRUE(event.delta);
    EXPECT_EQ(*event.delta, parsed(text));
    events_->clear();
  }
  EXPECT_EQ(settings_snapshot(core()).clipboard.history.max_count, 5u);
  EXPECT_TRUE(settings_snapshot(core()).clipboard.content.copy_plain);
}

TEST_F(SettingsChanges, ARejectedPatchChangesAndAnnouncesNothing) {
  const settings::Settings before = settings_snapshot(core());
  for (const char* text : {R"([1])", R"({"clipboard": {"history": {"maxCount": "x"}}})"}) {
    auto updated = block_on(runtime(), root_update_settings(root(), parsed(text)));
    EXPECT_FALSE(updated.has_value()) << text;
  }
  EXPECT_EQ(settings_snapshot(core()), before);
  EXPECT_FALSE(cleanup_requested());
  EXPECT_THAT(events_->names(), IsEmpty());
}

TEST_F(SettingsChanges, ResetRestoresTheLocaleDefaultsAndAnnouncesWithoutAPatch) {
  ASSERT_TRUE(block_on(runtime(), root_update_settings(root(), parsed(R"({"clipboard": {
                  "content": {"copyPlain": true}}})")))
                  .has_value());
  events_->clear();
  auto reset = block_on(runtime(), root_reset_settings_task(root()));
  ASSERT_TRUE(reset.has_value());
  EXPECT_EQ(*reset, settings::settings_default_for_locale(std::nullopt));
  EXPECT_EQ(settings_snapshot(core()), *reset);
  EXPECT_TRUE(cleanup_requested());
  EXPECT_THAT(events_->names(), ElementsAre("OcrChanged", "SettingsUpdated"));
  EXPECT_EQ(std::get<core_event::SettingsUpdated>(events_->events()[1]).delta, nullptr);
}

class RootItemOps : public CoreStart {
 protected:
  void install_ocr() const {
    const std::filesystem::path extensions = paths::extensions_dir_path(paths_);
    sv::testing::write_file(extensions / "installed.json",
                            R"({"ocr": {"version": "1.0.0", "protocol": 2, "enabled": true}})");
    sv::testing::write_file(extensions / "ocr" / "1.0.0" / "skelvoran-ext-ocr.exe", "exe");
  }
  void recognised(const db::ClipboardItem& image, std::string_view text) const {
    execute("INSERT INTO image_texts (item_id, status, text, created_at, updated_at) VALUES ('" +
            image.id + "', 'done', '" + std::string(text) +
            "', '2024-01-01T00:00:00+00:00', '2024-01-01T00:00:00+00:00')");
  }
};

TEST_F(RootItemOps, ListPagesCountTheFilteredItems) {
  start();
  for (const char* text : {"alpha one", "alpha two", "beta", "alpha three"}) insert_text(text);
  db::ItemQuery query;
  query.search = "alpha";
  query.limit = 2;
  auto first = block_on(runtime(), root_list_items(root(), query));
  ASSERT_TRUE(first.has_value()) << first.error().full();
  ASSERT_EQ(first->rows.size(), 2u);
  EXPECT_EQ(first->rows[0].item.summary, "alpha three");
  EXPECT_EQ(first->total, 3);
  EXPECT_TRUE(first->has_more);
  query.offset = 2;
  auto last = block_on(runtime(), root_list_items(root(), query));
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(last->rows.size(), 1u);
  EXPECT_FALSE(last->has_more);

  EXPECT_EQ(block_on(runtime(), root_count_items_task(root())), 4);
  const auto beta = insert_text("beta two");
  auto found = block_on(runtime(), root_get_item(root(), beta.id));
  ASSERT_TRUE(found.has_value() && found->has_value());
  EXPECT_EQ((*found)->content, "beta two");
  EXPECT_EQ(block_on(runtime(), root_get_item(root(), "gone")), std::nullopt);
}

TEST_F(RootItemOps, RecognisedTextIsSearchedOnlyWhileRecognitionIsAvailable) {
  install_ocr();
  start();
  const auto image = insert_image(2, 2);
  recognised(image, "invoice number");
  db::ItemQuery query;
  query.search = "invoice";
  query.limit = 10;
  auto page = block_on(runtime(), root_list_items(root(), query));
  ASSERT_TRUE(page.has_value()) << page.error().full();
  ASSERT_EQ(page->rows.size(), 1u);
  EXPECT_TRUE(page->rows[0].image_text.has_image_text);
  EXPECT_TRUE(page->rows[0].image_text.image_text_matched);
  const auto& actions = page->rows[0].item.available_actions;
  const auto save = std::find(actions.begin(), actions.end(), settings::ListItemAction::SaveImage);
  ASSERT_NE(save, actions.end());
  ASSERT_NE(save + 1, actions.end());
  EXPECT_EQ(*(save + 1), settings::ListItemAction::CopyImageText);

  auto fragments = block_on(runtime(), root_item_fragments_task(root(), image.id));
  ASSERT_TRUE(fragments.has_value() && fragments->has_value());
  ASSERT_EQ((*fragments)->fragments.size(), 2u);
  EXPECT_EQ((*fragments)->fragments[1].text, "number");
  const auto text = insert_text("invoice");
  EXPECT_EQ(block_on(runtime(), root_item_fragments_task(root(), text.id)), std::nullopt);
}

TEST_F(RootItemOps, WithoutRecognitionImagesHaveNoRecognisedText) {
  start();
  const auto image = insert_image(2, 2);
  recognised(image, "invoice number");
  db::ItemQuery query;
  query.search = "invoice";
  query.include_image_text = true;  // the caller's wish does not count
  query.limit = 10;
  auto page = block_on(runtime(), root_list_items(root(), query));
  ASSERT_TRUE(page.has_value());
  EXPECT_TRUE(page->rows.empty());
  EXPECT_EQ(block_on(runtime(), root_item_fragments_task(root(), image.id)), std::nullopt);
}

class CoreShutdown : public CoreStart {};

TEST_F(CoreShutdown, StopsCaptureAndTheWorkerAndLeavesACheckpointedDatabase) {
  start();
  bool watcher_stopped = false;
  bool worker_aborted = false;
  core().watcher_stop_slot.put([&] { watcher_stopped = true; });
  core().cleanup_worker_slot.put([&] { worker_aborted = true; });
  execute("CREATE TABLE probe (value TEXT); INSERT INTO probe VALUES ('kept');");
  const std::filesystem::path wal = db_file().string() + "-wal";
  ASSERT_GT(std::filesystem::file_size(wal), 0u);

  shut_down();
  EXPECT_TRUE(watcher_stopped);
  EXPECT_TRUE(worker_aborted);
  EXPECT_TRUE(!std::filesystem::exists(wal) || std::filesystem::file_size(wal) == 0);
  EXPECT_EQ(query_text("SELECT value FROM probe"), "kept");
}

TEST_F(CoreShutdown, AFailedCheckpointIsOnlyLogged) {
  start();
  auto close_pool = [](std::shared_ptr<CoreRoot> root) -> asio::awaitable<Result<void>> {
    db::Pool pool = co_await db_pool(*root);
    co_await pool.close();
    co_return Result<void>{};
  };
  ASSERT_TRUE(block_on(runtime(), close_pool(root())).has_value());
  sv::testing::CapturedLog log;
  shut_down();
  EXPECT_THAT(log.warnings(),
              ElementsAre("wal checkpoint before shutdown failed: attempted to acquire a "
                          "connection on a closed pool"));
}

TEST_F(CoreShutdown, ACheckpointThatReadersKeepFromFinishingIsReported) {
  start();
  execute("CREATE TABLE probe (value TEXT); INSERT INTO probe VALUES ('in the wal');");
  // A reader in the middle of a transaction keeps the WAL from being emptied.
  SQLite::Database reader(db_file().string(), SQLite::OPEN_READONLY);
  reader.exec("BEGIN");
  reader.exec("SELECT COUNT(*) FROM probe");
  sv::testing::CapturedLog log;
  shut_down();
  reader.exec("COMMIT");
  EXPECT_THAT(log.warnings(),
              ElementsAre("wal checkpoint before shutdown failed: the database is busy"));
}

class LegacyData : public ::testing::Test {
 protected:
  sv::testing::TempDir temp_;
  paths::AppPaths paths_ = test_support::test_paths(temp_.path());
  std::filesystem::path legacy() const { return paths_.app_dir / "EBWebView"; }
  std::filesystem::path marker() const {
    return paths::environment_data_dir(paths_) / "legacy-webview-removed";
  }
};

TEST_F(LegacyData, RemovesTheFolderOnceAndLeavesAMarker) {
  sv::testing::write_file(legacy() / "Default" / "Cache", "x");
  sv::testing::CapturedLog log;
  remove_legacy_webview_data(paths_);
  EXPECT_FALSE(std::filesystem::exists(legacy()));
  EXPECT_TRUE(std::filesystem::exists(marker()));
  EXPECT_THAT(log.messages(log::Level::Info), ElementsAre("removed the WebView2 data left by 1.x"));

  // With the marker in place a new folder is left alone.
  sv::testing::write_file(legacy() / "new", "x");
  log.clear();
  remove_legacy_webview_data(paths_);
  EXPECT_TRUE(std::filesystem::exists(legacy() / "new"));
  EXPECT_THAT(log.messages(log::Level::Info), IsEmpty());
}

TEST_F(LegacyData, ALinkIsRemovedWithoutTouchingItsTarget) {
  sv::testing::write_file(temp_.path() / "elsewhere" / "keep", "x");
  std::filesystem::create_directories(paths_.app_dir);
  std::filesystem::create_directory_symlink(temp_.path() / "elsewhere", legacy());
  remove_legacy_webview_data(paths_);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(legacy())));
  EXPECT_TRUE(std::filesystem::exists(temp_.path() / "elsewhere" / "keep"));
}

TEST_F(LegacyData, AFailureLeavesNoMarker) {
  // The marker's folder cannot be created where a file stands.
  sv::testing::write_file(paths::environment_data_dir(paths_), "not a folder");
  sv::testing::CapturedLog log;
  remove_legacy_webview_data(paths_);
  EXPECT_FALSE(std::filesystem::exists(marker()));
  ASSERT_EQ(log.warnings().size(), 1u);
  EXPECT_THAT(log.warnings()[0], StartsWith("the WebView2 data left by 1.x was not removed: "));
}

}  // namespace
}  // namespace sv::core::root
