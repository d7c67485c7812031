// The run-as-administrator row against a real core with an elevation that
// accepts or refuses: what the switch shows, what is stored, the single
// instance's hand-over and the toast of a start that did not happen.

#include "app/preferences/view/general/run_as_admin.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

#include "app/i18n/i18n.h"
#include "app/platform/admin_restart.h"
#include "app/preferences/view/view_test_support.h"
#include "app/preferences/view/view_text.h"
#include "testing/captured_log.h"
#include "ui/overlay.h"
#include "ui/toggle.h"

namespace sv::app::preferences::view {
namespace {

using test_support::element;

// Stands in for the system's elevation service. Creating and removing the task succeed, so
// `accepts` alone decides whether a start goes through, and `elevated` is what the process claims
// to be.
class AcceptingOrRefusingElevation final : public os::ElevationService {
 public:
  bool available() const override { return true; }
  bool process_is_elevated() override { return elevated; }
  Result<void> create_admin_task(std::string_view, const std::filesystem::path&) override {
    return {};
  }
  Result<void> remove_admin_task(std::string_view) override { return {}; }
  bool run_admin_task(std::string_view task, const std::filesystem::path&,
                      std::span<const std::string>) override {
    // Noted before the answer is given, so refused starts are in the list as well.
    started.emplace_back(task);
    return accepts;
  }

  bool accepts = false;
  bool elevated = false;
  std::vector<std::string> started;
};

// Puts a restart host with recording callbacks behind the window. The order of release, reacquire
// and quit ends up in steps_, and nothing really quits.
class RunAsAdmin : public test_support::PreferencesOnCore {
 protected:
  void SetUp() override {
    // The core must be started first, because the host record takes its root.
    start();
    host_record_ = std::make_shared<platform::AdminRestartHost>(
        platform::AdminRestartHost{.core = root(),
                                   .elevation = elevation_,
                                   .task = "SkelvoranAdmin",
                                   .instance = {.release = [this] { steps_.push_back("release"); },
                                                .reacquire = [this]() -> Result<void> {
                                                  steps_.push_back("reacquire");
                                                  return {};
                                                }},
                                   .quit = [this] { steps_.push_back("quit"); }});
    reopen_with_elevation();
  }

  // A window of a desktop with elevation, on the present settings.
  void reopen_with_elevation() {
    // The row composes its status when its texts are set, so a test that changes `elevated` needs
    // a new window to see it. The host record is shared and carries over from one window to the
    // next.
    reopen({.core = nullptr,
            .core_events = nullptr,
            .scope = {.portable = false, .windows_facilities = true},
            .selftest = false,
            .autostart_is_enabled = {},
            .open_link = {},
            .admin_restart = host_record_});
  }

  // The row is one of the general page's folded ones.
  ui::Switch* admin_switch() {
    // The call toggles, so making it on an unfolded page would fold the row away again. The switch
    // is looked up on each call because reopening replaces the window.
    if (!view_->expanded_tabs().contains(PreferenceTab::General)) {
      view_->more_options_toggle(PreferenceTab::General);
    }
    return element<ui::Switch>(*window_, "run-as-admin");
  }
  // Switches it on and answers the confirmation with `answer`.
  void switch_on(const char* answer) {
    // A failed assertion leaves only this helper, not the test that called it.
    ASSERT_NE(admin_switch(), nullptr);
    QTest::mouseClick(admin_switch(), Qt::LeftButton);
    QAbstractButton* choice = nullptr;
    // The confirmation may appear only after further events, so the button is awaited until it can
    // be clicked.
    ASSERT_TRUE(sv::testing::process_events_until([&] {
      choice = element<QAbstractButton>(*window_, QString::fromLatin1(answer));
      return choice != nullptr && choice->isVisible();
    }));
    // Nothing is written while the question is open.
    EXPECT_FALSE(admin_switch()->isChecked());
    QTest::mouseClick(choice, Qt::LeftButton);
  }
  // Reads from the core and not from the view, so it shows what was really stored.
  bool stored() { return core::root::settings_snapshot(core()).general.run_as_admin; }
  const std::vector<ui::ToastEntry>& toasts() {
    return ui::window_overlays(window_.get())->toasts();
  }

