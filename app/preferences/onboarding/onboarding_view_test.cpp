// The onboarding view offscreen: where it starts, the footer's buttons, the
// completion on a running core (once, with the buttons held while it is
// saved, and again after a failed save), and what finishing does without a
// core. With SV_UI_SNAPSHOT_DIR set every step is written there in both
// themes and languages, at the window's size and at its minimum.

#include "app/preferences/onboarding/onboarding_view.h"

#include <QApplication>
#include <QDir>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "app/bridge/ui_integration.h"
#include "app/i18n/i18n.h"
#include "app/preferences/onboarding/onboarding_pages.h"
#include "app/preferences/onboarding/onboarding_window.h"
#include "core/root/root_test_support.h"
#include "core/settings/store.h"
#include "testing/captured_log.h"
#include "testing/widget_test.h"
#include "ui/button.h"
#include "ui/overlay.h"
#include "ui/theme.h"

namespace sv::app::preferences::onboarding {
namespace {

using core::log::Level;

// A shown window of the onboarding's size holding a view.
struct OpenOnboarding {
  // Owns the view through Qt's parent link, so `view` is valid only while this window lives and
  // must not be deleted separately.
  std::unique_ptr<QWidget> window;
  Onboarding* view = nullptr;
};
OpenOnboarding open_onboarding(OnboardingContext context = {}, int width = kOnboardingWidth,
                               int height = kOnboardingHeight) {
  OpenOnboarding open;
  open.window = std::make_unique<QWidget>();
  open.window->resize(width, height);
  // The overlays are installed on the top-level window, before the view is built as its child.
  ui::Overlays::install(open.window.get());
  open.view = new Onboarding(std::move(context), open.window.get());
  // No layout manages the view, so it gets the window's size by hand. A later resize of the window
  // would not reach it.
  open.view->resize(width, height);
  open.window->show();
  // Delivers the pending show and layout events, so callers can check visibility and click at
  // once.
  QApplication::processEvents();
  return open;
}

// Searches all descendants by object name and returns null when none has that name and type. The
// callers use the result directly, so the ids here must match the names the view gives its
// buttons.
ui::Button* button(const QWidget& root, const char* id) {
  return root.findChild<ui::Button*>(QString::fromLatin1(id));
}

// Whether a line "<LEVEL> <target> <message>" starting with `start` was logged.
bool was_logged(const sv::testing::CapturedLog& log, std::string_view start) {
  // Compares only the start of each line, so a caller can leave out text that varies, such as the
  // reason at the end of an error message.
  const auto lines = log.lines();
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.starts_with(start); });
}

// The strings belong to the process, not to a view, so the language is set before each test that
// compares label texts.
class EnglishTexts : public ::testing::Test {
 protected:
  void SetUp() override { bridge::component_strings_refresh(core::InterfaceLanguage::EnUS); }
};

// Each row gives the inputs and the expected position. With `selftest` set only `variable` counts,
// otherwise only `last_step`, and the result is then capped at the last position of the list in
// use.
TEST(OnboardingStart, PositionComesFromTheSavedStepOrTheSelfTestVariable) {
  struct Case {
    const char* what;
    bool selftest;
    const char* variable;
    std::uint32_t last_step;
    bool show_permissions;
    std::size_t expected;
  };
  // Two rows show the cap: "9" becomes 4 in the five-step list and 3 in the four-step one. "2x"
  // gives 0, not 2, because the whole text has to be a number.
  for (const Case& c : {
           Case{"self-test 9 is the last of five", true, "9", 0, true, 4},
           Case{"self-test 9 is the last of four", true, "9", 0, false, 3},
           Case{"self-test word is the first", true, "abc", 3, false, 0},
           Case{"self-test without the variable", true, nullptr, 2, false, 0},
           Case{"self-test digits then a word", true, "2x", 1, false, 0},
           Case{"outside a self-test the variable is ignored", false, "9", 1, false, 1},
           Case{"saved 4 of five reopened with four is done", false, nullptr, 4, false, 3},
           Case{"a saved step beyond every list", false, nullptr, 4294967295U, true, 4},
       }) {
    EXPECT_EQ(onboarding_start_step(c.selftest, c.variable, c.last_step, c.show_permissions),
              c.expected)
        << c.what;
  }
  // A position means different steps in the two lists: without the permissions step everything
  // after welcome moves up by one, so 1 is Shortcuts instead of Permissions.
  EXPECT_EQ(onboarding_steps(true).size(), 5U);
  EXPECT_EQ(onboarding_step_at(1, true), OnboardingStep::Permissions);
  EXPECT_EQ(onboarding_step_at(1, false), OnboardingStep::Shortcuts);
  EXPECT_EQ(onboarding_step_at(9, false), OnboardingStep::Welcome);
}

