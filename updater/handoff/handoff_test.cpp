// The update hand-off on a running test core, with a launcher and a hand-off
// host loop of the test that write down what the hand-off asks of them.

#include "updater/handoff/handoff.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

#include "core/backup/backup_test_support.h"
#include "core/runtime/notify.h"
#include "testing/captured_log.h"
#include "testing/eventually.h"
#include "testing/https_server.h"
#include "updater/minisign_test_support.h"
#include "updater/package.h"
#include "updater/service.h"
#include "updater/target.h"
#include "updater/updater_test_support.h"

namespace sv::updater {
namespace {

using namespace std::chrono_literals;
using test_support::TestUi;
using Steps = std::vector<std::string>;

// What the hand-off asked of the launcher, the host and the core, in order.
class HandoffJournal {
 public:
  void add(std::string step) {
    std::lock_guard lock(mutex_);
    steps_.push_back(std::move(step));
  }
  [[nodiscard]] Steps steps() const {
    std::lock_guard lock(mutex_);
    // Returns a copy, so a test can compare the steps while other tasks go on adding.
    return steps_;
  }

 private:
  // The launcher, the host loop and the core shutdown write from runtime tasks while the test
  // polls from its own thread.
  mutable std::mutex mutex_;
  Steps steps_;
};

// Starts nothing: it turns each request into one line of the journal, so that launches are ordered
// together with the steps of the host and the core.
class JournalLauncher final : public ProcessLauncher {
 public:
  explicit JournalLauncher(std::shared_ptr<HandoffJournal> journal)
      : journal_(std::move(journal)) {}

  Result<void> launch_installer(const std::filesystem::path& file, std::string_view parameters,
                                bool silent) override {
    // The silent flag is written as a separate last word, because it reaches the launcher apart
    // from the parameter text and could disagree with it.
    journal_->add("launch " + file.filename().string() + " " + std::string(parameters) +
                  (silent ? " silent" : ""));
    // The step is written down before the failure, so a refused launch still shows in the journal.
    if (installer_fails) return fail("ShellExecuteW failed (2): not found");
    return {};
  }
  Result<void> start_program(const std::filesystem::path& executable,
                             const std::vector<std::string>& arguments) override {
    // Only the file name is kept, which makes the entry independent of the temporary folder.
    std::string step = "start " + executable.filename().string();
    for (const std::string& argument : arguments) step += " " + argument;
    journal_->add(step);
    return {};
  }
  Result<void> run_program(const std::filesystem::path&, const std::vector<std::string>&) override {
    return fail("not used by the hand-off");
  }

  // Atomic because the test sets it while the launcher may be called from a runtime thread.
  std::atomic<bool> installer_fails{false};

 private:
  std::shared_ptr<HandoffJournal> journal_;
};

// The application's hand-off loop: each step written down (StopInput with
// whether the record was there) and answered.
asio::awaitable<Result<void>> take_handoff_steps(HandoffReceiver receiver,
                                                 std::shared_ptr<HandoffJournal> journal,
                                                 std::filesystem::path record) {
  // Runs until receive() yields nothing more.
  while (auto command = co_await receiver.receive()) {
    if (auto* stop = std::get_if<handoff_command::StopInput>(&*command)) {
      // Looking for the record at this very moment makes the order of writing it and stopping the
      // input visible in the journal.
      journal->add(std::filesystem::exists(record) ? "StopInput (record written)" : "StopInput");
      // The hand-off waits for this answer before it goes on; the tray and instance steps below
      // are answered in the same way.
      stop->done.send({});
    } else if (auto* tray = std::get_if<handoff_command::RemoveTray>(&*command)) {
      journal->add("RemoveTray");
      tray->done.send({});
    } else if (auto* instance = std::get_if<handoff_command::ReleaseInstance>(&*command)) {
      journal->add("ReleaseInstance");
      instance->done.send({});
    } else {
      // Exit is the one command without an answer. std::get throws if the command were of yet
      // another type, so an unknown step cannot pass unnoticed.
      journal->add("Exit " + std::to_string(std::get<handoff_command::Exit>(*command).code));
    }
  }
  co_return Result<void>{};
}

// Joins a real updater to the recording launcher, host loop and core shutdown, all writing to one
// journal. A test builds the updater, marks a package as downloaded, runs an install and then
// reads the journal, the record and the updater's state.
class UpdateHandoff : public test_support::UpdaterCore {
 protected:
  void TearDown() override {
    // Lets go of a shutdown that a test left hanging before the base class tears down, so no task
    // is still waiting on this fixture's member.
    release_shutdown_.notify_one();
    UpdaterCore::TearDown();
  }

