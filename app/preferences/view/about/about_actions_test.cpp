// The about page's and the diagnostics section's actions: the addresses to
// the desktop's opener, the log directory, the fallback of the update check,
// and the reset of every preference against a real core, which keeps the
// open window as it is and only changes what the inputs show. With SV_UI_SNAPSHOT_DIR set the about
// page is written there in both themes and languages.

#include "app/preferences/view/about/about_actions.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "app/bridge/ui_integration.h"
#include "app/i18n/i18n.h"
#include "app/preferences/about_links.h"
#include "app/preferences/view/actions.h"
#include "app/preferences/view/body.h"
#include "app/preferences/view/view_test_support.h"
#include "app/preferences/view/view_text.h"
#include "core/json/record.h"
#include "core/paths/app_paths.h"
#include "core/retention/storage_usage.h"
#include "testing/captured_log.h"
#include "ui/button.h"
#include "ui/number_input.h"
#include "ui/overlay.h"
#include "ui/scroll_area.h"
#include "ui/select.h"
#include "ui/theme.h"
#include "ui/toggle.h"

namespace sv::app::preferences::view {
namespace {

using core::log::Level;
using test_support::element;
using test_support::open_view;
using test_support::PreferencesOnCore;

// Reads the overlay layer attached to `window`, which must exist already because the pointer is
// used without a check. The tests use the list to tell an outcome shown to the person from one
// that is only logged.
const std::vector<ui::ToastEntry>& shown_toasts(const QWidget& window) {
  return ui::window_overlays(&window)->toasts();
}

// Compares whole messages, so extra text before or after `line` counts as a miss. Where the end of
// a message can vary, the tests search with starts_with instead.
bool was_logged(const sv::testing::CapturedLog& log, Level level, std::string_view line) {
  const auto lines = log.messages(level);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Runs without a core: the fake opener takes the place of the desktop's. It accepts the website
// and refuses the source address, so one pass over the two rows covers both outcomes.
TEST(AboutAddresses, EachRowShowsItsAddressAndHandsItToTheOpener) {
  std::vector<std::string> opened;
  auto open = open_view({.core = nullptr,
                         .core_events = nullptr,
                         .scope = {},
                         .selftest = false,
                         .autostart_is_enabled = {},
                         .open_link = [&](std::string_view address) -> Result<void> {
                           // Recorded before the refusal is decided, so that the refused address
                           // is still found by opened.back() and counted in the final size of 2.
                           opened.emplace_back(address);
                           if (address == kSourceAddress) return fail("xdg-open was not found");
                           return {};
                         }});
  open.view->preferences_select_page(PreferenceTab::About);
  sv::testing::CapturedLog log(Level::Warn);
  struct Case {
    const char* id;
    std::string_view address;
  };
  for (const Case& c :
       {Case{"about.website", kWebsiteAddress}, Case{"about.github", kSourceAddress}}) {
    const QString id = QString::fromLatin1(c.id);
    auto* row = element(*open.window, QStringLiteral("preferences-row-") + id);
    // The row is looked up by its prefix and the id. The ASSERT is needed because the next lines
    // dereference it.
    ASSERT_NE(row, nullptr) << c.id;
    QStringList shown;
    // The row may hold several labels, so the address is accepted in whichever of them carries it,
    // but it has to be that label's whole text.
    for (const QLabel* label : row->findChildren<QLabel*>()) shown << label->text();
    EXPECT_TRUE(shown.contains(QString::fromUtf8(c.address.data(), c.address.size()))) << c.id;
    // Searched inside the row and not in the window, which also proves that the button sits beside
    // the address it opens.
    auto* button = element<QAbstractButton>(*row, QStringLiteral("action-") + id);
    ASSERT_NE(button, nullptr) << c.id;
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(opened.back(), c.address) << c.id;
  }
  EXPECT_EQ(opened.size(), 2U);
  // The opener's refusal is only logged.
  EXPECT_TRUE(was_logged(log, Level::Warn, "could not open the link: xdg-open was not found"));
  // No toast after one success and one refusal: neither outcome interrupts the person.
  EXPECT_TRUE(shown_toasts(*open.window).empty());
}

TEST(AboutFallbacks, TheUpdateCheckWithoutAnUpdaterOnlyLogsWhyItDidNothing) {
  auto open = open_view();
  sv::testing::CapturedLog log(Level::Warn);
  preferences_run_action(*open.view, "about.checkUpdates");
  // The whole list is compared, so the test also fails when a second warning appears or when the
  // line comes from another target.
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{
                "WARN Skelvoran::platform::updater the updater is unavailable; the manual update "
                "check was skipped"}));
}

TEST(AboutWithoutCore, TheLogDirectoryAndTheResetDoNothing) {
  auto open = open_view();
  preferences_run_action(*open.view, "localData.logDirectory");
  preferences_run_action(*open.view, "diagnostics.resetPreferences");
  // A confirmation could be opened by a queued event. Running the loop first makes its absence
  // below mean something.
  QApplication::processEvents();
  EXPECT_EQ(element(*open.window, QStringLiteral("sv-confirm-ok")), nullptr);
}

using AboutOnCore = PreferencesOnCore;

// The directory is deleted first, so its presence at the end proves that the action made it.
TEST_F(AboutOnCore, TheLogDirectoryIsCreatedWhenMissingAndOpened) {
  const std::filesystem::path logs = core::retention::logs_dir(core().paths);
  std::filesystem::remove_all(logs);
  preferences_run_action(*view_, "localData.logDirectory");
  // The opener is reached through the event loop and not before the action returns, so the test
  // pumps events until the host has recorded a call.
  ASSERT_TRUE(sv::testing::process_events_until([&] { return !host_->opened().empty(); }));
  EXPECT_EQ(host_->opened(), std::vector<std::string>{logs.string()});
  EXPECT_TRUE(std::filesystem::is_directory(logs));

  // A file where the folder should be: logged, nothing opened.
  std::filesystem::remove_all(logs);
  // The temporary stream closes at the end of this statement, so the file is on disk before the
  // action runs. Creating a directory at that path must then fail.
  std::ofstream(logs) << "not a folder";
  sv::testing::CapturedLog log(Level::Warn);
  preferences_run_action(*view_, "localData.logDirectory");
  ASSERT_TRUE(sv::testing::process_events_until([&] {
    const auto lines = log.messages(Level::Warn);
    return std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
      return line.starts_with("could not open preference directory: failed to create directory");
    });
  }));
  // The one entry is from the first half of the test; the failed attempt added none.
  EXPECT_EQ(host_->opened().size(), 1U);
}