// Walks forward through the whole list by clicking Next and compares footer, header and page at
// each stop, then goes back past the start.
TEST_F(EnglishTexts, FooterReadsStartNextAndFinishAndHidesBackOnTheFirstStep) {
  auto open = open_onboarding();
  Onboarding& view = *open.view;
  ASSERT_EQ(view.steps().size(), 4U) << "no elevation here: four steps";
  const auto* counter = open.window->findChild<QLabel*>(QStringLiteral("onboarding-counter"));
  ASSERT_NE(counter, nullptr);
  const auto* progress = open.window->findChild<StepProgress*>();
  ASSERT_NE(progress, nullptr);
  struct Shown {
    const char* next;
    bool back;
    const char* counter;
    const char* page;
  };
  // One row per step in list order. The counter holds a non-ASCII separator, which is why these
  // texts are read as UTF-8 below.
  const Shown expected[] = {
      {"Start setup", false, "1/4  ·  Welcome", "onboarding-step-welcome"},
      {"Next", true, "2/4  ·  Shortcuts", "onboarding-step-shortcuts"},
      {"Next", true, "3/4  ·  Ignored Apps", "onboarding-step-ignoreApps"},
      {"Start using", true, "4/4  ·  Done", "onboarding-step-done"},
  };
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    // Stops the test if a click did not move exactly one step, since every later row would then be
    // compared with the wrong page.
    ASSERT_EQ(view.step(), i);
    EXPECT_EQ(button(*open.window, "onboarding-next")->label(),
              QString::fromUtf8(expected[i].next));
    EXPECT_EQ(button(*open.window, "onboarding-back")->isVisible(), expected[i].back);
    EXPECT_EQ(counter->text(), QString::fromUtf8(expected[i].counter));
    EXPECT_EQ(progress->current(), i);
    EXPECT_TRUE(progress->filled(i));
    // The bounds check comes first, so `filled` is not asked for a segment past the end on the
    // last step.
    EXPECT_FALSE(i + 1 < progress->count() && progress->filled(i + 1));
    EXPECT_TRUE(
        open.window->findChild<QWidget*>(QString::fromLatin1(expected[i].page))->isVisible());
    // No click on the last row: Next would finish there instead of moving.
    if (i + 1 < std::size(expected))
      QTest::mouseClick(button(*open.window, "onboarding-next"), Qt::LeftButton);
  }
  // Back moves and saves the position into the copy; it never goes below 0.
  QTest::mouseClick(button(*open.window, "onboarding-back"), Qt::LeftButton);
  // The click on Back went from position 3 to 2. The three calls below ask for 1, 0 and -1, and
  // the last one has to stay at 0.
  EXPECT_EQ(view.step(), 2U);
  EXPECT_EQ(view.settings().onboarding.last_step, 2U);
  view.onboarding_save_step(-1);
  view.onboarding_save_step(-1);
  view.onboarding_save_step(-1);
  EXPECT_EQ(view.step(), 0U);
  EXPECT_EQ(view.settings().onboarding.last_step, 0U);
}