  // An updater of `kind` whose hand-off steps go to the journal; the core's
  // shutdown only writes itself down, or hangs until the test ends.
  std::shared_ptr<Updater> make_handoff_updater(InstallKind kind, TestUi& ui,
                                                std::vector<std::string> arguments = {}) {
    // The two ends of one channel: the host goes to the updater, the receiver to the loop that
    // plays the application.
    auto [host, receiver] = make_handoff_host();
    (void)runtime().spawn(take_handoff_steps(std::move(receiver), journal_, record_path()));
    CoreShutdown shutdown =
        [this](std::shared_ptr<core::root::CoreRoot>) -> asio::awaitable<Result<void>> {
      journal_->add("shutdown");
      // Read when the shutdown runs, not when the updater is built, so a test may set the flag
      // after this function has returned.
      if (shutdown_hangs_) co_await release_shutdown_.notified();
      co_return Result<void>{};
    };
    // The arguments are set even when the list is empty, which keeps the test runner's own command
    // line out of the restart arguments.
    return make_updater(server_,
                        {.kind = std::move(kind),
                         .public_key = keys_.public_key(),
                         .handoff = std::move(host),
                         .launcher = launcher_,
                         .core_shutdown = std::move(shutdown),
                         .process_arguments = std::move(arguments)},
                        ui);
  }

  // Selects release `version` with `package` as its verified download,
  // signed for that release and the updater's install kind unless
  // `signature` is given.
  void mark_downloaded(Updater& updater, const std::string& version, const std::string& package,
                       bool silent = false, std::optional<std::string> signature = std::nullopt) {
    const std::filesystem::path directory = temp_dir() / ("Skelvoran-" + version + "-updater-t");
    std::filesystem::create_directories(directory);
    // The plain name "package" is what later appears in the journal as "launch package".
    const std::filesystem::path file = directory / "package";
    sv::testing::write_file(file, package);
    SelectedRelease release;
    const std::vector<std::string> keys = update_target_keys(updater.kind);
    // An install kind without target keys borrows the installer's key, so that a complete download
    // can be set up for it as well.
    release.target_key = keys.empty() ? test_support::kInstallerKey : keys.front();
    release.url = *Url::parse("https://dl.test/package");
    release.signature =
        signature ? *signature : keys_.sign_release(package, version, release.target_key);
    release.version = *core::text::parse_semver(version);
    // Selection, download and silent mark are changed under one lock, so the updater cannot see a
    // half-made state.
    std::lock_guard lock(updater.state_mutex);
    updater.state.selected = release;
    // The digest is taken from the bytes in memory, so an edit of the file afterwards no longer
    // matches it.
    updater.state.download =
        DownloadedUpdate{directory, file, release.signature, keys_.public_key(), sha256(package)};
    updater.state.silent_ready = silent;
  }

  void install_silently(const std::shared_ptr<Updater>& updater) {
    // Wraps the void coroutine in one that returns a Result for run(). The updater is passed as a
    // parameter, so the coroutine's frame owns it.
    auto task = [](std::shared_ptr<Updater> held) -> asio::awaitable<Result<void>> {
      co_await install_update_silently(std::move(held));
      co_return Result<void>{};
    };
    ASSERT_TRUE(run(task(updater)));
  }

  [[nodiscard]] std::filesystem::path record_path() { return handoff_record_path(core()); }
  [[nodiscard]] std::optional<std::string> failed_version(const Updater& updater) const {
    std::lock_guard lock(updater.failed_version_mutex);
    return updater.failed_install_version;
  }
  [[nodiscard]] static bool silent_mark(const Updater& updater) {
    std::lock_guard lock(updater.state_mutex);
    return updater.state.silent_ready;
  }

