// The problem report on a running core: Send against a local feedback
// service (201 with a receipt, 429), the failure's "Save as File" with a
// cancelled prompt, a failed and a good save, and a report prepared through
// the dispatcher after a password-protected backup, which keeps the
// password out of everything it includes.

#include "app/preferences/view/about/feedback.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <filesystem>
#include <fstream>

#include "app/bridge/ui_integration.h"
#include "app/preferences/view/actions.h"
#include "app/preferences/view/data/data_test_support.h"
#include "app/preferences/view/view_test_support.h"
#include "core/fs/path_text.h"
#include "core/log/file_logger.h"
#include "core/ops/backup.h"
#include "core/paths/app_paths.h"
#include "core/retention/storage_usage.h"
#include "testing/https_server.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "ui/modal_layer.h"
#include "ui/text_area.h"
#include "ui/text_input.h"
#include "ui/theme.h"
#include "updater/feedback/payload.h"

namespace sv::app::preferences::view::feedback {
namespace {

using data::test_support::AnsweringDialogs;
using data::test_support::click;
using data::test_support::in_dialog;
using data::test_support::settle;
using data::test_support::toast_texts;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Drives the real dialog inside a preferences window against a local HTTPS service. A test calls
// serve() first, then send(), then waits for a dialog title, because the send finishes only while
// events are processed. Widgets are looked up afresh by object name on each access, so the helpers
// keep no pointer to a dialog that has closed.
class FeedbackOnCore : public test_support::PreferencesOnCore {
 protected:
  // Theme and en-US texts are set before the base set-up, so whatever it builds already finds
  // them; the tests compare the English wording literally.
  void SetUp() override {
    ui::install_theme(false);
    bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
    i18n::set_current_language(core::InterfaceLanguage::EnUS);
    PreferencesOnCore::SetUp();
  }
  // The reverse order of SetUp: the base is torn down while the theme is still installed.
  void TearDown() override {
    PreferencesOnCore::TearDown();
    ui::uninstall_theme_for_tests();
  }