// A core whose user's locale is English, with Chinese stored.
class ResetOnCore : public PreferencesOnCore {
 protected:
  // The order matters: the language is saved before anything changes it, and the window is
  // reopened last so that it is built from the patched settings and the Chinese strings.
  void SetUp() override {
    language_before_ = i18n::current_language();
    start({.locale = "en_US.UTF-8"});
    // The values are chosen to be visible after a reset. The tray icon, for example, is off here
    // and expected on afterwards.
    patch_settings(R"({"appearance":{"language":"zh-CN"},"general":{"trayIcon":false},)"
                   R"("clipboard":{"content":{"autoPaste":"singleClickCopy"},)"
                   R"("window":{"idleDestroySeconds":30}}})");
    // Drops the events of the start and of the patch above, so that a test can take an empty list
    // as proof that nothing else happened.
    events_->clear();
    bridge::component_strings_refresh(core::InterfaceLanguage::ZhCN);
    reopen();
  }
  // The strings are shared by the whole test process, so the earlier language is put back for the
  // tests that follow, after the base class has torn down its own part.
  void TearDown() override {
    PreferencesOnCore::TearDown();
    bridge::component_strings_refresh(language_before_);
  }

  // The reset as a person starts it: the button of the folded diagnostics
  // rows, then the confirmation's `answer` button.
  void press_reset(const char* answer) {
    // A failed ASSERT in this helper leaves the helper and not the calling test, which then goes
    // on to its own checks.
    auto* button = element<QAbstractButton>(*window_, "action-diagnostics.resetPreferences");
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    QAbstractButton* choice = nullptr;
    // The confirmation is built asynchronously. Waiting for a visible button, and not just an
    // existing one, keeps the click from going to a widget that is not on screen yet.
    ASSERT_TRUE(sv::testing::process_events_until([&] {
      choice = element<QAbstractButton>(*window_, QString::fromLatin1(answer));
      return choice != nullptr && choice->isVisible();
    }));
    QTest::mouseClick(choice, Qt::LeftButton);
  }

  // The initial value is a placeholder; SetUp replaces it before anything else runs.
  core::InterfaceLanguage language_before_ = core::InterfaceLanguage::ZhCN;
};

// Looks for a change in four places: the core's settings, the view's own copy, the toasts and the
// emitted events.
TEST_F(ResetOnCore, CancelChangesNothing) {
  view_->preferences_select_page(PreferenceTab::About);
  view_->more_options_toggle(PreferenceTab::About);
  press_reset("sv-confirm-cancel");
  QApplication::processEvents();
  EXPECT_EQ(core::root::settings_snapshot(core()).appearance.language,
            core::InterfaceLanguage::ZhCN);
  EXPECT_FALSE(view_->settings().general.tray_icon);
  EXPECT_TRUE(shown_toasts(*window_).empty());
  EXPECT_TRUE(events_->names().empty());
}