TEST_F(EnglishTexts, WithoutACoreFinishingOnlyLogsAndTheWindowStays) {
  auto open = open_onboarding();
  // Created after the window is open, so lines logged while building it are not captured.
  sv::testing::CapturedLog log(Level::Error);
  QTest::mouseClick(button(*open.window, "onboarding-skip"), Qt::LeftButton);
  EXPECT_TRUE(was_logged(log,
                         "ERROR Skelvoran::preferences::onboarding onboarding cannot finish "
                         "without the settings core"))
      << ::testing::PrintToString(log.lines());
  EXPECT_TRUE(open.window->isVisible());
  EXPECT_FALSE(open.view->finishing());
  EXPECT_FALSE(open.view->settings().onboarding.completed);
  // The refused finish must not leave the view locked: Next still moves from 0 to 1.
  QTest::mouseClick(button(*open.window, "onboarding-next"), Qt::LeftButton);
  EXPECT_EQ(open.view->step(), 1U);
}

// Starts a real core for each test, so settings patches go to an actual store and its events can
// be counted.
class OnboardingOnCore : public core::root::test_support::RunningCore {
 protected:
  void SetUp() override {
    bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
    start();
  }
  // Counts the events recorded since the last `clear()`, which lets a test tell how many writes
  // reached the core.
  std::size_t settings_updates() const {
    const auto names = events_->names();
    return static_cast<std::size_t>(std::count(names.begin(), names.end(), "SettingsUpdated"));
  }
};

TEST_F(OnboardingOnCore, SkipTwiceSavesCompletionOnceWithTheButtonsHeldThenCloses) {
  auto open = open_onboarding({.core = root()});
  Onboarding& view = *open.view;
  view.onboarding_save_step(1);
  // Waits for the step change to be stored before the events are cleared. Its own
  // "SettingsUpdated" could otherwise arrive later and be counted as a second completion.
  ASSERT_TRUE(sv::testing::process_events_until([&] { return !view.settings_copy().writing(); }));
  events_->clear();
  ui::Button* skip = button(*open.window, "onboarding-skip");
  QTest::mouseClick(skip, Qt::LeftButton);
  // The flag is set within the click itself, before any event is processed, so there is no gap in
  // which a second click could start another save.
  EXPECT_TRUE(view.finishing());
  for (const char* id : {"onboarding-back", "onboarding-skip", "onboarding-next"}) {
    EXPECT_FALSE(button(*open.window, id)->active()) << id;
  }
  QTest::mouseClick(skip, Qt::LeftButton);
  // The click above meets an inactive button. This direct call goes around the buttons and checks
  // that the view itself ignores a finish while one is running.
  view.onboarding_finish();
  ASSERT_TRUE(sv::testing::process_events_until([&] { return !open.window->isVisible(); }));
  // Read from the core, not from the view's copy, to prove that completion and position were
  // really stored.
  const auto stored = core::root::settings_snapshot(core()).onboarding;
  EXPECT_TRUE(stored.completed);
  EXPECT_EQ(stored.last_step, 1U);
  EXPECT_EQ(settings_updates(), 1U) << ::testing::PrintToString(events_->names());
}

TEST_F(OnboardingOnCore, AFailedCompletionLeavesTheWindowOpenWithWorkingButtons) {
  auto open = open_onboarding({.core = root()});
  Onboarding& view = *open.view;
  // The settings file cannot be replaced while a folder stands in its place.
  const auto file = core::settings::settings_file_path(*core().settings);
  // The file has to go first, because a directory cannot be created under a path that is a regular
  // file. The child folder keeps the directory non-empty, so a rename cannot replace it either.
  std::filesystem::remove(file);
  std::filesystem::create_directories(file / "blocker");
  sv::testing::CapturedLog log(Level::Error);
  view.onboarding_finish();
  // The save fails asynchronously; `finishing` dropping back to false marks the end of the
  // attempt.
  ASSERT_TRUE(sv::testing::process_events_until([&] { return !view.finishing(); }));
  EXPECT_TRUE(open.window->isVisible());
  // Back is not in this list: the view is still on the first step, where that button is hidden.
  for (const char* id : {"onboarding-skip", "onboarding-next"}) {
    EXPECT_TRUE(button(*open.window, id)->active()) << id;
  }
  EXPECT_TRUE(was_logged(
      log, "ERROR Skelvoran::preferences::onboarding onboarding completion could not be saved: "))
      << ::testing::PrintToString(log.lines());
  // Once the file can be written again, a new finish goes through.
  std::filesystem::remove_all(file);
  view.onboarding_finish();
  // Shows that the earlier failure does not block a second attempt.
  EXPECT_TRUE(view.finishing());
  ASSERT_TRUE(sv::testing::process_events_until([&] { return !open.window->isVisible(); }));
  EXPECT_TRUE(core::root::settings_snapshot(core()).onboarding.completed);
}

