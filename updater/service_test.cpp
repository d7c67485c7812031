// The update service on virtual time, against the scripted server of
// testing/https_server.py and a running test core.

#include "updater/service.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "testing/captured_log.h"
#include "testing/eventually.h"
#include "updater/check.h"
#include "updater/minisign_test_support.h"
#include "updater/updater_test_support.h"

namespace sv::updater {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using sv::testing::HttpsServer;
using test_support::release_routes;
using test_support::TestUi;
using test_support::UpdaterSetup;

// Sets the modification time of `path` to `age` before `now`.
void age_entry(const std::filesystem::path& path, core::time::UtcTime now,
               std::chrono::seconds age) {
  const auto when = std::chrono::time_point_cast<std::chrono::nanoseconds>(now - age);
  const auto since_epoch = when.time_since_epoch();
  const timespec time{
      static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count()),
      static_cast<long>((since_epoch % 1s).count())};
  const timespec times[2] = {time, time};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// How many requests for `path` the server has seen.
std::size_t requests_for(const HttpsServer& server, const std::string& path) {
  std::size_t count = 0;
  for (const json& entry : server.log()) {
    count += entry.contains("method") && entry["path"] == path ? 1 : 0;
  }
  return count;
}

class UpdateService : public test_support::UpdaterCore {
 protected:
  void TearDown() override { stop_service(); }

  // Starts the service of `updater` (twice: the second start does nothing).
  void start_service(std::shared_ptr<Updater> updater) {
    service_ = std::move(updater);
    spawn_update_service(service_);
    spawn_update_service(service_);
  }

  // Stops the running service and waits until its task has let go of the
  // updater.
  void stop_service() {
    if (!service_) return;
    updater_stop_service(*service_);
    EXPECT_TRUE(sv::testing::eventually([&] { return service_.use_count() == 1; }, 30s));
    service_.reset();
  }

  // Moves the virtual time on by `by` and waits until the service sleeps
  // again, towards the next hourly tick.
  void pass(std::chrono::seconds by) {
    clock_->advance(by);
    ASSERT_TRUE(clock_->wait_for_sleep(next_tick(clock_->elapsed())))
        << "at " << clock_->elapsed().count() << " s the service sleeps until "
        << (clock_->sleeping_until() ? clock_->sleeping_until()->count() : -1);
  }

  // The hourly ticks come 8 s after the start and then every hour.
  static std::chrono::seconds next_tick(std::chrono::seconds now) {
    if (now < 8s) return 8s;
    return 8s + ((now - 8s) / 1h + 1) * 1h;
  }

  std::vector<std::filesystem::path> update_directories() const {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(temp_dir())) {
      found.push_back(entry.path());
    }
    return found;
  }

  // A program in a folder that takes no file: a release is offered, not
  // installed.
  UpdaterSetup offering_setup(const HttpsServer& server) const {
    return {.endpoints = {server.url("/latest.json")},
            .executable = temp_ / "no-folder" / "Skelvoran.exe"};
  }

  std::shared_ptr<Updater> service_;
};

TEST_F(UpdateService, ChecksAtStartThenHourlyAtMostEverySixHours) {
  HttpsServer server(json{{"/latest.json", {{"status", 500}}}});
  TestUi ui(runtime());
  sv::testing::CapturedLog log(core::log::Level::Info);
  start_service(make_updater(server, offering_setup(server), ui));

  ASSERT_TRUE(clock_->wait_for_sleep(8s));
  EXPECT_EQ(requests_for(server, "/latest.json"), 0U);

  // The first check fails; the next hourly tick tries again.
  pass(8s);
  EXPECT_EQ(requests_for(server, "/latest.json"), 1U);
  EXPECT_TRUE(log.has_line(
      "WARN skelvoran_updater automatic update check failed: failed to check for updates"));
  EXPECT_EQ(update_settings().last_checked_at, std::nullopt);

  server.set_routes(release_routes(server, "2.1.0", "c2ln", nullptr));
  pass(1h);
  EXPECT_EQ(requests_for(server, "/latest.json"), 2U);
  EXPECT_EQ(update_settings().last_checked_at, "2026-03-01T11:00:08+00:00");
  EXPECT_TRUE(sv::testing::eventually([&] { return ui.prompts().size() == 1; }));
  EXPECT_EQ(update_settings().prompted_version, "2.1.0");

  // Ticks within six hours of that check ask nothing.
  for (int hour = 0; hour < 5; ++hour) pass(1h);
  EXPECT_EQ(requests_for(server, "/latest.json"), 2U);
  pass(1h);
  EXPECT_EQ(requests_for(server, "/latest.json"), 3U);

  // The same version is not offered twice.
  ASSERT_TRUE(sv::testing::eventually([&] { return ui.statuses().size() == 2; }));
  EXPECT_EQ(ui.prompts().size(), 1U);
  ASSERT_TRUE(ui.prompts()[0].details);
  EXPECT_EQ(ui.prompts()[0].details->version, "2.1.0");

  // Once stopped, no tick asks anything.
  stop_service();
  clock_->advance(24h);
  EXPECT_EQ(requests_for(server, "/latest.json"), 3U);
}

