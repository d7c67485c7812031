// The update client at start on a running test core: the hand-off record
// of an earlier installation, the updater it builds with the test
// configuration against the scripted HTTPS server, and the two loops of the
// UI thread with the entities and the steps they reach.

#include "app/update/update_client.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QSignalSpy>
#include <cstdlib>
#include <fstream>

#include "app/clipboard/view/header.h"
#include "app/health/crash.h"
#include "app/update/handoff_record.h"
#include "app/update/update_window.h"
#include "os/mouse.h"
#include "core/paths/app_paths.h"
#include "core/root/root_test_support.h"
#include "testing/captured_log.h"
#include "testing/https_server.h"
#include "testing/widget_test.h"
#include "ui/button.h"
#include "updater/service.h"
#include "updater/updater_test_support.h"
#include "testing/scoped_env.h"

namespace sv::app::update {
namespace {

using namespace std::chrono_literals;
using sv::testing::process_events_until;
using sv::updater::UpdateDetails;
using sv::updater::UpdateStatus;

// Starts clients over the core of RunningCore with version, paths, idle time and clock fixed, so
// that a test varies only the platform callbacks and whether there is a core. What the loops post
// to the UI thread runs only while a test pumps events.
class UpdateClientTest : public core::root::test_support::RunningCore {
 protected:
  void SetUp() override { start(); }

  // The executable path lies in a temporary directory and is detected as Unmanaged, which the
  // expected "updater ready" line relies on. Quit hooks are recorded by name and not run, so each
  // test with an updater has to call stop_service itself.
  std::unique_ptr<UpdateClient> start_client(HandoffPlatform platform = {}, bool with_core = true) {
    return start_update_client({
        .core = with_core ? root() : nullptr,
        .context = &context_,
        .platform = std::move(platform),
        .add_quit_hook = [this](std::string name,
                                std::function<void()>) { quit_hooks_.push_back(name); },
        .running_version = "2.0.9",
        .executable = temp_.path() / "program" / "skelvoran",
        .idle = [] { return sv::updater::IdleTime(601s); },
        .clock = clock_,
        .temporary_dir = update_temp_.path(),
    });
  }

  // The service ends at its next wait.
  static void stop_service(const UpdateClient& client) {
    if (client.updater()) sv::updater::updater_stop_service(*client.updater());
  }

  // Must name the same path as build_updater, or the tests would write records that the client
  // does not look at.
  [[nodiscard]] std::filesystem::path handoff_file() const {
    return core::paths::environment_data_dir(paths_) / std::string(kHandoffRecordFile);
  }

  // Runs `step` on the core runtime and the UI loop until it is done.
  bool run_on_runtime(std::function<asio::awaitable<void>()> step) {
    // Shared with the task, which may still be running when the wait below gives up.
    auto done = std::make_shared<std::atomic<bool>>(false);
    // The step is a parameter so that the coroutine frame owns it, captures included, while it is
    // suspended.
    auto task = [](std::function<asio::awaitable<void>()> body,
                   std::shared_ptr<std::atomic<bool>> flag) -> asio::awaitable<Result<void>> {
      co_await body();
      *flag = true;
      co_return Result<void>{};
    };
    (void)runtime().spawn(task(std::move(step), done));
    // The steps await answers given on the UI thread, so this thread has to pump events instead of
    // blocking. The flag is set after the step, so what the step wrote can be read once true is
    // seen here.
    return process_events_until([&] { return done->load(); });
  }