// Widgets are looked up before the reset and used again after it. If the reset rebuilt the window
// instead of updating it, the guarded pointer below would become null.
TEST_F(ResetOnCore, EveryInputShowsItsDefaultInTheSameWindowAndLanguage) {
  const auto kept = insert_text("kept through the reset");
  // A height of 420 leaves the opened page taller than its viewport, which the scroll checks
  // depend on.
  window_->resize(980, 420);
  view_->resize(980, 420);
  view_->preferences_select_page(PreferenceTab::About);
  view_->more_options_toggle(PreferenceTab::About);
  ui::ScrollArea* scroll = view_->body()->scroll();
  // The scroll range is known only after layout has run, so the test waits for it before choosing
  // an offset.
  ASSERT_TRUE(sv::testing::process_events_until(
      [&] { return scroll->verticalScrollBar()->maximum() > 0; }));
  // Halfway down: the page's height may change by a few pixels with the
  // language (Latin and CJK lines differ in height).
  scroll->set_offset(scroll->verticalScrollBar()->maximum() / 2);
  // Read back instead of computed, so that the later comparison uses the position the scroll area
  // really took.
  const int offset = scroll->offset();
  ASSERT_GT(offset, 0);
  // QPointer turns null when its widget is destroyed, so the later isNull check shows whether this
  // row outlived the reset. It is on the Capture page, which is not the one being shown.
  const QPointer<QWidget> storage_limit =
      view_->body()->anchor(PreferenceTab::Capture, "localData.storageLimit");
  ASSERT_FALSE(storage_limit.isNull());
  auto* tray = element<ui::Switch>(*window_, "control.trayIcon");
  ASSERT_NE(tray, nullptr);
  ASSERT_FALSE(tray->isChecked());

  press_reset("sv-confirm-ok");
  // The toast serves as the signal that the reset has finished. The checks that follow run without
  // pumping events again, so texts and inputs must be up to date by the time it appears.
  ASSERT_TRUE(sv::testing::process_events_until([&] { return !shown_toasts(*window_).empty(); }));
  const auto& done = shown_toasts(*window_).front();
  EXPECT_EQ(done.kind, ui::ToastKind::Success);
  // The English wording matters: the window was Chinese when the button was pressed, so the
  // message must have been looked up after the language changed.
  EXPECT_EQ(done.message, QStringLiteral("Preferences reset"));

  // The user's locale decides the language, and the window follows at once.
  const core::settings::Settings stored = core::root::settings_snapshot(core());
  EXPECT_EQ(stored.appearance.language, core::InterfaceLanguage::EnUS);
  EXPECT_EQ(i18n::current_language(), core::InterfaceLanguage::EnUS);
  EXPECT_EQ(element<QAbstractButton>(*window_, "general")->text(), QStringLiteral("General"));
  EXPECT_EQ(element<ui::Button>(*window_, "action-diagnostics.resetPreferences")->label(),
            QStringLiteral("Reset"));

  // The inputs show the defaults.
  EXPECT_TRUE(stored.general.tray_icon);
  // The same switch object that was found unchecked before the reset.
  EXPECT_TRUE(tray->isChecked());
  // The expected values here and below are taken from the stored settings, so the test does not
  // have to repeat the defaults of these two inputs.
  EXPECT_EQ(view_->select_inputs().at("paste.autoPaste")->selected_value(),
            QString::fromStdString(
                std::string(core::json::enum_name(stored.clipboard.content.auto_paste))));
  EXPECT_EQ(view_->number_inputs().at("window.idleDestroySeconds")->value(),
            stored.clipboard.window.idle_destroy_seconds);
  EXPECT_EQ(view_->language_select()->selected_value(), QStringLiteral("en-US"));

  // The history, the page, its scroll and fold stay; the anchors still lead
  // to their rows.
  EXPECT_TRUE(find(kept.id).has_value());
  EXPECT_EQ(view_->page(), PreferenceTab::About);
  EXPECT_EQ(scroll->offset(), offset);
  EXPECT_TRUE(view_->expanded_tabs().contains(PreferenceTab::About));
  view_->preferences_select_page(PreferenceTab::Capture, "localData.storageLimit");
  ASSERT_FALSE(storage_limit.isNull());
  // The row's rectangle is mapped into viewport coordinates and must lie wholly inside it. A row
  // that is cut off at an edge does not count as reached.
  ASSERT_TRUE(sv::testing::process_events_until([&] {
    const QRect shown(storage_limit->mapTo(scroll->viewport(), QPoint(0, 0)),
                      storage_limit->size());
    return storage_limit->isVisible() && scroll->viewport()->rect().contains(shown);
  }));
}

