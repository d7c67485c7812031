// The preparation, sending and saving of a feedback report on a running
// core with a system of the test's own.

#include "app/feedback/feedback.h"

#include <gtest/gtest.h>

#include "core/fs/path_text.h"
#include "core/paths/app_paths.h"
#include "core/retention/storage_usage.h"
#include "core/root/root_test_support.h"
#include "testing/captured_log.h"
#ifndef _WIN32
#include "testing/https_server.h"
#endif
#include "testing/temp_dir.h"
#include "updater/feedback/payload.h"

namespace sv::app::feedback {
namespace {

using core::root::test_support::RunningCore;

// Runs the collection on a started core with fixed answers in place of the real system's. The
// temporary folder doubles as the user's profile folder, so the program's own folders lie below it
// and must come out masked.
class FeedbackCollection : public RunningCore {
 protected:
  void SetUp() override {
    start();
    profile_ = core::fs::path_utf8(temp_.path());
    environment_.system_info = [] {
      os::SystemInfo info;
      info.os_name = "Windows 11 Pro 23H2";
      info.os_version = "10.0.22631.3007";
      info.cpu_threads = 8;
      // The byte 0xFF cannot occur in valid UTF-8, so this name checks the repair of system text.
      info.gpus = std::vector<std::string>{"GPU \xFF one"};
      info.elevated = false;
      // The program name starts with the user name, which has to be masked inside a longer text.
      info.foreground = {"ann-tool.exe", "same"};
      return info;
    };
    // Reads profile_ through the fixture when called, so copies of the environment may be used
    // only while the fixture lives.
    environment_.user_identity = [this] {
      return os::UserIdentity{.profile_dir = profile_, .user_name = "ann"};
    };
    environment_.uptime_seconds = [] { return std::optional<std::uint64_t>(42); };
    // info.display_scales is left unset above, so the collection has to fall back to these; the
    // empty entry stands for a monitor of unknown scale.
    environment_.display_scales = std::vector<std::optional<double>>{1.5, std::nullopt};
    environment_.version = "1.2.3";
  }

  std::filesystem::path log_file(std::string_view name) const {
    return core::retention::logs_dir(paths_) / name;
  }
  // Dereferences the folder without a check, so the test's paths must yield a config folder.
  std::filesystem::path settings_file() const {
    return *core::paths::config_dir_path(paths_) / "settings.json";
  }

  // Runs the collection directly on the test's thread, without the item count task. The count of 3
  // is made up and has nothing to do with the items stored.
  FeedbackResult<PreparedFeedback> collect(std::optional<std::int64_t> count = 3) {
    return collect_feedback_report(core(), core::settings::settings_default(),
                                   Json{{"openClipboard", {{"accelerator", "Alt+C"}}}},
                                   Json{{"paused", false}}, Json{{"mouse", nullptr}}, count,
                                   environment_);
  }

  // Keeps the order of the entries, since the tests check the order as well as the names.
  static std::vector<std::string> preview_names(const PreparedFeedback& prepared) {
    std::vector<std::string> names;
    for (const auto& entry : prepared.preview) names.push_back(entry.name);
    return names;
  }