// Every step in both themes and languages, at the window's size and at its
// minimum, for a person to look at.
TEST(OnboardingSnapshots, EveryStepInBothThemesAndLanguages) {
  const QByteArray dir = qgetenv("SV_UI_SNAPSHOT_DIR");
  if (dir.isEmpty()) GTEST_SKIP() << "SV_UI_SNAPSHOT_DIR is not set";
  QDir().mkpath(QString::fromUtf8(dir));
  ui::install_theme(false);
  // The entries cover an ordinary name, an empty name, and a long path with a long name, so
  // fallback and cutting can be seen in the images.
  const std::vector<core::ops::SourceAppEntry> apps{
      {.id = "/usr/bin/keepassxc", .name = "KeePassXC"},
      {.id = "/usr/lib/firefox/firefox", .name = "Firefox"},
      {.id = "/usr/bin/xclip", .name = ""},
      {.id = "/opt/a-very-long-application-folder-name/bin/some-tool-with-a-long-name",
       .name = "Some tool with a rather long display name that has to be cut"},
  };
  // Two themes, two languages, two sizes and five steps make 40 images per run.
  for (const bool dark : {false, true}) {
    for (const auto language : {core::InterfaceLanguage::EnUS, core::InterfaceLanguage::ZhCN}) {
      ui::theme_set_mode(dark ? ui::ThemeMode::Dark : ui::ThemeMode::Light);
      bridge::component_strings_refresh(language);
      for (const QSize size : {QSize(kOnboardingWidth, kOnboardingHeight),
                               QSize(kOnboardingMinimumWidth, kOnboardingMinimumHeight)}) {
        // A new view for each combination starts again at position 0. The permissions step is
        // requested directly, so it appears without a core.
        auto open = open_onboarding({.show_permissions = true}, size.width(), size.height());
        open.view->set_source_apps(apps);
        // Without a core the patch still changes the view's own copy, so the language setting
        // shown agrees with the strings loaded above.
        open.view->apply_settings_patch_task(core::json::Document{
            {"appearance",
             {{"language", language == core::InterfaceLanguage::EnUS ? "en-US" : "zh-CN"}}}});
        // One application is ticked, so the list shows both states.
        open.view->toggle_excluded_app("/usr/bin/keepassxc", true);
        // `step` and the view's position advance together, so number and step name in the file
        // name agree, as in "onboarding-0-welcome-light-en-" followed by the size. The move after
        // the last image has no further step and changes nothing.
        for (std::size_t step = 0; step < open.view->steps().size(); ++step) {
          QApplication::processEvents();
          const std::string name = fmt::format(
              "onboarding-{}-{}-{}-{}-{}x{}.png", step,
              onboarding_step_name(open.view->current_step()), dark ? "dark" : "light",
              language == core::InterfaceLanguage::EnUS ? "en" : "zh", size.width(), size.height());
          open.window->grab().save(QString::fromUtf8(dir) + QLatin1Char('/') +
                                   QString::fromStdString(name));
          open.view->onboarding_save_step(1);
        }
      }
    }
  }
  // Theme and strings outlive this test, so both are put back for tests that run later in the same
  // process.
  ui::theme_set_mode(ui::ThemeMode::Light);
  bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
}

}  // namespace
}  // namespace sv::app::preferences::onboarding