  // Receives the messages of both loops. It outlives the clients, which are locals of the tests.
  QObject context_;
  std::vector<std::string> quit_hooks_;
  // Shared with the updater, so a test can advance the time its service sleeps on.
  std::shared_ptr<sv::updater::test_support::ManualClock> clock_ =
      std::make_shared<sv::updater::test_support::ManualClock>(
          sv::updater::test_support::test_clock_start());
  sv::testing::TempDir update_temp_;
};

// The lines of the updater's own targets.
std::vector<std::string> updater_lines(const sv::testing::CapturedLog& log) {
  std::vector<std::string> lines;
  for (const std::string& line : log.lines()) {
    // The leading space ties the match to the start of the target, as in "INFO skelvoran_updater
    // updater ready"; longer targets that begin the same way match too.
    if (line.find(" skelvoran_updater") != std::string::npos) lines.push_back(line);
  }
  return lines;
}

TEST_F(UpdateClientTest, TheHandoffRecordIsReadOnceAndOnlyAnotherTargetVersionNeedsConfirmation) {
  const std::string ready = "INFO skelvoran_updater updater ready: Unmanaged";
  const std::string record =
      R"({"version":1,"from":"2.0.8","to":"TO","kind":"nsis","at":"2026-01-05T10:00:00Z"})";
  // Replaces the two letters of the placeholder: "2.1.0" turns "to":"TO" into "to":"2.1.0". The
  // key is lower case, so find does not stop at it.
  const auto with_to = [&](const std::string& to) {
    std::string text = record;
    return text.replace(text.find("TO"), 2, to);
  };
  struct Case {
    const char* name;
    std::optional<std::string> content;  // none: a directory of that name
    std::optional<std::string> pending;
  };
  // The running version is 2.0.9, so only the readable record for 2.1.0 leaves a pending version.
  // The last case differs from that one in its format number alone, which shows that the number is
  // what rules it out.
  const Case cases[] = {
      {"the update took", with_to("2.0.9"), std::nullopt},
      {"another version", with_to("2.1.0"), "2.1.0"},
      {"a directory of that name", std::nullopt, std::nullopt},
      {"invalid JSON", std::string("{\"version\":1,"), std::nullopt},
      {"format version 2",
       R"({"version":2,"from":"2.0.8","to":"2.1.0","kind":"nsis","at":"2026-01-05T10:00:00Z"})",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.content) {
      sv::testing::write_file(handoff_file(), *c.content);
    } else {
      std::filesystem::create_directory(handoff_file());
    }
    // Has to exist before the client starts, since the lines under test are written during the
    // start.
    sv::testing::CapturedLog log(core::log::Level::Info);
    const auto client = start_client();
    ASSERT_TRUE(client->updater());
    std::vector<std::string> expected{ready};
    if (c.pending) {
      expected.push_back("WARN skelvoran_updater update to " + *c.pending +
                         ", did not take; requiring manual confirmation");
    }
    // Compares the complete list, so an unreadable record must not add a line under the updater's
    // targets either.
    EXPECT_EQ(updater_lines(log), expected);
    {
      // The service is already running beside this thread, hence the lock around the read.
      std::lock_guard lock(client->updater()->failed_version_mutex);
      EXPECT_EQ(client->updater()->failed_install_version, c.pending);
    }
    // A file is gone once read; a directory is left alone.
    EXPECT_EQ(std::filesystem::exists(handoff_file()), !c.content);
    stop_service(*client);
    // Clears the directory for the next case. Where a file was written it is already gone,
    // rejected records included, and remove does nothing.
    std::filesystem::remove(handoff_file());
  }
  // Nothing there: no record, no line of its own.
  sv::testing::CapturedLog log(core::log::Level::Info);
  const auto client = start_client();
  EXPECT_EQ(updater_lines(log), std::vector<std::string>{ready});
  EXPECT_EQ(quit_hooks_.back(), "updater service stop");
  stop_service(*client);
}

TEST_F(UpdateClientTest, TheFirstAutomaticCheckLeavesItsReleaseInTheUpdateState) {
  sv::testing::HttpsServer server;
  server.set_routes({{"/latest.json",
                      {{"pieces",
                        {sv::updater::test_support::manifest_of(
                             "2.1.0", {{"linux-x86_64", server.url("/skelvoran.tar.gz")}})
                             .dump()}}}}});
  const auto config = temp_.path() / "updater-test.json";
  sv::testing::write_file(config, nlohmann::json{{"updateEndpoints", {server.url("/latest.json")}},
                                                 {"caFile", server.certificate().string()}}
                                      .dump());
  // Both variables must be set before the client starts, because the configuration is loaded while
  // the updater is being built.
  sv::testing::set_env("SKELVORAN_SELFTEST", "1");
  sv::testing::set_env("SV_UPDATER_TEST_CONFIG", config.string().c_str());
  const auto client = start_client();
  platform::UpdateState* state = platform::update_state_host();
  ASSERT_NE(state, nullptr);
  EXPECT_FALSE(state->status().details) << "a release before any check";
  clipboard::Header header;
  auto* badge = header.findChild<ui::Button*>(QStringLiteral("clipboard-header-update"));
  ASSERT_NE(badge, nullptr);
  // A child of a hidden widget is never visible in Qt, so without this the check that the badge
  // stays hidden would prove nothing.
  header.show();

  // The clock moves only after the service has begun its 8 s sleep, so the advance is sure to meet
  // a waiting sleeper.
  ASSERT_TRUE(clock_->wait_for_sleep(8s));
  clock_->advance(8s);
  // Given a longer limit of its own, as a real HTTPS exchange with the test server has to finish
  // first.
  ASSERT_TRUE(process_events_until([&] { return state->status().details.has_value(); }, 30'000));
  EXPECT_EQ(state->status().details->version, "2.1.0");
  EXPECT_EQ(state->status().target, sv::updater::InstallKind::unmanaged());
  EXPECT_FALSE(state->status().prompt_allowed);
  EXPECT_FALSE(badge->isVisible()) << "an Unmanaged copy offered its update";

  // A status the user may be asked about shows the new version.
  UpdateStatus offered = state->status();
  // Target and prompt flag are all that change and the release stays 2.1.0, so the badge appears
  // because of these two. The status then takes the normal way through the channel and the host
  // loop.
  offered.target = sv::updater::InstallKind::nsis();
  offered.prompt_allowed = true;
  client->ui().ui_status_changed(offered);
  ASSERT_TRUE(process_events_until([&] { return badge->isVisible(); }));
  EXPECT_EQ(state->status(), offered);
  stop_service(*client);
}

TEST_F(UpdateClientTest, TheHostLoopAnswersIdleKeepsTheExtensionStateAndOpensTheWindowForAPrompt) {
  const auto client = start_client();
  platform::ExtensionState* extensions = platform::extension_state_global();
  ASSERT_NE(extensions, nullptr);
  // Attached before anything is posted, so the one expected change cannot be missed.
  QSignalSpy changed(extensions, &platform::ExtensionState::changed);

  sv::updater::IdleTime idle;
  const sv::updater::UpdaterUi& ui = client->ui();
  // The await ends only when the host loop has run the fixture's idle rule on the UI thread and
  // sent back its 601 s.
  ASSERT_TRUE(
      run_on_runtime([&]() -> asio::awaitable<void> { idle = co_await ui.ui_idle_time(); }));
  EXPECT_EQ(idle, sv::updater::IdleTime(601s));

  ui.ui_extension_changed("ocr");
  // Meets all three conditions of update_prompt_wanted: a release is offered, the target is Nsis
  // and the flag is true. The extension text was posted earlier on the same channel and is
  // therefore handled first.
  UpdateStatus prompt{"2.0.9", UpdateDetails{.version = "2.1.0"}, sv::updater::InstallKind::nsis(),
                      true};
  ui.ui_prompt_update(prompt);
  ASSERT_TRUE(process_events_until([&] { return changed.count() == 1; }));
  EXPECT_EQ(extensions->text(), "ocr");
  // The prompt opens the update window over the running updater.
  ASSERT_TRUE(process_events_until([&] { return update_window_host() != nullptr; }));
  EXPECT_EQ(update_window_host()->state().status, prompt);
  update_window_host()->close_window();
  // The window goes away through Qt's deferred deletion, which is carried out here explicitly so
  // that the next check sees no window.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(update_window_host(), nullptr);
  stop_service(*client);
}

// The keyboard layer's hook, counted.
class CountingKeyboard final : public os::KeyboardLayer {
 public:
  Result<void> hook_start(std::uint64_t, std::uint64_t) override { return {}; }
  void hook_stop() override { ++stops; }
  Result<void> send_key_sequence(std::span<const os::KeyStep>) override { return {}; }
  bool any_key_down(std::span<const os::KeyStep>) override { return false; }
  int stops = 0;
};

// Overrides nothing; it just gives the starter below a thread object to return.
class IdleMouseThread final : public os::MouseHookThread {};

// Keeps a net count: a registration adds one and an unregistration takes one away, so 0 means that
// everything registered was released again.
class RecordingRegistrar final : public os::HotkeyRegistrar {
 public:
  Result<void> register_hotkey(const os::KeyChord&, std::uint32_t) override {
    ++registered;
    return {};
  }
  Result<void> unregister_hotkey(const os::KeyChord&, std::uint32_t) override {
    --registered;
    return {};
  }
  int registered = 0;
};

TEST_F(UpdateClientTest, StopInputTakesTheHotkeysThePanelAndTheHookAwayBeforeItAnswers) {
  // The round without hotkeys hands out a null pointer and shows that the panel and the hook are
  // still dealt with.
  for (const bool with_hotkeys : {false, true}) {
    SCOPED_TRACE(with_hotkeys ? "with hotkeys" : "without hotkeys");
    RecordingRegistrar registrar;
    os::Hotkeys hotkeys(registrar);
    hotkeys.register_hotkeys(core::settings::Shortcuts{});
    // Kept for the round without hotkeys, where the count must stay exactly as it is now.
    const int registered = registrar.registered;
    ASSERT_GT(registered, 0);
    CountingKeyboard keyboard;
    // One object serves both rounds, so each round installs its starter and trigger again.
    os::MouseHook& mouse = os::mouse_hook();
    mouse.set_starter([]() -> Result<std::unique_ptr<os::MouseHookThread>> {
      return std::make_unique<IdleMouseThread>();
    });
    // Gives the hook a reason to run; otherwise finding it stopped later would say nothing about
    // the stop.
    ASSERT_TRUE(mouse.set_trigger(os::MouseButton::Middle));
    int hides = 0;
    const auto client = start_client({
        .hotkeys = [&]() -> os::Hotkeys* { return with_hotkeys ? &hotkeys : nullptr; },
        .keyboard = [&]() -> os::KeyboardLayer* { return &keyboard; },
        .hide_panel = [&] { ++hides; },
    });
    const sv::updater::HandoffHost& host = client->handoff();
    // No events are pumped between the answer and the checks below, so whatever they find was done
    // before the answer was sent.
    ASSERT_TRUE(
        run_on_runtime([&]() -> asio::awaitable<void> { co_await host.handoff_stop_input(); }));
    EXPECT_EQ(hides, 1);
    EXPECT_EQ(keyboard.stops, 1);
    EXPECT_FALSE(mouse.running());
    // The panel's hide ends its outside-click watch, which leaves the hook off.
    ASSERT_TRUE(mouse.watch_outside_clicks(false));
    EXPECT_FALSE(mouse.running());
    EXPECT_EQ(registrar.registered, with_hotkeys ? 0 : registered);
    // No later settings change registers them again.
    hotkeys.register_hotkeys(core::settings::Shortcuts{});
    // With hotkeys the count stays 0 although register_hotkeys was called again; without them the
    // same shortcuts leave the earlier count unchanged.
    EXPECT_EQ(registrar.registered, with_hotkeys ? 0 : registered);
    stop_service(*client);
  }
}

TEST_F(UpdateClientTest, TheExitWritesTheWatchdogStopBeforeTheQuitAndKeepsItsCode) {
  const auto state_dir = temp_.path() / "state";
  std::filesystem::create_directories(state_dir);
  health::CrashContext crash;
  crash.watchdog_stop_path = state_dir / "watchdog-stop";
  // Must precede the exit, which takes the path of the watchdog file from this context.
  health::set_crash_context(crash);
  std::vector<std::string> steps;
  std::string watchdog_stop_at_quit;
  const auto client = start_client({
      .remove_tray = [&] { steps.push_back("remove tray"); },
      .release_instance = [&] { steps.push_back("release instance"); },
      .quit =
          [&] {
            // Reads the file at the very moment of quitting, so the process id found in it proves
            // that the file was written earlier.
            std::ifstream in(*crash.watchdog_stop_path);
            std::getline(in, watchdog_stop_at_quit);
            steps.push_back("quit");
          },
  });
  const sv::updater::HandoffHost& host = client->handoff();
  // Each step is awaited before the next one is sent, which fixes the order of the first two
  // entries.
  ASSERT_TRUE(
      run_on_runtime([&]() -> asio::awaitable<void> { co_await host.handoff_remove_tray(); }));
  ASSERT_TRUE(
      run_on_runtime([&]() -> asio::awaitable<void> { co_await host.handoff_release_instance(); }));
  // Removing the tray and releasing the instance do not count as a hand-off; the exit command
  // alone changes this state.
  EXPECT_FALSE(update_handed_off());
  EXPECT_EQ(update_handoff_exit_code(), 0);

  // Posted without an answer to await, so the test pumps events until the third step shows up. The
  // code 7 differs from the default 0 and must survive the quit.
  host.updater_handoff_to_main_thread(7);
  ASSERT_TRUE(process_events_until([&] { return steps.size() == 3; }));
  EXPECT_EQ(steps, (std::vector<std::string>{"remove tray", "release instance", "quit"}));
  EXPECT_EQ(watchdog_stop_at_quit, std::to_string(::getpid()));
  EXPECT_TRUE(update_handed_off());
  EXPECT_EQ(update_handoff_exit_code(), 7);
  stop_service(*client);
}

TEST_F(UpdateClientTest, WithoutACoreTheChannelsExistButNoHandoffIsRehearsed) {
  sv::testing::CapturedLog log;
  // The early return for a missing core comes after the client is published: both channel globals
  // are set, while the updater and the entities are absent.
  const auto client = start_client({}, false);
  EXPECT_NE(updater_ui_global(), nullptr);
  EXPECT_NE(handoff_host_global(), nullptr);
  EXPECT_EQ(updater_global(), nullptr);
  EXPECT_EQ(platform::update_state_host(), nullptr);
  handoff_rehearsal(7);
  // The whole log is compared, so starting without a core must not log anything at the captured
  // level either.
  EXPECT_EQ(log.lines(), std::vector<std::string>{"WARN Skelvoran::platform::probe the updater "
                                                  "is not running; no handoff to rehearse"});
}

}  // namespace
}  // namespace sv::app::update