  sv::testing::HttpsServer server_;
  const test_support::MinisignKeys keys_;
  std::shared_ptr<HandoffJournal> journal_ = std::make_shared<HandoffJournal>();
  // Built from journal_, which must therefore be declared before it.
  std::shared_ptr<JournalLauncher> launcher_ = std::make_shared<JournalLauncher>(journal_);
  bool shutdown_hangs_ = false;
  core::runtime::Notify release_shutdown_;
  // The leading "MZ" gets it past the check for a Windows program; the other 1,000 bytes are
  // filler.
  const std::string installer_ = "MZ" + std::string(1000, 's');
};

TEST_F(UpdateHandoff, InstallerHandOffRunsItsStepsInOrder) {
  TestUi ui(runtime());
  // The restart and crash markers of the running process must not reach the new version: the
  // launch line below holds only --auto-launch, which the silent attempt adds.
  auto updater = make_handoff_updater(
      InstallKind::nsis(), ui, {"--skelvoran-admin-restarted", "--relaunched-after-crash", "1"});
  mark_downloaded(*updater, "2.1.0", installer_, true);
  sv::testing::CapturedLog log(core::log::Level::Info);
  ASSERT_TRUE(run(install_downloaded_update(updater, "2.1.0", true)));

  // The exit request is not answered, so its journal entry may come after the install has
  // returned. The test therefore waits for all six steps.
  ASSERT_TRUE(sv::testing::eventually([&] { return journal_->steps().size() == 6; }));
  EXPECT_EQ(journal_->steps(), (Steps{"StopInput (record written)", "shutdown",
                                      "launch package /S /R /UPDATE /ARGS --auto-launch silent",
                                      "RemoveTray", "ReleaseInstance", "Exit 0"}));
  EXPECT_TRUE(log.has_line("INFO skelvoran_updater installing update 2.1.0 (Nsis)"));
  EXPECT_TRUE(log.has_line("INFO skelvoran_updater::handoff starting installer " +
                           (temp_dir() / "Skelvoran-2.1.0-updater-t" / "package").string() +
                           " /S /R /UPDATE /ARGS --auto-launch"));

  const nlohmann::json record = nlohmann::json::parse(sv::testing::read_file(record_path()));
  // Both sides are parsed and dumped by the same library, which sorts the keys, so this compares
  // values only. The order in the file is checked on the raw text below.
  EXPECT_EQ(record.dump(), nlohmann::json::parse(R"({"version":1,"from":"2.0.9","to":"2.1.0",
      "kind":"nsis","at":"2026-03-01T10:00:00Z"})")
                               .dump());
  // Indented by two blanks, keys in their order.
  EXPECT_TRUE(sv::testing::read_file(record_path()).starts_with("{\n  \"version\": 1,\n"));
  // A hand-off that went through must not mark its version as failed.
  EXPECT_EQ(failed_version(*updater), std::nullopt);
}

TEST_F(UpdateHandoff, HangingCoreShutdownCostsExactlyThreeSeconds) {
  TestUi ui(runtime());
  auto updater = make_handoff_updater(InstallKind::nsis(), ui);
  mark_downloaded(*updater, "2.1.0", installer_);
  shutdown_hangs_ = true;
  sv::testing::CapturedLog log(core::log::Level::Info);
  // Spawned rather than run to its end, because the install can finish only after the test has
  // moved the clock.
  auto installing = runtime().spawn(install_downloaded_update(updater, "2.1.0", false));
  // The clock may be advanced only once the hand-off sleeps on it for its full 3 seconds; moving
  // it earlier would also move the start of the deadline.
  ASSERT_TRUE(clock_->wait_for_sleep(3s));
  // The shutdown runs as a task of its own, so its entry can arrive after the sleep has begun.
  ASSERT_TRUE(sv::testing::eventually([&] { return journal_->steps().size() == 2; }));
  EXPECT_EQ(journal_->steps(), (Steps{"StopInput (record written)", "shutdown"}));
  clock_->advance(3s);
  ASSERT_TRUE(installing.wait());
  // Neither more nor less than one timeout has passed on the test clock.
  EXPECT_EQ(clock_->elapsed(), 3s);
  EXPECT_TRUE(
      log.has_line("WARN skelvoran_updater::handoff core shutdown before update timed out"));
  ASSERT_TRUE(sv::testing::eventually([&] { return journal_->steps().size() == 6; }));
  // The launch follows although the shutdown never finished. /P stands where a silent attempt has
  // /S, and nothing follows /ARGS because there are no arguments to pass on.
  EXPECT_EQ(journal_->steps()[2], "launch package /P /R /UPDATE /ARGS");
}

TEST_F(UpdateHandoff, FailuresBeforeTheHandOffLeaveTheProgramRunning) {
  struct Case {
    const char* name;
    std::string requested;
    bool downloaded;
    std::function<void(const std::filesystem::path&)> change;
    std::string error;
    bool becomes_failed;
  };
  // The first two cases fail while the download is looked up and say nothing against the release;
  // the last two fail in the check of the installer and make 2.1.0 the failed version. The
  // appended text leaves the leading "MZ" in place, so only the digest can notice it.
  const Case cases[] = {
      {"another version", "2.1.1", true, {}, "no update is ready", false},
      {"no package", "2.1.0", false, {}, "update is not downloaded", false},
      {"package changed after its verification", "2.1.0", true,
       [](const std::filesystem::path& file) { std::ofstream(file, std::ios::app) << "tampered"; },
       "installer changed after verification", true},
      {"package gone", "2.1.0", true,
       [](const std::filesystem::path& file) { std::filesystem::remove(file); }, "failed to open ",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestUi ui(runtime());
    auto updater = make_handoff_updater(InstallKind::nsis(), ui);
    mark_downloaded(*updater, "2.1.0", installer_, true);
    if (!c.downloaded) {
      std::lock_guard lock(updater->state_mutex);
      updater->state.download.reset();
    }
    // Empty for the first two cases, which also keeps the reset download of the second from being
    // dereferenced.
    if (c.change) c.change(updater->state.download->package);
    auto installed = run(install_downloaded_update(updater, c.requested, true));
    ASSERT_FALSE(installed);
    // Only the start is compared, because the error for a missing file goes on with its path.
    EXPECT_TRUE(installed.error().message().starts_with(c.error)) << installed.error().full();
    EXPECT_EQ(failed_version(*updater),
              c.becomes_failed ? std::optional<std::string>("2.1.0") : std::nullopt);
    // Every case begins with the mark set, and only a failure that counts against the release
    // clears it.
    EXPECT_EQ(silent_mark(*updater), !c.becomes_failed);
    // The journal is shared by all cases, so it must still be empty after each one.
    EXPECT_TRUE(journal_->steps().empty());
    EXPECT_FALSE(std::filesystem::exists(record_path()));
  }
}

TEST_F(UpdateHandoff, InstallerThatDoesNotStartRestartsTheCurrentVersion) {
  for (const bool silent : {false, true}) {
    SCOPED_TRACE(silent ? "silent" : "interactive");
    // New objects for each round keep the steps of the first out of the counts of the second. The
    // launcher must follow the journal because it holds a pointer to it.
    journal_ = std::make_shared<HandoffJournal>();
    launcher_ = std::make_shared<JournalLauncher>(journal_);
    launcher_->installer_fails = true;
    // Removes what an earlier attempt may have left, so the check at the end speaks of this round
    // alone.
    std::filesystem::remove(record_path());
    TestUi ui(runtime());
    auto updater = make_handoff_updater(InstallKind::nsis(), ui, {"--minimized"});
    mark_downloaded(*updater, "2.1.0", installer_, silent);
    sv::testing::CapturedLog log(core::log::Level::Info);
    auto installed = run(install_downloaded_update(updater, "2.1.0", silent));
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().full(),
              "the installer did not start: ShellExecuteW failed (2): not found");
    // Seven steps instead of six: the refused launch stays in third place and the restart is added
    // between releasing the instance and the exit.
    ASSERT_TRUE(sv::testing::eventually([&] { return journal_->steps().size() == 7; }));
    // The user's own --minimized survives in both rounds; the silent one puts --auto-launch after
    // it.
    const std::string restart = silent ? "start Skelvoran.exe --minimized --auto-launch"
                                       : "start Skelvoran.exe --minimized";
    EXPECT_EQ(journal_->steps()[3], "RemoveTray");
    EXPECT_EQ(journal_->steps()[5], restart);
    EXPECT_EQ(journal_->steps()[6], "Exit 0");
    EXPECT_TRUE(log.has_line(
        "ERROR skelvoran_updater::handoff installer did not start, restarting the current "
        "version: ShellExecuteW failed (2): not found"));
    // The record is kept after a silent attempt only: the next start then
    // finds the version unchanged.
    EXPECT_EQ(std::filesystem::exists(record_path()), silent);
  }
}

TEST_F(UpdateHandoff, UnmanagedBuildNeverInstalls) {
  TestUi ui(runtime());
  auto updater = make_handoff_updater(InstallKind::unmanaged(), ui);
  // The download is complete and properly marked, so the install kind alone can be what stops the
  // attempt.
  mark_downloaded(*updater, "2.1.0", installer_);
  auto installed = run(install_downloaded_update(updater, "2.1.0", false));
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().full(), "Unmanaged cannot install updates here");
  // The refusal comes from the choice of install kind, after the lookup of the download, and so it
  // counts as a failed version.
  EXPECT_EQ(failed_version(*updater), "2.1.0");
  EXPECT_TRUE(journal_->steps().empty());
}

