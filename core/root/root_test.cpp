/*
 * Starts and shuts down a whole core on a temporary data directory and checks what it leaves in
 * files, slots and the log. The start tests plant files before start(), since the core reads them
 * while it starts. The shutdown tests prepare the write-ahead log or the pool first and then look
 * at the warnings and the database file. The legacy data tests call the removal directly with test
 * paths and need no running core.
 */
#include <SQLiteCpp/Database.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <stop_token>

#ifndef _WIN32
#include <sys/inotify.h>
#include <unistd.h>
#endif

#include "core/fs/path_text.h"
#include "core/root/legacy_data.h"
#include "core/root/root_test_support.h"
#include "core/root/shutdown.h"
#include "core/root/startup.h"
#include "core/settings/lenient.h"
#include "core/settings/store.h"
#include "testing/block_on.h"
#include "testing/captured_log.h"
#include "testing/hostile_files.h"
#include "testing/platform_skips.h"

namespace sv::core::root {
namespace {

using sv::testing::block_on;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

class CoreStart : public test_support::RunningCore {
 protected:
  std::filesystem::path data_dir() const { return *paths::resolve_data_dir(paths_); }
};

TEST_F(CoreStart, FirstRunBuildsTheRootOnAFreshDataDirectory) {
  // Captured from before the start, because the messages checked below are logged during it.
  sv::testing::CapturedLog log;
  start({.locale = "en_US.UTF-8"});
  const std::filesystem::path dir = data_dir();

  auto file = settings::settings_load_file(dir / "config" / "settings.json");
  ASSERT_TRUE(file.has_value());
  // No settings file existed, so the language comes from the locale passed to start().
  EXPECT_EQ(file->settings.appearance.language, InterfaceLanguage::EnUS);
  // The settings in memory and those written to disk must agree after the first run.
  EXPECT_EQ(settings_snapshot(core()), file->settings);
  EXPECT_TRUE(std::filesystem::exists(dir / "db" / "clipboard.db"));
  EXPECT_EQ(core().clipboard_images_dir.get(), dir / "resources" / "clipboard-images");
  EXPECT_EQ(core().app_icons_dir.get(), dir / "resources" / "app-icons");
  EXPECT_EQ(core().file_icons_dir.get(), dir / "resources" / "file-icons");
  EXPECT_EQ(core().max_db_connections, 3u);
  EXPECT_FALSE(core().self_test);
  // The start asks for a clean-up run, which the worker makes at once.
  EXPECT_TRUE(core().cleanup_status_slot.update([](auto& status) { return status.has_value(); }));
  EXPECT_THAT(
      log.messages(log::Level::Info),
      Contains("settings store ready at " + core::fs::path_utf8(dir / "config" / "settings.json")));
  EXPECT_THAT(log.warnings(), IsEmpty());
}

TEST_F(CoreStart, AConfigFolderThatCannotBeCreatedStopsTheStart) {
  // A plain file at the folder's path makes creating the directory fail on any platform.
  sv::testing::write_file(data_dir() / "config", "a file in the folder's place");
  // root_start is called directly because start() asserts success. root_ stays empty, so the
  // fixture's shut_down() has nothing to do.
  auto root = block_on(runtime(), root_start(runtime(), paths_, {}, events_));
  ASSERT_FALSE(root.has_value());
  EXPECT_THAT(root.error().full(), StartsWith("failed to create dir at "));
}

TEST_F(CoreStart, LoadsTheInstalledExtensions) {
  const std::filesystem::path extensions = paths::extensions_dir_path(paths_);
  sv::testing::write_file(extensions / "installed.json",
                          R"({"ocr": {"version": "1.0.0", "protocol": 2, "enabled": true}})");
  // The version folder matches the "version" recorded in installed.json.
  sv::testing::write_file(extensions / "ocr" / "1.0.0" / "skelvoran-ext-ocr.exe", "exe");
  start();
  EXPECT_TRUE(extensions::ocr_extension_installed(core().extensions));
}

// Every file that someone else may have put in place of a state file the
// start reads (FIFOs, links to /dev/zero, huge files) leaves the start
// prompt, and with LAN sync off nothing of the sync folder is even opened.
TEST_F(CoreStart, PlantedStateFilesDoNotHoldTheStartAndSyncIsNotReadWhileOff) {
  SV_SKIP_WITHOUT_INOTIFY();
#ifndef _WIN32
  const std::filesystem::path sync = data_dir() / "sync";
  const std::filesystem::path extensions = paths::extensions_dir_path(paths_);
  sv::testing::plant_hostile_file(sync / "peers.json", sv::testing::HostileFile::Fifo, 0);
  sv::testing::plant_hostile_file(sync / "identity.json", sv::testing::HostileFile::DevZero, 0);
  sv::testing::plant_hostile_file(extensions / "installed.json", sv::testing::HostileFile::Fifo, 0);
  sv::testing::plant_hostile_file(extensions / "wetype" / "devices.json",
                                  sv::testing::HostileFile::DevZero, 0);
  // Non-blocking, so that the read at the end returns at once when no event is queued instead of
  // hanging the test.
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  // The watch begins after the files are planted and before the start, so that it records what the
  // start opens and not the planting.
  ASSERT_GE(::inotify_add_watch(watch, sync.c_str(), IN_OPEN), 0);

  start();
  EXPECT_FALSE(core().lan_sync.current_state());
  EXPECT_FALSE(extensions::ocr_extension_installed(core().extensions));
  // Events that name a file inside the folder; the folder itself may be
  // listed.
  alignas(inotify_event) char events[4096];
  // With nothing queued the read answers -1 and the loop below does not run.
  const ssize_t length = ::read(watch, events, sizeof events);
  for (ssize_t at = 0; at < length;) {
    const auto* event = reinterpret_cast<const inotify_event*>(events + at);
    // An event about the watched folder itself carries no name and has len 0; a file opened inside
    // it has its name and a len above 0.
    EXPECT_EQ(event->len, 0u) << "opened in the sync folder: " << event->name;
    // Records vary in size: the fixed part is 16 bytes, so an event whose name field takes 16
    // bytes moves the position by 32.
    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
  }
  ::close(watch);
#endif
}

TEST_F(CoreStart, HistorySettingsThatFellBackPauseTheCleanup) {
  // A text where a number belongs makes the history settings fall back. The start still succeeds
  // and only warns.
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
  // start() has already installed host_, so this replaces it with the services that know no
  // desktop.
  install_host_services(core(), std::make_shared<NoDesktopHostServices>());
  auto services = core_host_services(core());
  EXPECT_EQ(services->foreground_app(), std::nullopt);
  EXPECT_TRUE(services->running_apps().empty());
  EXPECT_FALSE(services->is_process_running("wetype_server.exe"));
  EXPECT_EQ(services->app_for_executable("/usr/bin/true").error().full(),
            "app lookup is not available on this platform");

  install_host_services(core(), host_);
  // Compares the pointers: the very object that was installed comes back.
  EXPECT_EQ(core_host_services(core()), host_);
}

class CoreShutdown : public CoreStart {};

TEST_F(CoreShutdown, StopsCaptureAndTheWorkerAndLeavesACheckpointedDatabase) {
  start();
  std::stop_source watcher_stop;
  bool worker_aborted = false;
  // Copies of a stop_source share one stop state, so a request made through the slot's copy shows
  // in the local one.
  core().watcher_stop_slot.put(watcher_stop);
  // Stands in for the worker's abort handle so that the call can be observed. It refers to a local
  // variable, which is fine because shut_down() blocks until the shutdown is done.
  core().cleanup_worker_slot.put([&] { worker_aborted = true; });
  execute("CREATE TABLE probe (value TEXT); INSERT INTO probe VALUES ('kept');");
  std::filesystem::path wal = db_file();
  wal += "-wal";
  // Makes sure there is something to checkpoint; with an empty log the check after the shutdown
  // would prove nothing.
  ASSERT_GT(std::filesystem::file_size(wal), 0u);

  shut_down();
  EXPECT_TRUE(watcher_stop.stop_requested());
  EXPECT_TRUE(worker_aborted);
  // Both outcomes count: a checkpoint can truncate the log to zero bytes, and SQLite deletes the
  // file when the last connection closes.
  EXPECT_TRUE(!std::filesystem::exists(wal) || std::filesystem::file_size(wal) == 0);
  // The log is empty or gone by now, so the value can only come from the main database file.
  EXPECT_EQ(query_text("SELECT value FROM probe"), "kept");
}

TEST_F(CoreShutdown, AFailedCheckpointIsOnlyLogged) {
  start();
  // The root is passed as a parameter so that it lives in the coroutine's frame.
  auto close_pool = [](std::shared_ptr<CoreRoot> root) -> asio::awaitable<Result<void>> {
    db::Pool pool = co_await db_pool(*root);
    co_await pool.close();
    co_return Result<void>{};
  };
  ASSERT_TRUE(block_on(runtime(), close_pool(root())).has_value());
  // Capturing starts once the pool is closed, so the list holds the warnings of the shutdown
  // alone.
  sv::testing::CapturedLog log;
  // shut_down() itself expects root_shutdown to succeed, so this also shows that the failed
  // checkpoint does not become an error of the shutdown.
  shut_down();
  EXPECT_THAT(log.warnings(),
              ElementsAre("wal checkpoint before shutdown failed: attempted to acquire a "
                          "connection on a closed pool"));
}

TEST_F(CoreShutdown, ACheckpointThatReadersKeepFromFinishingIsReported) {
  start();
  execute("CREATE TABLE probe (value TEXT); INSERT INTO probe VALUES ('in the wal');");
  // A reader in the middle of a transaction keeps the WAL from being emptied.
  SQLite::Database reader(core::fs::path_utf8(db_file()), SQLite::OPEN_READONLY);
  reader.exec("BEGIN");
  // A plain BEGIN is deferred: the connection takes its read snapshot with this first SELECT, and
  // without it the reader would hold nothing back.
  reader.exec("SELECT COUNT(*) FROM probe");
  sv::testing::CapturedLog log;
  shut_down();
  // Ends the snapshot only after the shutdown; an earlier commit would let the checkpoint finish.
  reader.exec("COMMIT");
  EXPECT_THAT(log.warnings(),
              ElementsAre("wal checkpoint before shutdown failed: the database is busy"));
}

// paths_ is computed from temp_, so temp_ has to be declared first: members are initialized in the
// order of declaration.
class LegacyData : public ::testing::Test {
 protected:
  sv::testing::TempDir temp_;
  paths::AppPaths paths_ = test_support::test_paths(temp_.path());
  // The folder and marker names are spelled out instead of taken from the constants in
  // legacy_data.h, so changing a constant makes these tests fail.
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
  // Drops the message of the first run, so that the check below sees the second run alone.
  log.clear();
  remove_legacy_webview_data(paths_);
  EXPECT_TRUE(std::filesystem::exists(legacy() / "new"));
  EXPECT_THAT(log.messages(log::Level::Info), IsEmpty());
}

TEST_F(LegacyData, ALinkIsRemovedWithoutTouchingItsTarget) {
  SV_SKIP_WITHOUT_SYMLINKS();
  sv::testing::write_file(temp_.path() / "elsewhere" / "keep", "x");
  std::filesystem::create_directories(paths_.app_dir);
  std::filesystem::create_directory_symlink(temp_.path() / "elsewhere", legacy());
  remove_legacy_webview_data(paths_);
  // symlink_status looks at the link itself. A plain exists() follows it and would also answer
  // false for a leftover link whose target is gone.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(legacy())));
  EXPECT_TRUE(std::filesystem::exists(temp_.path() / "elsewhere" / "keep"));
}

TEST_F(LegacyData, AFailureLeavesNoMarker) {
  // The marker's folder cannot be created where a file stands.
  sv::testing::write_file(paths::environment_data_dir(paths_), "not a folder");
  sv::testing::CapturedLog log;
  remove_legacy_webview_data(paths_);
  EXPECT_FALSE(std::filesystem::exists(marker()));
  // An ASSERT, because the next line reads the first element.
  ASSERT_EQ(log.warnings().size(), 1u);
  EXPECT_THAT(log.warnings()[0], StartsWith("the WebView2 data left by 1.x was not removed: "));
}

}  // namespace
}  // namespace sv::core::root