  QWidget& window() { return *window_; }
  FeedbackDialog* dialog() { return in_dialog<FeedbackDialog>(window(), "feedback-dialog"); }
  void press(const char* button) { click(in_dialog(window(), QString::fromLatin1(button))); }
  // Empty when no dialog is open, so title_shows can poll it between one dialog closing and the
  // next one opening.
  QString dialog_title() {
    const auto* title = in_dialog<QLabel>(window(), "sv-dialog-title");
    return title != nullptr ? title->text() : QString();
  }
  bool title_shows(const char* title) {
    return sv::testing::process_events_until(
        [&] { return dialog_title() == QString::fromUtf8(title); }, 20'000);
  }
  // The "(none)" fallback makes a missing label fail differently from a label with empty text.
  std::string detail() {
    const auto* label = in_dialog<QLabel>(window(), "message-detail");
    return label != nullptr ? label->text().toStdString() : std::string("(none)");
  }

  // The service the updater configuration of this test points to.
  void serve(int status, std::string body) {
    // One route, answered with the given status and the whole body as a single piece.
    const nlohmann::json routes = {
        {"/api/v1/feedback", {{"status", status}, {"pieces", {std::move(body)}}}}};
    server_ = std::make_unique<sv::testing::HttpsServer>(routes);
    const auto config = config_dir_.path() / "updater.json";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the environment names it. The server must already exist, since its URL and
    // certificate go into the file.
    std::ofstream(config) << nlohmann::json{{"apiBase", server_->url("")},
                                            {"caFile", core::fs::path_utf8(server_->certificate())}}
                                 .dump();
    gate_ = std::make_unique<sv::testing::ScopedEnv>("SKELVORAN_SELFTEST", "1");
    config_env_ = std::make_unique<sv::testing::ScopedEnv>("SV_UPDATER_TEST_CONFIG",
                                                           core::fs::path_utf8(config));
  }

  // Opens the dialog ready with `report` and presses Send with the texts.
  void send(const sv::updater::feedback::FeedbackReport& report, const QString& description,
            const QString& email) {
    // The dialog opens before the result is sent, so each call also takes it from Loading to
    // Ready.
    auto [sender, pending] = ui::OneShot<PreparationResult>::make();
    open_feedback_dialog(*view_, std::move(pending));
    PreparedFeedback prepared;
    prepared.preview = {{"settings.json", "{}"}};
    prepared.report = report;
    sender.send(std::move(prepared));
    // Send is accepted only once the preparation is Ready, hence the wait. A failed assertion here
    // leaves only this helper; the calling test goes on and fails at its own next check.
    ASSERT_TRUE(sv::testing::process_events_until(
        [&] { return std::holds_alternative<PreparedFeedback>(dialog()->state()); }));
    dialog()->description()->setPlainText(description);
    dialog()->email()->setText(email);
    // Returns right after the press, without awaiting the outcome; callers follow with
    // title_shows.
    press("sv-dialog-ok");
  }

  // Fixed values, so a payload built later from the same report can be compared with what was sent
  // or saved.
  static sv::updater::feedback::FeedbackReport sample_report() {
    sv::updater::feedback::FeedbackReport report;
    report.version = "1.2.3";
    report.platform = "linux";
    report.os_version = "unknown";
    report.arch = "x86_64";
    report.language = "en-US";
    report.logs = {{"Skelvoran.log", "started\n"}};
    return report;
  }

  // Members are destroyed in reverse order: both environment settings end before the server stops
  // and the folder holding its configuration goes.
  sv::testing::TempDir config_dir_;
  std::unique_ptr<sv::testing::HttpsServer> server_;
  std::unique_ptr<sv::testing::ScopedEnv> gate_;
  std::unique_ptr<sv::testing::ScopedEnv> config_env_;
  // Answers save prompts from its `answers` queue and records each request in `saved`; with
  // nothing queued the prompt counts as cancelled.
  AnsweringDialogs dialogs_;
};

TEST_F(FeedbackOnCore, ASentReportShowsItsIdAndPostsTheTextsTakenAtTheSendPress) {
  serve(201, R"({"id":"1","code":"FB-7K2M9Q"})");
  const auto report = sample_report();
  send(report, QStringLiteral("It broke\n"), QStringLiteral("  ann@example.com "));
  ASSERT_TRUE(title_shows("Received. Thanks for the Feedback")) << dialog_title().toStdString();
  EXPECT_EQ(detail(), "Feedback ID: FB-7K2M9Q. Mention this ID when you contact the developer.");
  // "Sending feedback…" was replaced in place by the outcome.
  const auto& toasts = ui::window_overlays(&window())->toasts();
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_EQ(toasts[0].message.toStdString(), "Feedback sent");
  EXPECT_EQ(toasts[0].key, QStringLiteral("feedback-send"));

  const auto requests = server_->log();
  // Exactly one request: an accepted report is not posted again.
  ASSERT_EQ(requests.size(), 1u);
  const auto expected =
      sv::updater::feedback::build_feedback_payload(report, "It broke\n", "ann@example.com");
  ASSERT_TRUE(expected);
  // A byte comparison, so the payload builder has to give identical output for identical input;
  // anything varying in it, such as the current time, would break this test.
  EXPECT_EQ(sv::testing::read_file(requests[0]["body_file"].get<std::string>()), *expected);
}

TEST_F(FeedbackOnCore, ARefusedReportOffersTheSaveAndACancelledPromptShowsNothing) {
  serve(429, "{}");
  send(sample_report(), QStringLiteral("It broke"), QString());
  ASSERT_TRUE(title_shows("Couldn't Send Feedback"));
  // The detail joins two parts: the text for the error kind, here chosen by status 429, and the
  // offer to save.
  EXPECT_EQ(
      detail(),
      "Too many reports today. Try again tomorrow. You can save the report as a file and send "
      "it to the developer another way.");
  EXPECT_THAT(toast_texts(window()), ElementsAre("Feedback wasn't sent"));
  EXPECT_EQ(qobject_cast<QAbstractButton*>(in_dialog(window(), "sv-dialog-cancel"))->text(),
            QStringLiteral("Close"));

  press("sv-dialog-ok");  // Save as File; the prompt is cancelled
  ASSERT_TRUE(sv::testing::process_events_until([&] { return !dialogs_.saved.empty(); }));
  EXPECT_EQ(dialogs_.saved[0].name, QStringLiteral("Skelvoran-feedback.json.gz"));
  EXPECT_EQ(dialogs_.saved[0].directory, feedback_save_folder());
  // Lets everything the cancelled prompt might still trigger run first; without it the two checks
  // below could pass too early.
  settle();
  EXPECT_FALSE(ui::dialog_is_open(&window()));
  EXPECT_THAT(toast_texts(window()), ElementsAre("Feedback wasn't sent"));
}

TEST_F(FeedbackOnCore, SavingWritesTheBodyASendPostsOrSaysTheFolderCouldNotBeWritten) {
  serve(500, "{}");
  const auto report = sample_report();
  // A folder that cannot be written to, for any user on any system: a file
  // stands where it would be.
  sv::testing::TempDir temp;
  const auto not_a_folder = temp.path() / "not-a-folder";
  sv::testing::write_file(not_a_folder, "a file");
  const std::filesystem::path refused = not_a_folder / "Skelvoran-feedback.json.gz";
  const auto good = temp.path() / "Skelvoran-feedback.json.gz";
  // The refused target comes first, so the file read after the loop can come only from the second
  // round.
  const struct {
    std::filesystem::path target;
    const char* toast;
  } cases[] = {
      {refused, "Couldn't write the selected file. Check folder permissions and free disk space."},
      {good, "Feedback saved as a file"},
  };
  for (const auto& c : cases) {
    send(report, QStringLiteral("It broke"), QStringLiteral("ann@example.com"));
    ASSERT_TRUE(title_shows("Couldn't Send Feedback"));
    EXPECT_THAT(detail(), HasSubstr("The feedback service is temporarily unavailable."));
    // Queued before the press, because the prompt takes its answer as soon as it is asked.
    dialogs_.answers.push_back(c.target);
    press("sv-dialog-ok");
    // Two toasts are expected: the failed send at index 0, then the outcome of the save at index
    // 1.
    ASSERT_TRUE(sv::testing::process_events_until([&] { return toast_texts(window()).size() == 2; },
                                                  20'000))
        << c.target;
    EXPECT_EQ(toast_texts(window())[1], c.toast);
    // A new window starts without toasts. The wait for exactly two in the next round depends on
    // that.
    window_.reset();
    reopen();
  }
  const auto expected =
      sv::updater::feedback::build_feedback_payload(report, "It broke", "ann@example.com");
  ASSERT_TRUE(expected);
  // The saved file equals the body a send would post, e-mail address included, although the
  // service answered 500.
  EXPECT_EQ(sv::testing::read_file(good), *expected);
}

TEST_F(FeedbackOnCore, APasswordOfABackupIsInNoAttachment) {
  // Distinctive enough not to turn up by chance, and made only of letters, digits and hyphens, so
  // JSON escaping could not hide it from the searches below.
  const std::string password = "Quokka-hunter2-ZX81";
  insert_text("one record");
  // The program's own log file, as a normal start writes it.
  auto logger = core::log::FileLogger::open(core::retention::logs_dir(paths_));
  ASSERT_NE(logger, nullptr);
  core::log::set_logger(logger.get());
  const auto data_dir = core::paths::resolve_data_dir(paths_);
  ASSERT_TRUE(data_dir);
  auto exported = run(
      core::ops::export_backup(root(), *data_dir / "protected.skelvoranbak", password, false, {}));
  ASSERT_TRUE(exported) << exported.error().full();
  // The line the data page logs after a backup.
  core::log::info(kViewTarget, "history backup exported: {}", exported->path);
  // Flushed so the backup line is in the file when the report collects the logs. The global logger
  // is then cleared, as this test owns the object and destroys it on return.
  logger->logger_flush();
  core::log::set_logger(nullptr);

  preferences_run_action(*view_, "diagnostics.reportProblem");
  ASSERT_TRUE(sv::testing::process_events_until(
      [&] {
        // The null check comes first: the dialog may not be open yet during the first polls.
        return dialog() != nullptr && std::holds_alternative<PreparedFeedback>(dialog()->state());
      },
      20'000));
  // A reference into the dialog's own state, valid while the dialog exists; no events are
  // processed after this point.
  const auto& prepared = std::get<PreparedFeedback>(dialog()->state());
  std::vector<std::string> names;
  for (const auto& entry : prepared.preview) {
    names.push_back(entry.name);
    EXPECT_EQ(entry.content.find(password), std::string::npos) << entry.name;
  }
  // The order matters too, since the next check takes entry 0 to be the log.
  EXPECT_THAT(names, ElementsAre("Skelvoran.log", "settings.json", "diagnostics.json"));
  // Shows that the log really was collected; otherwise an empty attachment would pass the password
  // search.
  EXPECT_THAT(prepared.preview[0].content, HasSubstr("history backup exported: "));
  // What is sent is what is shown.
  for (const auto& log : prepared.report.logs)
    EXPECT_EQ(log.text.find(password), std::string::npos);
  // Dumping to text searches every nested key and value at once.
  EXPECT_EQ(prepared.report.diagnostics.dump().find(password), std::string::npos);
  EXPECT_EQ(prepared.report.settings.dump().find(password), std::string::npos);
  // The status objects came from the view's settings.
  EXPECT_EQ(prepared.report.diagnostics["hotkeys"]["openClipboard"]["accelerator"], "Alt+C");
  // "expected" follows the shortcut settings, not whether a hook runs: with these settings no
  // mouse hook is called for.
  EXPECT_EQ(prepared.report.diagnostics["hooks"]["mouse"]["expected"], false);
}

}  // namespace
}  // namespace sv::app::preferences::view::feedback