TEST_F(UpdateHandoff, SilentInstallWaitsForTenIdleMinutes) {
  TestUi ui(runtime());
  auto updater = make_handoff_updater(InstallKind::nsis(), ui);
  mark_downloaded(*updater, "2.1.0", installer_, true);
  // An unknown idle time and one that is a single millisecond short of 600 seconds must both hold
  // the install back.
  for (const IdleTime idle : {IdleTime(), IdleTime(599'999ms)}) {
    ui.set_idle(idle);
    install_silently(updater);
    EXPECT_TRUE(journal_->steps().empty());
    // Waiting is no failure: the mark stays, and the same updater can install further down.
    EXPECT_TRUE(silent_mark(*updater));
  }
  // Exactly the limit is enough, since only shorter times are turned away.
  ui.set_idle(600s);
  install_silently(updater);
  ASSERT_TRUE(sv::testing::eventually([&] { return journal_->steps().size() == 6; }));
  EXPECT_EQ(journal_->steps()[2], "launch package /S /R /UPDATE /ARGS --auto-launch silent");
}

TEST_F(UpdateHandoff, UnwritableProgramFolderPromptsOnceInstead) {
  TestUi ui(runtime());
  // A program folder that does not exist cannot be written.
  auto updater = make_updater(
      server_, {.executable = temp_ / "gone" / "Skelvoran.exe", .launcher = launcher_}, ui);
  // The second round sets the mark again for the same version, as if it had been cleared for
  // silent installation once more.
  for (int attempt = 0; attempt < 2; ++attempt) {
    mark_downloaded(*updater, "2.1.0", installer_, true);
    install_silently(updater);
    EXPECT_FALSE(silent_mark(*updater));
  }
  // Each round publishes a status, but the prompt is shown once, because the settings remember
  // 2.1.0 as the version already prompted for.
  ASSERT_TRUE(sv::testing::eventually([&] { return ui.statuses().size() == 2; }));
  EXPECT_EQ(ui.prompts().size(), 1U);
  EXPECT_EQ(ui.prompts()[0].details->version, "2.1.0");
  EXPECT_EQ(update_settings().prompted_version, "2.1.0");
  // The launcher writes to this journal, so an empty one shows that nothing was started.
  EXPECT_TRUE(journal_->steps().empty());
}

TEST_F(UpdateHandoff, PortableHandOffSwapsAndStartsTheNewExecutable) {
  TestUi ui(runtime());
  auto updater = make_handoff_updater(InstallKind::portable(), ui);
  const std::filesystem::path executable = updater->executable;
  // The old content makes the swap visible when the file is read again.
  sv::testing::write_file(executable, "MZ old");
  // The executable lies in a folder inside the archive, and the unpacking has to find it there.
  const std::string package =
      core::backup::test_support::zip_bytes({{"Skelvoran/Skelvoran.exe", "MZ new"}});
  mark_downloaded(*updater, "2.1.0", package);
  ASSERT_TRUE(run(install_downloaded_update(updater, "2.1.0", false)));
  EXPECT_EQ(sv::testing::read_file(executable), "MZ new");
  ASSERT_TRUE(sv::testing::eventually([&] { return journal_->steps().size() == 6; }));
  // There is no launch entry: a portable copy starts its own swapped executable, and only after
  // the instance has been released. The record is again there before the input stops.
  EXPECT_EQ(journal_->steps(), (Steps{"StopInput (record written)", "shutdown", "RemoveTray",
                                      "ReleaseInstance", "start Skelvoran.exe", "Exit 0"}));
  EXPECT_NE(sv::testing::read_file(record_path()).find("\"kind\": \"portable\""),
            std::string::npos);
}

// The portable package is checked against its signature, bound to the
// release, once more before the swap.
TEST_F(UpdateHandoff, PortablePackageIsCheckedAgainstItsReleaseAgain) {
  const std::string package = core::backup::test_support::zip_bytes({{"Skelvoran.exe", "MZ new"}});
  struct Case {
    const char* what;
    std::optional<std::string> signature;  // none: signed for 2.1.0, portable
    bool edited = false;                   // the package changed on disk
    std::string expected;                  // the start of the error's full text
  };
  // Each case breaks one bond of the signature: the bytes of the package, the version, or the
  // target. In the last two the signature itself is genuine but was made for another release or
  // another install kind.
  const Case cases[] = {
      {"edited package", std::nullopt, true, "signature verification failed"},
      {"signed for an older release",
       keys_.sign_release(package, "2.0.5", "windows-x86_64-portable"), false,
       "signature does not match this release: version:2.1.0"},
      {"signed for the installer", keys_.sign_release(package, "2.1.0", "windows-x86_64-nsis"),
       false, "signature does not match this release: target:windows-x86_64-portable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestUi ui(runtime());
    auto updater = make_handoff_updater(InstallKind::portable(), ui);
    // Written anew for every case, so the comparison below always starts from the same old
    // executable.
    sv::testing::write_file(updater->executable, "MZ old");
    mark_downloaded(*updater, "2.1.0", package, false, c.signature);
    // Edited after signing, so the signature on hand belongs to the bytes without the added text.
    if (c.edited) std::ofstream(updater->state.download->package, std::ios::app) << "edited";
    auto installed = run(install_downloaded_update(updater, "2.1.0", false));
    ASSERT_FALSE(installed);
    EXPECT_TRUE(installed.error().full().starts_with(c.expected)) << installed.error().full();
    // Unchanged content shows that the refusal came before the swap, and the empty journal below
    // that it came before the wind-down.
    EXPECT_EQ(sv::testing::read_file(updater->executable), "MZ old");
    EXPECT_EQ(failed_version(*updater), "2.1.0");
    EXPECT_TRUE(journal_->steps().empty());
  }
}

TEST_F(UpdateHandoff, RecordTimeHasTheFractionItNeeds) {
  TestUi ui(runtime());
  auto updater = make_handoff_updater(InstallKind::nsis(), ui);
  // The arguments and the silent flag keep their defaults because writing the record does not read
  // them.
  const HandoffContext context{.updater = updater, .from = "2.0.9", .to = "2.1.0"};
  // A whole second is written without a fraction, while 123,456,700 nanoseconds give all nine
  // digits, the two closing zeros included.
  for (const auto& [step, at] : std::vector<std::pair<std::chrono::nanoseconds, std::string>>{
           {0ns, "2026-03-01T10:00:00Z"}, {123'456'700ns, "2026-03-01T10:00:00.123456700Z"}}) {
    clock_->advance(step);
    // The second pass writes over the record of the first, so replacing an existing file is
    // covered as well.
    ASSERT_TRUE(write_handoff_record(context, "nsis"));
    EXPECT_EQ(nlohmann::json::parse(sv::testing::read_file(record_path()))["at"], at);
  }
  // Replacing the extension ".json" gives "update-handoff.json.tmp", the sibling the record is
  // written through; it must be gone after a successful write.
  EXPECT_FALSE(
      std::filesystem::exists(std::filesystem::path(record_path()).replace_extension(".json.tmp")));

  // With the file already gone, the removal below must still log exactly one warning instead of
  // passing over it in silence.
  std::filesystem::remove(record_path());
  sv::testing::CapturedLog log;
  handoff_remove_file_logged(core());
  ASSERT_EQ(log.lines().size(), 1U);
  EXPECT_TRUE(log.lines()[0].starts_with("WARN skelvoran_updater::handoff remove " +
                                         record_path().string() + " failed: "));
}

}  // namespace
}  // namespace sv::updater