  std::string profile_;
  FeedbackEnvironment environment_;
};

TEST_F(FeedbackCollection, MaskedDiagnosticsSettingsAndLogs) {
  // One line covers three cases: the user name, the profile path and an invalid byte.
  sv::testing::write_file(log_file("Skelvoran.log"), "ann opened " + profile_ + "/notes\xFF\n");
  // "annabel" starts with the user name but is a different word, so it must come through unmasked.
  sv::testing::write_file(log_file("Skelvoran.log.1"), "annabel was here\n");
  // Written as JSON, the backslashes of a Windows profile path escaped.
  sv::testing::write_file(settings_file(), Json{{"general", {{"folder", profile_ + "/x"}}}}.dump());

  auto prepared = collect();
  ASSERT_TRUE(prepared);
  EXPECT_EQ(preview_names(*prepared),
            (std::vector<std::string>{"Skelvoran.log", "Skelvoran.log.1", "settings.json",
                                      "diagnostics.json"}));
  const FeedbackReport& report = prepared->report;
  ASSERT_EQ(report.logs.size(), 2u);
  EXPECT_EQ(report.logs[0].name, "Skelvoran.log");
  // "ann" became <user>, the profile folder became %USERPROFILE%, and the byte 0xFF became U+FFFD.
  EXPECT_EQ(report.logs[0].text, "<user> opened %USERPROFILE%/notes\uFFFD\n");
  EXPECT_EQ(report.logs[1].text, "annabel was here\n");
  // What the form shows must be the very text the report carries.
  EXPECT_EQ(prepared->preview[0].content, report.logs[0].text);
  EXPECT_EQ(report.settings.dump(), R"({"general":{"folder":"%USERPROFILE%/x"}})");

  const Json& d = report.diagnostics;
  std::vector<std::string> keys;
  for (const auto& [key, value] : d.items()) keys.push_back(key);
  // Compares the order too, which holds because the diagnostics are an ordered_json.
  EXPECT_EQ(keys, (std::vector<std::string>{"app", "system", "hotkeys", "triggers", "hooks",
                                            "foreground", "clipboard", "extensions",
                                            "settingsChanged", "quickPaste", "doubleTapSide"}));
  EXPECT_EQ(d["app"]["version"], "1.2.3");
  EXPECT_EQ(d["app"]["environment"], "dev");
  EXPECT_EQ(d["app"]["portable"], false);
  EXPECT_EQ(d["app"]["uptimeSeconds"], 42);
  // The folders below the profile, in the platform's own separators.
  const std::string below_profile =
      "%USERPROFILE%" + core::fs::path_utf8(std::filesystem::path("/").make_preferred());
  // Only the start is compared, as the rest of the path depends on the folder layout.
  EXPECT_TRUE(d["app"]["dataDir"].get<std::string>().starts_with(below_profile))
      << d["app"]["dataDir"];
  EXPECT_TRUE(d["app"]["logDir"].get<std::string>().starts_with(below_profile));
  EXPECT_EQ(d["system"]["osVersion"], "10.0.22631.3007");
  // The language of the default settings, which collect() passes in.
  EXPECT_EQ(d["system"]["language"], "zh-CN");
  // SetUp gives no model, and an unset text is null rather than missing.
  EXPECT_EQ(d["system"]["model"], nullptr);
  EXPECT_EQ(d["system"]["gpus"].dump(), "[\"GPU \uFFFD one\"]");
  EXPECT_EQ(d["system"]["displayScales"].dump(), "[1.5,null]");
  // The hyphen ends the word "ann", so the name is masked here although it was not in "annabel".
  EXPECT_EQ(d["foreground"].dump(), R"({"exe":"<user>-tool.exe","privilege":"same"})");
  EXPECT_EQ(d["clipboard"]["itemCount"], 3);
  // The running core has a database file; its size varies, so only the type is checked.
  EXPECT_TRUE(d["clipboard"]["databaseBytes"].is_number());
  EXPECT_EQ(d["clipboard"]["watcherRunning"], core().watcher_running.load());
  EXPECT_EQ(d["extensions"].dump(), "[]");
  // The current settings are the defaults here, so the diff is an empty object.
  EXPECT_EQ(d["settingsChanged"].dump(), "{}");
  // quickPaste and doubleTapSide are reported even when they equal the defaults and are therefore
  // absent from settingsChanged.
  EXPECT_EQ(d["quickPaste"].dump(), R"({"enabled":false,"modifiers":"controlShift"})");
  EXPECT_EQ(d["doubleTapSide"], "any");
  // Index 3 is diagnostics.json, because both logs and the settings come before it.
  EXPECT_EQ(prepared->preview[3].content, d.dump(2));

  EXPECT_EQ(report.version, "1.2.3");
  EXPECT_EQ(report.os_version, "10.0.22631.3007");
  EXPECT_EQ(report.arch, "x86_64");
  EXPECT_EQ(report.language, "zh-CN");
#ifdef _WIN32
  EXPECT_EQ(report.platform, "windows");
#else
  EXPECT_EQ(report.platform, "linux");
#endif
  // The preparation leaves the description empty; sending and saving receive it as a separate
  // argument.
  EXPECT_TRUE(report.description.empty());
}

TEST_F(FeedbackCollection, SettingsFileThatIsNoObjectIsNull) {
  // Valid JSON that is no object, text that is no JSON, and no file at all: three different exits
  // of the settings reader with the same result.
  const std::optional<std::string> files[] = {"[1,2]", "{not json", std::nullopt};
  for (const auto& file : files) {
    // Removing a file that is not there is no error, so the first round needs no special case.
    std::filesystem::remove(settings_file());
    if (file) sv::testing::write_file(settings_file(), *file);
    auto prepared = collect(std::nullopt);
    ASSERT_TRUE(prepared);
    EXPECT_TRUE(prepared->report.settings.is_null()) << file.value_or("missing");
    // No log files: the preview starts with the settings.
    ASSERT_EQ(prepared->preview.size(), 2u);
    EXPECT_EQ(prepared->preview[0].name, "settings.json");
    EXPECT_EQ(prepared->preview[0].content, "null");
    EXPECT_EQ(prepared->report.diagnostics["clipboard"]["itemCount"], nullptr);
  }
  // Without an osVersion the report says "unknown".
  environment_.system_info = [] { return os::SystemInfo{}; };
  auto prepared = collect();
  ASSERT_TRUE(prepared);
  EXPECT_EQ(prepared->report.os_version, "unknown");
  // An empty SystemInfo has no scales either, so the environment's are used again.
  EXPECT_EQ(prepared->report.diagnostics["system"]["displayScales"].dump(), "[1.5,null]");
}

// Goes through the coroutine, so the count comes from the stored items and not from the argument
// that collect() makes up.
TEST_F(FeedbackCollection, PrepareCountsTheItems) {
  insert_text("one");
  insert_text("two");
  auto body = [this]() -> asio::awaitable<Result<FeedbackResult<PreparedFeedback>>> {
    // Named first: g++ 12 destroys temporaries of a co_await's arguments twice.
    core::settings::Settings settings = core::settings::settings_default();
    // Left null: the preparation puts these values into the diagnostics without looking inside
    // them.
    Json hotkeys;
    Json triggers;
    Json hooks;
    std::shared_ptr<core::root::CoreRoot> core_root = root();
    FeedbackEnvironment environment = environment_;
    co_return co_await prepare_feedback(std::move(settings), std::move(hotkeys),
                                        std::move(triggers), std::move(hooks), std::move(core_root),
                                        std::move(environment));
  };
  auto prepared = run(body());
  // The outer result says that the coroutine ran through, the inner one that the report was
  // prepared.
  ASSERT_TRUE(prepared);
  ASSERT_TRUE(*prepared);
  EXPECT_EQ((*prepared)->report.diagnostics["clipboard"]["itemCount"], 2);
}

TEST_F(FeedbackCollection, SaveWritesWhatASendWouldPost) {
  sv::testing::CapturedLog log;
  auto prepared = collect();
  ASSERT_TRUE(prepared);
  const FeedbackReport report = prepared->report;
  // Saves a fresh copy of the report on each call, since save_feedback_file consumes the one it
  // gets.
  const auto save = [this, &report](std::string description, std::filesystem::path path) {
    // The values come in as parameters because the coroutine may outlive the lambda object, and
    // with it any captures.
    auto body = [](core::runtime::RuntimeHandle runtime, FeedbackReport r, std::string d,
                   std::filesystem::path p) -> asio::awaitable<Result<FeedbackResult<void>>> {
      std::string email;
      co_return co_await save_feedback_file(std::move(runtime), std::move(r), std::move(d),
                                            std::move(email), std::move(p));
    };
    auto saved = run(body(runtime(), report, std::move(description), std::move(path)));
    EXPECT_TRUE(saved);
    // Unavailable is not a kind the checks below expect, so a run that broke off cannot pass for
    // one of the expected failures.
    return saved ? *saved : FeedbackResult<void>(tl::unexpected(FeedbackErrorKind::Unavailable));
  };

  const auto target = temp_ / "out" / "Skelvoran-feedback.json.gz";
  // The save does not create folders, as the failing save into "missing/dir" below shows.
  std::filesystem::create_directories(target.parent_path());
  ASSERT_TRUE(save("It broke", target));
  // Compares whole files, so it relies on build_feedback_payload giving the same bytes for the
  // same input.
  auto expected = sv::updater::feedback::build_feedback_payload(report, "It broke", "");
  ASSERT_TRUE(expected);
  EXPECT_EQ(sv::testing::read_file(target), *expected);

  // Two spaces count as an empty description. The payload is refused before anything is written,
  // so the good file at the same path stays.
  EXPECT_EQ(save("  ", target).error(), FeedbackErrorKind::DescriptionLength);
  EXPECT_EQ(save("It broke", temp_ / "missing" / "dir" / "f.gz").error(), FeedbackErrorKind::Save);
  EXPECT_EQ(sv::testing::read_file(target), *expected) << "a refused save leaves the file";
  // Exactly two warnings in the order of the failures; the successful first save adds none.
  EXPECT_EQ(log.warnings(),
            (std::vector<std::string>{
                "feedback file was not saved: description must be 1-5000 characters",
                "feedback file was not saved: feedback file could not be written"}));
}

TEST_F(FeedbackCollection, SendWithoutEndpointIsLogged) {
  sv::testing::CapturedLog log;
  auto body = [this]() -> asio::awaitable<Result<FeedbackResult<std::string>>> {
    core::runtime::RuntimeHandle handle = runtime();
    // A default config names no endpoint, so the submission ends with NoEndpoint and needs no
    // server.
    sv::updater::UpdaterConfig config;
    FeedbackReport report;
    std::string description = "It broke";
    std::string email;
    co_return co_await send_feedback(std::move(handle), std::move(config), std::move(report),
                                     std::move(description), std::move(email));
  };
  auto sent = run(body());
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->error(), FeedbackErrorKind::NoEndpoint);
  // The line includes the level and the log target, so a change to either breaks this check as
  // well.
  EXPECT_TRUE(
      log.has_line("WARN Skelvoran::platform::feedback feedback was not sent: no feedback "
                   "endpoint is configured"));
}

// Against the scripted HTTPS server, a Python program that a Windows build
// cannot start.
#ifndef _WIN32
TEST_F(FeedbackCollection, SentAndSavedBytesAreTheSame) {
  sv::testing::CapturedLog log;
  // Gives the report a log, so the compared bodies carry an attachment too.
  sv::testing::write_file(log_file("Skelvoran.log"), "ann started\n");
  auto prepared = collect();
  ASSERT_TRUE(prepared);
  // The server answers with both an id and a code; the code is what send_feedback must return.
  const nlohmann::json routes = {
      {"/api/v1/feedback", {{"status", 201}, {"pieces", {R"({"id":"7","code":"FB-9XK2TW"})"}}}}};
  sv::testing::HttpsServer server(routes);
  sv::updater::UpdaterConfig config;
  config.api_base = server.url("");
  // The client is given the server's own certificate as its CA file, so that it can verify the
  // HTTPS connection.
  config.ca_file = core::fs::path_utf8(server.certificate());
  const std::filesystem::path saved = temp_ / "Skelvoran-feedback.json.gz";

  auto body = [](core::runtime::RuntimeHandle runtime, sv::updater::UpdaterConfig c,
                 FeedbackReport report,
                 std::filesystem::path path) -> asio::awaitable<Result<std::string>> {
    // Sending consumes its report, so it gets a copy and the original is left for the save.
    // Description and email are likewise copied first and moved second.
    FeedbackReport copy = report;
    std::string description = "It broke";
    std::string email = "ann@example.com";
    auto sent = co_await send_feedback(runtime, std::move(c), std::move(copy), description, email);
    auto written = co_await save_feedback_file(runtime, std::move(report), std::move(description),
                                               std::move(email), std::move(path));
    // Either failure ends the run with one error, so the checks below start from a report that was
    // both sent and saved.
    if (!sent || !written) co_return sv::fail("not sent or not saved");
    co_return std::move(*sent);
  };
  auto code = run(body(runtime(), config, prepared->report, saved));
  ASSERT_TRUE(code) << code.error().full();
  EXPECT_EQ(*code, "FB-9XK2TW");
  EXPECT_TRUE(log.has_line("INFO Skelvoran::platform::feedback feedback sent: FB-9XK2TW"));
  const auto requests = server.log();
  // One request means that the accepted report was not posted again.
  ASSERT_EQ(requests.size(), 1u);
  // body_file names the file in which the server kept the received body; it must match the saved
  // file byte for byte.
  EXPECT_EQ(sv::testing::read_file(requests[0]["body_file"].get<std::string>()),
            sv::testing::read_file(saved));
}
#endif

}  // namespace
}  // namespace sv::app::feedback
