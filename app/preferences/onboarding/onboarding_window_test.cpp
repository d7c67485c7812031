// The onboarding window's opener offscreen: one window of the right size and
// title, the first-run rule of the platform start, the preferences opener
// that shows onboarding while it is not completed, the about page's reopen
// at the saved step, and the hotkeys given back when the window closes.

#include "app/preferences/onboarding/onboarding_window.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

#include "app/bridge/ui_integration.h"
#include "app/platform/admin_restart.h"
#include "app/preferences/onboarding/onboarding_view.h"
#include "app/preferences/view/actions.h"
#include "app/preferences/view/view_test_support.h"
#include "app/preferences/window.h"
#include "core/root/root_test_support.h"
#include "testing/widget_test.h"
#include "ui/button.h"

namespace sv::app::preferences::onboarding {
namespace {

// Runs each test against a started core with the English texts loaded and a preferences host whose
// hotkey callbacks only count their calls, so that the tests can tell when hotkeys were taken and
// given back.
class OnboardingWindowTest : public core::root::test_support::RunningCore {
 protected:
  void SetUp() override {
    bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
    start();
    install_preferences_host({.context = {.core = root()},
                              .suspend_hotkeys = [this] { ++suspended_; },
                              .resume_hotkeys = [this] { ++resumed_; }});
  }
  void TearDown() override {
    // The windows are closed while the counting host is still installed, because closing the
    // onboarding window calls its resume hook. The empty host comes last, since the callbacks
    // capture this fixture and must not outlive it.
    for (QWidget* window : {OnboardingWindow::get(), PreferencesWindow::get()}) {
      if (window != nullptr) window->close();
    }
    QApplication::processEvents();
    install_preferences_host({});
  }

  int suspended_ = 0;
  int resumed_ = 0;
};

TEST_F(OnboardingWindowTest, OneWindowOfItsSizeAndTitleWhoseClosingGivesTheHotkeysBack) {
  auto opened = open_onboarding_window();
  ASSERT_TRUE(opened) << opened.error().full();
  QWidget* window = *opened;
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Welcome to Skelvoran"));
  EXPECT_EQ(window->size(), QSize(kOnboardingWidth, kOnboardingHeight));
  EXPECT_EQ(window->minimumSize(), QSize(kOnboardingMinimumWidth, kOnboardingMinimumHeight));
  auto again = open_onboarding_window();
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, window);
  EXPECT_EQ(QApplication::topLevelWidgets().count(window), 1);

  Onboarding* view = OnboardingWindow::view();
  ASSERT_NE(view, nullptr);
  // Starting a recording suspends the hotkeys once; the window is then closed in the middle of it,
  // which is the case where the close handler has to give them back.
  view->onboarding_start_recording("shortcuts.openClipboard");
  EXPECT_EQ(suspended_, 1);
  // The count is compared with its value before the close, not with a fixed number: the test asks
  // for at least one more resume, however many the close brings.
  const int before = resumed_;
  window->close();
  QApplication::processEvents();
  EXPECT_GT(resumed_, before);
  EXPECT_EQ(OnboardingWindow::get(), nullptr);
}

TEST_F(OnboardingWindowTest, WhereTheDesktopCanStartUsElevatedThePermissionsStepIsSecond) {
  // Replaces the fixture's host with one that has an admin_restart, which show_permissions depends
  // on; the step list then has five entries instead of the four in the about page test.
  install_preferences_host(
      {.context = {.core = root(),
                   .admin_restart = std::make_shared<platform::AdminRestartHost>()}});
  ASSERT_TRUE(open_onboarding_window());
  Onboarding* view = OnboardingWindow::view();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->steps().size(), 5U);
  // Steps are saved as zero-based indexes: 1 is the second step, shown to the user as 2/5.
  view->onboarding_save_step(1);
  EXPECT_EQ(view->current_step(), OnboardingStep::Permissions);
  const auto* admin = view->findChild<ui::Button*>(QStringLiteral("onboarding-admin"));
  ASSERT_NE(admin, nullptr);
  EXPECT_TRUE(admin->isVisible());
  EXPECT_EQ(admin->label(), QStringLiteral("Open"));
  const auto* counter = view->findChild<QLabel*>(QStringLiteral("onboarding-counter"));
  EXPECT_EQ(counter->text(), QStringLiteral("2/5  ·  Permissions"));
}

TEST_F(OnboardingWindowTest, ThePreferencesOpenerShowsOnboardingUntilItIsCompleted) {
  show_preferences_window();
  EXPECT_NE(OnboardingWindow::get(), nullptr);
  EXPECT_EQ(PreferencesWindow::get(), nullptr);
  // Closing empties the slot, so the null check further down proves that the second request opened
  // no new onboarding window.
  OnboardingWindow::get()->close();
  patch_settings(R"({"onboarding": {"completed": true}})");
  show_preferences_window();
  EXPECT_EQ(OnboardingWindow::get(), nullptr);
  EXPECT_NE(PreferencesWindow::get(), nullptr);
}

TEST_F(OnboardingWindowTest, TheAboutPageReopensItAtTheSavedStepAfterCompletion) {
  // The fixture's host has no admin_restart, so there are four steps and index 3 is the last,
  // Done; with a fifth step in the list, index 3 would no longer be the last.
  patch_settings(R"({"onboarding": {"completed": true, "lastStep": 3}})");
  auto preferences = open_preferences_window();
  ASSERT_TRUE(preferences);
  view::preferences_run_action(*PreferencesWindow::view(), "control.reopenOnboarding");
  Onboarding* view = OnboardingWindow::view();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->current_step(), OnboardingStep::Done);
  EXPECT_EQ(view->steps().size(), 4U);
  EXPECT_TRUE(core::root::settings_snapshot(core()).onboarding.completed);
}

TEST_F(OnboardingWindowTest, TheFirstRunRuleOfThePlatformStart) {
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    // Whether SKELVORAN_SELFTEST is set for the case; without it a self-test argument counts as an
    // ordinary one and does not hold the first run back.
    bool gate;
    bool completed;
    bool opens;
  };
  for (const Case& c : {
           Case{"a first run", {"skelvoran"}, false, false, true},
           Case{"completed", {"skelvoran"}, false, true, false},
           Case{"a start at log-on", {"skelvoran", "--auto-launch"}, false, false, false},
           Case{"the program named --auto-launch", {"--auto-launch"}, false, false, true},
           Case{"a self-test run", {"skelvoran", "--selftest-platform"}, true, false, false},
           Case{"a self-test argument with the gate shut",
                {"skelvoran", "--selftest-platform"},
                false,
                false,
                true},
           Case{"the onboarding self-test",
                {"skelvoran", "--selftest-onboarding"},
                true,
                true,
                true},
       }) {
    // Both settings values are written out for every case, so that none inherits `completed` from
    // the one before.
    patch_settings(c.completed ? R"({"onboarding": {"completed": true}})"
                               : R"({"onboarding": {"completed": false}})");
    if (c.gate) {
      qputenv("SKELVORAN_SELFTEST", "1");
    } else {
      qunsetenv("SKELVORAN_SELFTEST");
    }
    EXPECT_EQ(onboarding_opens_at_start(c.arguments, root()), c.opens) << c.what;
  }
  // The environment belongs to the whole process, so the variable is removed before later tests
  // run.
  qunsetenv("SKELVORAN_SELFTEST");
  EXPECT_FALSE(onboarding_opens_at_start(std::vector<std::string>{"skelvoran"}, nullptr))
      << "without a core onboarding counts as done";
}

}  // namespace
}  // namespace sv::app::preferences::onboarding