  std::shared_ptr<AcceptingOrRefusingElevation> elevation_ =
      std::make_shared<AcceptingOrRefusingElevation>();
  std::shared_ptr<platform::AdminRestartHost> host_record_;
  std::vector<std::string> steps_;
};

TEST_F(RunAsAdmin, CancelStoresNothingAndStartsNothing) {
  switch_on("sv-confirm-cancel");
  // Delivers the answer; without it the checks below would hold merely because nothing had run
  // yet.
  QApplication::processEvents();
  EXPECT_FALSE(stored());
  EXPECT_FALSE(admin_switch()->isChecked());
  EXPECT_TRUE(elevation_->started.empty());
  EXPECT_TRUE(steps_.empty());
}

TEST_F(RunAsAdmin, ARefusedStartLeavesFalseStoredAndToasts) {
  // Starts capturing before the click so that the warning of the refused start is not missed.
  sv::testing::CapturedLog log(core::log::Level::Warn);
  switch_on("sv-confirm-ok");
  ASSERT_TRUE(sv::testing::process_events_until([&] { return !toasts().empty(); }));
  EXPECT_EQ(toasts().front().kind, ui::ToastKind::Error);
  EXPECT_EQ(toasts().front().message.toStdString(),
            i18n::i18n_text_args("commands:error",
                                 std::vector<i18n::TranslationArg>{
                                     {"label", i18n::i18n_text("commands:labels.restartApp")},
                                     {"message", std::string(os::kElevatedStartRefused)}}));
  EXPECT_EQ(elevation_->started, std::vector<std::string>{"SkelvoranAdmin"});
  // The single instance is given up before the start is tried and taken back once it is refused.
  // No "quit" may follow, since the program goes on running.
  EXPECT_EQ(steps_, (std::vector<std::string>{"release", "reacquire"}));
  EXPECT_FALSE(stored());
  // Passes on whatever the core has reported, so the switch is checked against the settled state.
  forward_events();
  EXPECT_FALSE(admin_switch()->isChecked());
  const auto warnings = log.messages(core::log::Level::Warn);
  EXPECT_NE(
      std::find(warnings.begin(), warnings.end(),
                "administrator restart was not started: " + std::string(os::kElevatedStartRefused)),
      warnings.end());
}

TEST_F(RunAsAdmin, AnAcceptedStartStoresTheSettingAndQuits) {
  elevation_->accepts = true;
  switch_on("sv-confirm-ok");
  ASSERT_TRUE(sv::testing::process_events_until([&] { return !steps_.empty(); }));
  // After an accepted start the instance is not taken back: the program is about to end and the
  // new process needs it.
  EXPECT_EQ(steps_, (std::vector<std::string>{"release", "quit"}));
  EXPECT_TRUE(stored());
  EXPECT_TRUE(toasts().empty());
}

TEST_F(RunAsAdmin, SwitchingOffStoresFalseAtOnce) {
  // Sets the value in the core and forwards the change to the view, which gives the switch
  // something to turn off.
  patch_settings(R"({"general":{"runAsAdmin":true}})");
  forward_events();
  ASSERT_TRUE(admin_switch()->isChecked());
  QTest::mouseClick(admin_switch(), Qt::LeftButton);
  EXPECT_FALSE(admin_switch()->isChecked());
  // The switch has already changed in the view; this checks that the value was written as well.
  // The empty list of starts then shows that switching off involves no elevation.
  ASSERT_TRUE(written([](const auto& s) { return !s.general.run_as_admin; }));
  EXPECT_TRUE(elevation_->started.empty());
}

TEST_F(RunAsAdmin, TheDescriptionEndsInTheElevationOfTheProcess) {
  const std::string key = "preferences:schema.settings.permissions.runAsAdministrator.";
  for (const bool elevated : {false, true}) {
    elevation_->elevated = elevated;
    reopen_with_elevation();
    const auto* row = element(*window_, "preferences-row-permissions.runAsAdministrator");
    ASSERT_NE(row, nullptr);
    const QString status = tr_key(key + (elevated ? "statusElevated" : "statusNormal"));
    QStringList shown;
    for (const QLabel* label : row->findChildren<QLabel*>()) shown << label->text();
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(),
                            [&](const QString& line) {
                              // Only the beginning and the end are compared, so the test does not
                              // depend on whether the language puts a blank between the
                              // description and the status.
                              return line.startsWith(tr_key(key + "description")) &&
                                     line.endsWith(status);
                            }))
        << elevated << " " << shown.join(QStringLiteral(" | ")).toStdString();
    // The switch carries the row's title as its accessible name, set in the same callback as the
    // description.
    EXPECT_EQ(admin_switch()->accessibleName(), tr_key(key + "title"));
  }
}

}  // namespace
}  // namespace sv::app::preferences::view