TEST_F(UpdateService, OffersEachVersionOnceAlsoAfterARestart) {
  HttpsServer server;
  server.set_routes(release_routes(server, "2.1.0", "c2ln", nullptr));
  const UpdaterSetup setup = offering_setup(server);
  TestUi first_ui(runtime());
  start_service(make_updater(server, setup, first_ui));
  ASSERT_TRUE(clock_->wait_for_sleep(8s));
  pass(8s);
  EXPECT_TRUE(sv::testing::eventually([&] { return first_ui.prompts().size() == 1; }));
  stop_service();

  // The program starts again: the settings remember the version offered.
  shut_down();
  start();
  clock_ = std::make_shared<test_support::ManualClock>(test_support::test_clock_start());
  TestUi second_ui(runtime());
  start_service(make_updater(server, setup, second_ui));
  ASSERT_TRUE(clock_->wait_for_sleep(8s));
  pass(8s);
  EXPECT_EQ(requests_for(server, "/latest.json"), 2U);
  EXPECT_TRUE(sv::testing::eventually([&] { return second_ui.statuses().size() == 1; }));
  EXPECT_TRUE(second_ui.prompts().empty());

  // A newer version is offered.
  server.set_routes(release_routes(server, "2.1.1", "c2ln", nullptr));
  for (int hour = 0; hour < 6; ++hour) pass(1h);
  EXPECT_TRUE(sv::testing::eventually([&] { return second_ui.prompts().size() == 1; }));
  EXPECT_EQ(second_ui.prompts()[0].details->version, "2.1.1");
  EXPECT_EQ(update_settings().prompted_version, "2.1.1");
}

class SilentUpdateService : public UpdateService {
 protected:
  const test_support::MinisignKeys keys_;
  [[nodiscard]] std::string signature() const {
    return keys_.sign_release(package_, "2.1.0", test_support::kInstallerKey);
  }

  // The service of an updater that trusts keys_, started and waiting for its
  // first check.
  std::shared_ptr<Updater> start_trusting(const HttpsServer& server, TestUi& ui) {
    auto updater = make_updater(
        server, {.endpoints = {server.url("/latest.json")}, .public_key = keys_.public_key()}, ui);
    start_service(updater);
    EXPECT_TRUE(clock_->wait_for_sleep(8s));
    return updater;
  }

  const std::string package_ = "MZ" + std::string(4000, 'p');
};

TEST_F(SilentUpdateService, AWritableProgramFolderDownloadsInsteadOfAsking) {
  HttpsServer server;
  server.set_routes(release_routes(server, "2.1.0", signature(), {{"pieces", {package_}}}));
  TestUi ui(runtime());
  sv::testing::CapturedLog log(core::log::Level::Info);
  auto updater = start_trusting(server, ui);
  EXPECT_EQ(downloaded_update_version(*updater), std::nullopt);
  EXPECT_EQ(ui.idle_queries(), 0);
  clock_->advance(8s);
  // The download waits: the minute branch joins, its first try at once (the
  // user's idle time is unknown here, so nothing installs), the next a
  // minute later.
  ASSERT_TRUE(clock_->wait_for_sleep(8s + 60s));
  EXPECT_EQ(ui.idle_queries(), 1);

  EXPECT_EQ(downloaded_update_version(*updater), "2.1.0");
  const std::vector<std::filesystem::path> directories = update_directories();
  ASSERT_EQ(directories.size(), 1U);
  EXPECT_EQ(sv::testing::read_file(directories[0] / "Skelvoran-2.1.0-installer.exe"), package_);
  EXPECT_TRUE(log.has_line("INFO skelvoran_updater update 2.1.0 downloaded to "));
  // Nothing is offered, nor shown, of what installs itself.
  ASSERT_TRUE(sv::testing::eventually([&] { return ui.statuses().size() == 1; }));
  EXPECT_FALSE(ui.statuses()[0].details);
  EXPECT_TRUE(ui.prompts().empty());
  EXPECT_EQ(update_settings().prompted_version, std::nullopt);

  // Found again six hours later, the downloaded package is kept as it is;
  // the minute ticks missed meanwhile are not made up.
  clock_->advance(6h);
  ASSERT_TRUE(clock_->wait_for_sleep(6h + 8s + 60s));
  EXPECT_EQ(ui.idle_queries(), 2);
  EXPECT_EQ(requests_for(server, "/latest.json"), 2U);
  EXPECT_EQ(requests_for(server, "/setup.exe"), 1U);
  EXPECT_EQ(update_directories(), directories);
  EXPECT_EQ(downloaded_update_version(*updater), "2.1.0");
}

