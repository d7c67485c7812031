#pragma once

// An updater on a running test core, its manifests served by the scripted
// HTTPS server, a receiver standing for the application's update host loop,
// and a clock that moves only when the test moves it.

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/root/root_test_support.h"
#include "testing/https_server.h"
#include "updater/handles.h"
#include "updater/updater.h"

namespace sv::updater::test_support {

// Takes every message the updater posts, as the application's loop would,
// and keeps what they carried; an idle question is answered with `idle`.
class TestUi {
 public:
  explicit TestUi(const core::runtime::RuntimeHandle& runtime);

  // The handle for the updater; once.
  [[nodiscard]] UpdaterUi take_handle();

  [[nodiscard]] std::vector<UpdateStatus> statuses() const;
  [[nodiscard]] std::vector<UpdateStatus> prompts() const;
  [[nodiscard]] std::vector<DownloadProgress> progress() const;
  [[nodiscard]] std::vector<std::string> extension_changes() const;
  void set_idle(IdleTime idle);
  // How often the updater asked for the idle time.
  [[nodiscard]] int idle_queries() const;

  // Announcements shown so far, and the answer the next ones get (Closed
  // at first); links asked to be opened.
  [[nodiscard]] std::vector<announcement::AnnouncementPrompt> announcements() const;
  void set_announcement_answer(announcement::PromptOutcome outcome);
  [[nodiscard]] std::vector<std::string> opened_links() const;

  struct Seen;

 private:
  std::shared_ptr<Seen> seen_;
  std::optional<UpdaterUi> handle_;
};

// Virtual time: steady and UTC time move together, and only by advance(); a
// sleep lasts until the time reaches its deadline or its wake is notified.
class ManualClock final : public UpdateClock {
 public:
  explicit ManualClock(core::time::UtcTime utc_start);

  core::time::UtcTime utc_now() override;
  std::chrono::steady_clock::time_point now() override;
  asio::awaitable<void> sleep_until(std::chrono::steady_clock::time_point deadline,
                                    core::runtime::Notify& wake) override;

  void advance(std::chrono::steady_clock::duration by);
  // How far past the start the sleeping task's deadline lies; none while no
  // task sleeps.
  [[nodiscard]] std::optional<std::chrono::seconds> sleeping_until() const;
  // Waits (on the wall clock, a while at most) until a task sleeps towards
  // start + `deadline`.
  [[nodiscard]] bool wait_for_sleep(std::chrono::seconds deadline) const;
  [[nodiscard]] std::chrono::seconds elapsed() const;

 private:
  mutable std::mutex mutex_;
  const core::time::UtcTime utc_start_;
  const std::chrono::steady_clock::time_point start_{};
  std::chrono::steady_clock::duration elapsed_{};
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  std::optional<core::runtime::Notify> wake_;
};

// The platform key of an installed copy.
inline constexpr const char* kInstallerKey = "windows-x86_64-nsis";

// A manifest of `version` with one package per platform key.
[[nodiscard]] nlohmann::json manifest_of(
    const std::string& version, const std::vector<std::pair<std::string, std::string>>& packages,
    const std::string& signature = "c2ln");

// A release of `version` for an installed copy: its manifest at
// "/latest.json", and `installer` as the answer for its package at
// "/setup.exe".
[[nodiscard]] nlohmann::json release_routes(const sv::testing::HttpsServer& server,
                                            const std::string& version,
                                            const std::string& signature, nlohmann::json installer);

struct UpdaterSetup {
  InstallKind kind = InstallKind::nsis();
  std::vector<std::string> endpoints;
  // None: a program in a writable folder of the test.
  std::optional<std::filesystem::path> executable;
  std::string public_key;
  std::optional<std::string> failed_install_version;
  std::optional<std::string> notify_key;
  std::chrono::milliseconds manifest_timeout = kManifestRequestTimeout;
  std::shared_ptr<UpdateClock> clock;  // none: a ManualClock of the fixture
  std::string api_base;                // the configuration's; empty: no usage reports
  std::string download_base;
  std::vector<std::string> link_hosts;
  // The hand-off's parts; none: no loop takes the steps (each completes at
  // once, and an exit would end the test program), the system's launcher,
  // the core's own shutdown and the test program's arguments.
  std::optional<HandoffHost> handoff;
  std::shared_ptr<ProcessLauncher> launcher;
  CoreShutdown core_shutdown;
  std::optional<std::vector<std::string>> process_arguments;
};

class UpdaterCore : public core::root::test_support::RunningCore {
 protected:
  UpdaterCore();
  void SetUp() override;

  // An updater of version 2.0.9 whose client trusts `server`; its update
  // directories go to temp_dir().
  [[nodiscard]] std::shared_ptr<Updater> make_updater(const sv::testing::HttpsServer& server,
                                                      UpdaterSetup setup, TestUi& ui);

  // The settings' update section as it stands.
  [[nodiscard]] core::settings::Update update_settings();

  [[nodiscard]] const std::filesystem::path& temp_dir() const { return update_temp_.path(); }

  // The program folder of make_updater's default executable.
  [[nodiscard]] std::filesystem::path program_dir() const { return temp_ / "program"; }

  std::shared_ptr<ManualClock> clock_;
  sv::testing::TempDir update_temp_;
};

// The time every ManualClock of the fixture starts at.
[[nodiscard]] core::time::UtcTime test_clock_start();

}  // namespace sv::updater::test_support