TEST_F(ResetOnCore, AFailedResetIsLoggedAndToastedAndKeepsTheCopy) {
  // A folder where the settings file goes: the store cannot replace it.
  const auto file = *core::paths::config_dir_path(core().paths) / "settings.json";
  std::filesystem::remove(file);
  // The nested folder is there so that the obstacle is not an empty directory.
  std::filesystem::create_directories(file / "blocked");
  sv::testing::CapturedLog log(Level::Warn);
  view_->preferences_select_page(PreferenceTab::About);
  view_->more_options_toggle(PreferenceTab::About);
  press_reset("sv-confirm-ok");
  ASSERT_TRUE(sv::testing::process_events_until([&] { return !shown_toasts(*window_).empty(); }));
  const auto& failed = shown_toasts(*window_).front();
  EXPECT_EQ(failed.kind, ui::ToastKind::Error);
  // The label is looked up in the current language, which is still Chinese here, so a language
  // switched too early would fail this check as well.
  EXPECT_TRUE(failed.message.startsWith(tr_key("commands:labels.resetSettings")))
      << failed.message.toStdString();
  const auto lines = log.messages(Level::Warn);
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.starts_with("resetting preferences failed: ");
  }));
  // The view still holds the patched value and the patched language, so a failed reset has not
  // shown defaults that were never stored.
  EXPECT_FALSE(view_->settings().general.tray_icon);
  EXPECT_EQ(i18n::current_language(), core::InterfaceLanguage::ZhCN);
}

// The about page as a person sees it. Each address stands in full under
// its title, and no button is narrower than its label.
TEST(AboutPageLook, InBothThemesAndLanguages) {
  // Without the variable the four combinations are still checked; only the pictures are left out.
  const QByteArray dir = qgetenv("SV_UI_SNAPSHOT_DIR");
  const auto language_before = i18n::current_language();
  ui::install_theme(false);
  for (const bool dark : {false, true}) {
    for (const auto language : {core::InterfaceLanguage::EnUS, core::InterfaceLanguage::ZhCN}) {
      // Theme and language are set before the view is opened, so each page is built with them and
      // does not depend on live updates.
      ui::theme_set_mode(dark ? ui::ThemeMode::Dark : ui::ThemeMode::Light);
      bridge::component_strings_refresh(language);
      auto open = open_view();
      open.view->preferences_select_page(PreferenceTab::About);
      open.view->more_options_toggle(PreferenceTab::About);
      // Layout has to run before the widths below are measured.
      QApplication::processEvents();
      const std::string what = std::string(dark ? "dark " : "light ") +
                               (language == core::InterfaceLanguage::EnUS ? "en" : "zh");
      for (const std::string_view address : {kWebsiteAddress, kSourceAddress}) {
        const QString shown = QString::fromUtf8(address.data(), address.size());
        const QLabel* label = nullptr;
        for (const QLabel* each : open.window->findChildren<QLabel*>()) {
          if (each->text() == shown) label = each;
        }
        ASSERT_NE(label, nullptr) << what;
        // The label must be at least as wide as its text in its own font; a smaller width would
        // cut the address off.
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(shown)) << what;
      }
      for (const auto* button : open.window->findChildren<ui::Button*>()) {
        // Restricts the check to the row actions; other buttons in the window may follow other
        // sizing rules.
        if (!button->objectName().startsWith(QStringLiteral("action-"))) continue;
        EXPECT_GE(button->width(), button->sizeHint().width())
            << what << " " << button->objectName().toStdString();
      }
      if (!dir.isEmpty()) {
        // The folder is created on demand. The files are named after the combination, for example
        // about-dark-en.png.
        QDir().mkpath(QString::fromLocal8Bit(dir));
        open.window->grab().save(
            QDir(QString::fromLocal8Bit(dir))
                .filePath(QStringLiteral("about-%1-%2.png")
                              .arg(dark ? "dark" : "light",
                                   language == core::InterfaceLanguage::EnUS ? "en" : "zh")));
      }
    }
  }
  // Both settings are global to the process, so they are put back to light and to the earlier
  // language for later tests.
  ui::theme_set_mode(ui::ThemeMode::Light);
  bridge::component_strings_refresh(language_before);
}

}  // namespace
}  // namespace sv::app::preferences::view