TEST_F(SilentUpdateService, AReleaseReplacedDuringTheDownloadLeavesNothing) {
  HttpsServer server;
  const std::filesystem::path gate = temp_ / "send-the-package";
  const std::string signed_package = signature();
  const auto routes = [&](const std::string& version) {
    return release_routes(server, version, signed_package,
                          {{"pieces", {package_}}, {"gate", gate.string()}});
  };
  server.set_routes(routes("2.1.0"));
  TestUi ui(runtime());
  sv::testing::CapturedLog log(core::log::Level::Info);
  auto updater = start_trusting(server, ui);
  clock_->advance(8s);

  // While the package is on its way, a check from the update window finds
  // another release.
  ASSERT_TRUE(sv::testing::eventually([&] { return requests_for(server, "/setup.exe") == 1; }));
  server.set_routes(routes("2.1.1"));
  const auto checked = run(check_for_updates(updater, false));
  ASSERT_TRUE(checked) << checked.error().full();
  sv::testing::write_file(gate, "");

  ASSERT_TRUE(clock_->wait_for_sleep(8s + 1h));
  EXPECT_TRUE(log.has_line(
      "WARN skelvoran_updater silent update download failed: the selected update is no longer "
      "current"));
  EXPECT_TRUE(update_directories().empty());
  EXPECT_EQ(downloaded_update_version(*updater), std::nullopt);
  EXPECT_EQ(update_status_snapshot(*updater).details->version, "2.1.1");
}

TEST_F(UpdateService, APortableCopyClearsWhatItsLastUpdateLeftBehind) {
  HttpsServer server;
  for (const InstallKind& kind : {InstallKind::nsis(), InstallKind::portable()}) {
    const std::filesystem::path old = program_dir() / "Skelvoran.exe.old";
    sv::testing::write_file(old, "MZ previous");
    TestUi ui(runtime());
    start_service(make_updater(server, {.kind = kind}, ui));
    ASSERT_TRUE(clock_->wait_for_sleep(8s));
    if (kind == InstallKind::portable()) {
      EXPECT_TRUE(sv::testing::eventually([&] { return !std::filesystem::exists(old); }));
    } else {
      EXPECT_TRUE(std::filesystem::exists(old));
    }
    stop_service();
  }
}

TEST(StaleUpdateDirectories, GoAfterADayWhenTheyAreDirectoriesOfTheirOwn) {
  sv::testing::TempDir temp;
  const core::time::UtcTime now = test_support::test_clock_start();
  struct Entry {
    const char* name;
    enum { Directory, File, Link } type;
    std::chrono::seconds age;
    bool removed;
  };
  const Entry entries[] = {
      {"Skelvoran-2.0.9-updater-a1b2c3", Entry::Directory, 25h, true},
      {"Skelvoran-extension-updater-d4e5f6", Entry::Directory, 25h, true},
      {"Skelvoran-2.0.9-updater-g7h8i9", Entry::Directory, 23h, false},
      {"Skelvoran-2.0.9-updater-exact1", Entry::Directory, 24h, false},
      {"Skelvoran-2.0.9-updater-future", Entry::Directory, -1h, false},
      {"Skelvoran-2.0.9-updater-file01", Entry::File, 25h, false},
      {"Skelvoran-2.0.9-updater-link01", Entry::Link, 25h, false},
      {"Skelvoran-2.0.9-download-abc", Entry::Directory, 25h, false},
      {"Other-2.0.9-updater-abc", Entry::Directory, 25h, false},
  };
  // The link points at a stale directory of another name, which must stay.
  const std::filesystem::path target = temp / "kept-target";
  sv::testing::write_file(target / "inside", "x");
  age_entry(target, now, 25h);
  for (const Entry& e : entries) {
    const std::filesystem::path path = temp / e.name;
    switch (e.type) {
      case Entry::Directory:
        sv::testing::write_file(path / "Skelvoran-2.0.9.download", "x");
        break;
      case Entry::File:
        sv::testing::write_file(path, "x");
        break;
      case Entry::Link:
        std::filesystem::create_directory_symlink(target, path);
        break;
    }
    age_entry(path, now, e.age);
  }

  // Another user's directory stays; only root can make one here.
  const std::filesystem::path foreign = temp / "Skelvoran-2.0.9-updater-other1";
  const bool as_root = ::getuid() == 0;
  if (as_root) {
    std::filesystem::create_directory(foreign);
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    age_entry(foreign, now, 25h);
  }

  sv::testing::CapturedLog log(core::log::Level::Info);
  EXPECT_EQ(remove_stale_update_directories(temp.path(), now), 2U);
  EXPECT_EQ(std::filesystem::exists(foreign), as_root);
  for (const Entry& e : entries) {
    EXPECT_EQ(!std::filesystem::exists(std::filesystem::symlink_status(temp / e.name)), e.removed)
        << e.name;
  }
  EXPECT_TRUE(std::filesystem::exists(target / "inside"));
  EXPECT_EQ(log.lines(), std::vector<std::string>{
                             "INFO skelvoran_updater removed 2 stale update director(ies)"});

  // Nothing left to remove: nothing said.
  log.clear();
  EXPECT_EQ(remove_stale_update_directories(temp.path(), now), 0U);
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(remove_stale_update_directories(temp / "gone", now), 0U);
}

TEST_F(UpdateService, SweepsStaleUpdateDirectoriesAtStart) {
  HttpsServer server;
  const std::filesystem::path stale = temp_dir() / "Skelvoran-2.0.8-updater-q1w2e3";
  sv::testing::write_file(stale / "Skelvoran-2.0.8-installer.exe", "MZ");
  age_entry(stale, test_support::test_clock_start(), 25h);
  TestUi ui(runtime());
  start_service(make_updater(server, {}, ui));
  ASSERT_TRUE(clock_->wait_for_sleep(8s));
  EXPECT_FALSE(std::filesystem::exists(stale));
}

TEST_F(UpdateService, RefreshesTheExtensionCatalogueOnceADay) {
  HttpsServer server;
  const std::string catalogue = "/api/v1/extensions?target=linux-x86_64";
  server.set_routes(json{{catalogue, {{"pieces", {R"({"extensions": []})"}}}}});
  TestUi ui(runtime());
  sv::testing::CapturedLog log(core::log::Level::Warn);
  start_service(make_updater(server, {.api_base = server.url("")}, ui));
  ASSERT_TRUE(clock_->wait_for_sleep(8s));

  pass(8s);
  ASSERT_TRUE(sv::testing::eventually([&] { return requests_for(server, catalogue) == 1; }));
  // The states reach the application through the update host loop.
  ASSERT_TRUE(sv::testing::eventually([&] { return !ui.extension_changes().empty(); }));
  EXPECT_EQ(ui.extension_changes().back(),
            "ocr Idle, wetype Idle, ocr-tiny Idle, ocr-small Idle, ocr-medium Idle");

  for (int hour = 0; hour < 23; ++hour) pass(1h);
  server.set_routes(json{{catalogue, {{"status", 500}}}});
  pass(1h);
  ASSERT_TRUE(sv::testing::eventually([&] { return requests_for(server, catalogue) == 2; }));
  ASSERT_TRUE(sv::testing::eventually([&] {
    return log.has_line(
        "WARN skelvoran_updater::extensions extension catalog refresh failed: extension catalog "
        "answered 500 Internal Server Error");
  }));
  pass(1h);
  EXPECT_EQ(requests_for(server, catalogue), 2U);
}

}  // namespace
}  // namespace sv::updater
