// The source-application dialog on a running core: which setting each
// control edits, ticking and Save, Cancel, the footer's Add App with the
// native dialog answered by the test, a failed listing, and no core.

#include "app/preferences/view/capture/source_apps.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QLabel>
#include <algorithm>

#include "app/bridge/ui_integration.h"
#include "app/preferences/view/actions.h"
#include "app/preferences/view/data/data_test_support.h"
#include "app/preferences/view/view_test_support.h"
#include "core/root/memory_host_services.h"
#include "testing/captured_log.h"
#include "app/clipboard/list/image_cache.h"
#include "ui/modal_layer.h"
#include "ui/theme.h"
#include "ui/toggle.h"

namespace sv::app::preferences::view {
namespace {

using data::test_support::AnsweringDialogs;
using data::test_support::click;
using data::test_support::in_dialog;
using data::test_support::settle;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The path is built from the id before the id is moved into the struct; in the reverse order the
// path would come from a moved-from string.
core::root::AppInfo source_app_info(std::string id, std::string name) {
  core::root::AppInfo app;
  app.path = std::filesystem::path(id);
  app.id = std::move(id);
  app.name = std::move(name);
  return app;
}

// Matches a part of a line, so a test can look for a fixed message prefix without knowing the
// error detail logged after it.
bool logged_containing(const sv::testing::CapturedLog& log, std::string_view text) {
  const auto messages = log.messages();
  return std::any_of(messages.begin(), messages.end(), [text](const std::string& line) {
    return line.find(text) != std::string::npos;
  });
}

// The two lists hold different programs, so reading the wrong one shows up in selected_ids as well
// as in the keys. The third case differs from the first only by a trailing space and falls through
// to the excluded apps, which rules out trimming or prefix matching.
TEST(SourceAppsRequestFor, PauseAppsIsMatchedExactlyAndEveryOtherControlEditsTheExcludedApps) {
  core::settings::Settings settings;
  settings.shortcuts.pause_app_ids = {"/usr/bin/game"};
  settings.clipboard.filters.excluded_app_ids = {"/usr/bin/keepassxc"};
  const struct {
    const char* control;
    const char* key;
    const char* title;
    std::vector<std::string> ids;
  } cases[] = {
      {"shortcuts.pauseApps",
       "shortcuts.pauseAppIds",
       "preferences:schema.settings.shortcuts.pauseApps.title",
       {"/usr/bin/game"}},
      {"source.excludedApps",
       "clipboard.filters.excludedAppIds",
       "preferences:schema.settings.source.excludedApps.title",
       {"/usr/bin/keepassxc"}},
      {"shortcuts.pauseApps ",
       "clipboard.filters.excludedAppIds",
       "preferences:schema.settings.source.excludedApps.title",
       {"/usr/bin/keepassxc"}},
  };
  for (const auto& c : cases) {
    const SourceAppsRequest request = source_apps_request(c.control, settings);
    EXPECT_EQ(request.settings_key, c.key) << c.control;
    EXPECT_EQ(request.title_key, c.title) << c.control;
    EXPECT_EQ(request.selected_ids, c.ids) << c.control;
  }
}

// The listed id and the stored selection differ in the case of one letter, E against e, and the
// row still has to start ticked.
TEST(SourceAppsDialogState, IdsCompareNormalisedAndAnEqualAppIsNotListedTwice) {
  core::ops::SourceAppEntry editor{.id = "/usr/bin/Editor", .name = "Editor"};
  SourceAppsDialog dialog({editor}, {"/usr/bin/editor"}, nullptr);
  ASSERT_EQ(dialog.rows().size(), 1u);
  EXPECT_TRUE(dialog.rows()[0]->checkbox()->isChecked());

  // The id differs only in its case, which normalisation removes.
  dialog.source_apps_add_app({.id = "/USR/BIN/EDITOR", .name = "Editor again"});
  EXPECT_EQ(dialog.apps().size(), 1u);
  EXPECT_EQ(dialog.rows().size(), 1u);

  // The selection was stored as /usr/bin/editor and is toggled here as /usr/bin/Editor. It ends up
  // empty only if removal compares normalised ids too; a plain comparison would add a second entry
  // instead.
  source_apps_toggle(dialog, "/usr/bin/Editor");
  EXPECT_TRUE(dialog.selected_ids().empty());
  EXPECT_FALSE(dialog.rows()[0]->checkbox()->isChecked());
  // Setting the same app twice must leave one entry. The spelling that ticked it first is the one
  // kept, which is why the expected id has the capital E.
  source_apps_set(dialog, "/usr/bin/Editor", true);
  source_apps_set(dialog, "/usr/bin/editor", true);
  EXPECT_THAT(dialog.selected_ids(), ElementsAre("/usr/bin/Editor"));

  // A new application is listed last, unticked.
  dialog.source_apps_add_app({.id = "/opt/tool", .name = ""});
  ASSERT_EQ(dialog.rows().size(), 2u);
  EXPECT_FALSE(dialog.rows()[1]->checkbox()->isChecked());
  EXPECT_EQ(dialog.rows()[1]->name_text(), QStringLiteral("/opt/tool"));  // no name: the id
}

// Both texts hold HTML tags. A label left on automatic format detection would render them as
// markup, so the format is checked as well as the text.
TEST(SourceAppsDialogState, NamesAndPathsAreShownAsPlainTextAndOnlyPathsGetAPathLine) {
  SourceAppsDialog dialog(
      {{.id = "/opt/<b>x</b>/run", .name = "<i>Tool</i>"}, {.id = "synced-app", .name = "Remote"}},
      {}, nullptr);
  const SourceAppRow* tool = dialog.rows()[0];
  EXPECT_EQ(tool->name()->textFormat(), Qt::PlainText);
  EXPECT_EQ(tool->name_text(), QStringLiteral("<i>Tool</i>"));
  ASSERT_NE(tool->path(), nullptr);
  EXPECT_EQ(tool->path()->textFormat(), Qt::PlainText);
  EXPECT_EQ(tool->path_text(), QStringLiteral("/opt/<b>x</b>/run"));
  // The id synced-app is no file path, so its row has no path label at all and path() is null;
  // callers must test it before use.
  EXPECT_EQ(dialog.rows()[1]->path(), nullptr);
  // Without an icon file the monitor icon stands in.
  EXPECT_TRUE(dialog.rows()[1]->findChild<SourceAppIcon*>()->shows_fallback());
}

// The path line is indented under the name: its cut leaves room for that.
TEST(SourceAppsDialogState, LongNamesAndPathsAreCutWithAnEllipsisWithinTheRow) {
  // Installs a theme only when an earlier test in the same process has not done so, which lets
  // this test run alone or after others.
  if (!ui::theme_installed()) ui::install_theme(false);
  SourceAppsDialog dialog(
      {{.id = "/opt/" + std::string(120, 'p') + "/run", .name = std::string(120, 'n')}}, {},
      nullptr);
  // At 400 pixels, 120 letters would have to be about 3.3 pixels wide each to fit, so both labels
  // are forced to cut their text.
  dialog.resize(400, 200);
  dialog.show();
  settle();
  const SourceAppRow* row = dialog.rows()[0];
  // The cut text is measured with the label's own font and compared with the width inside its
  // margins. The path label is narrower by its indent, so a cut computed for the full row width
  // would fail here.
  for (const QLabel* label : {row->name(), row->path()}) {
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->text().endsWith(QChar(0x2026))) << label->objectName().toStdString();
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width())
        << label->objectName().toStdString();
  }
  // path_text() still gives the whole path although the label shows a shortened one.
  EXPECT_EQ(row->path_text(), QString::fromStdString("/opt/" + std::string(120, 'p') + "/run"));
}

// Shared set-up for the tests that open the dialog from a preferences window with a core behind
// it. Its helpers find widgets by object name inside the open dialog, so renaming a widget breaks
// these tests.
class SourceAppsOnCore : public test_support::PreferencesOnCore {
 protected:
  // The language and the running applications are set before the base SetUp, so that whatever it
  // starts already sees them. host_ is used here first and therefore has to exist before SetUp
  // runs.
  void SetUp() override {
    bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
    host_->set_running_apps(
        {source_app_info("/usr/bin/editor", "Editor"), source_app_info("/usr/bin/xclip", "xclip")});
    PreferencesOnCore::SetUp();
  }
  QWidget& window() { return *window_; }
  bool dialog_open() { return ui::dialog_is_open(&window()); }
  // The dialog does not open within the call that asks for it, as the applications are listed
  // first. Tests wait here before they look up anything inside it.
  bool dialog_shows() {
    return sv::testing::process_events_until([&] { return dialog_open(); });
  }
  // Looks the dialog up anew on each call, since every opening creates another one; a pointer kept
  // from an earlier opening must not be reused.
  SourceAppsDialog* source_dialog() {
    return in_dialog<SourceAppsDialog>(window(), QStringLiteral("source-apps-dialog"));
  }
  // Settling after the click lets the work queued by the button run before the test goes on.
  void press(const char* button) {
    click(in_dialog(window(), QString::fromLatin1(button)));
    settle();
  }
};

TEST_F(SourceAppsOnCore, EachControlWritesItsOwnKeyOnSave) {
  preferences_run_action(*view_, "shortcuts.pauseApps");
  ASSERT_TRUE(dialog_shows());
  // Both controls share one dialog, so its widgets keep their excluded-app names even when it
  // edits the pause list.
  EXPECT_NE(in_dialog(window(), QStringLiteral("excluded-apps-list")), nullptr);
  click(in_dialog(window(), QStringLiteral("excluded-app-/usr/bin/xclip")));
  press("sv-dialog-ok");
  ASSERT_TRUE(written([](const core::settings::Settings& s) {
    return s.shortcuts.pause_app_ids == std::vector<std::string>{"/usr/bin/xclip"};
  }));
  // The other list must still be empty, which shows that the save touched only the key of the
  // control that opened the dialog.
  EXPECT_TRUE(core::root::settings_snapshot(core()).clipboard.filters.excluded_app_ids.empty());

  preferences_run_action(*view_, "source.excludedApps");
  ASSERT_TRUE(dialog_shows());
  // A click on the row, away from its checkbox, ticks it too.
  QWidget* row = in_dialog(window(), QStringLiteral("excluded-app-row-/usr/bin/editor"));
  ASSERT_NE(row, nullptr);
  // Four pixels in from the right edge at half height is far from the checkbox, so only the row's
  // own mouse handling can tick the app.
  QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() - 4, row->height() / 2));
  press("sv-dialog-ok");
  ASSERT_TRUE(written([](const core::settings::Settings& s) {
    return s.clipboard.filters.excluded_app_ids == std::vector<std::string>{"/usr/bin/editor"};
  }));
  // The pause list saved in the first half has to survive the second save unchanged.
  EXPECT_THAT(core::root::settings_snapshot(core()).shortcuts.pause_app_ids,
              ElementsAre("/usr/bin/xclip"));
}

TEST_F(SourceAppsOnCore, CancelWritesNothing) {
  patch_settings(R"({"clipboard":{"filters":{"excludedAppIds":["/usr/bin/editor"]}}})");
  reopen();
  // Drops the events caused by the settings patch and the reopening, so that the later check for
  // no events covers the dialog alone.
  events_->clear();
  preferences_demo_task(*view_, "apps");
  ASSERT_TRUE(dialog_shows());
  ASSERT_NE(source_dialog(), nullptr);
  EXPECT_THAT(source_dialog()->selected_ids(), ElementsAre("/usr/bin/editor"));
  // Unticks the one selected app, so Cancel has a real change to discard; without it the test
  // would pass even if Cancel saved.
  click(in_dialog(window(), QStringLiteral("excluded-app-/usr/bin/editor")));
  press("sv-dialog-cancel");
  EXPECT_FALSE(dialog_open());
  settle();
  EXPECT_TRUE(events_->names().empty());
  EXPECT_THAT(core::root::settings_snapshot(core()).clipboard.filters.excluded_app_ids,
              ElementsAre("/usr/bin/editor"));
}

TEST_F(SourceAppsOnCore, AddAppListsThePickedProgramOnceAndACancelledPickLogsNothing) {
  // Capturing starts before the first pick, because the count at the end covers the messages of
  // all three picks.
  sv::testing::CapturedLog log;
  AnsweringDialogs dialogs;
  host_->set_executable("/opt/tools/Packer", source_app_info("/opt/tools/Packer", "Packer"));
  preferences_run_action(*view_, "source.excludedApps");
  ASSERT_TRUE(dialog_shows());
  SourceAppsDialog* dialog = source_dialog();
  ASSERT_NE(dialog, nullptr);
  // The starting count is measured rather than written down, so the checks below hold for whatever
  // number of apps the core lists.
  const std::size_t listed = dialog->apps().size();

  press("source-app-add");  // cancelled: nothing queued
  ASSERT_EQ(dialogs.opened.size(), 1u);
  EXPECT_FALSE(dialogs.opened[0].multiple);
  EXPECT_FALSE(dialogs.opened[0].directories);
  // The file dialog says what it is for.
  EXPECT_EQ(dialogs.opened[0].title, QStringLiteral("Choose the App to Add"));
  EXPECT_EQ(dialog->apps().size(), listed);

  dialogs.answers.push_back("/opt/tools/Packer");
  press("source-app-add");
  // The picked program is looked up after the file dialog has answered, so the new row has to be
  // waited for.
  ASSERT_TRUE(
      sv::testing::process_events_until([&] { return dialog->apps().size() == listed + 1; }));
  EXPECT_EQ(dialog->apps().back().id, "/opt/tools/Packer");
  EXPECT_FALSE(dialog->rows().back()->checkbox()->isChecked());
  // The dialog grows by the new row: it stands above the footer's buttons.
  const QWidget* ok = in_dialog(window(), QStringLiteral("sv-dialog-ok"));
  const QWidget* added = dialog->rows().back();
  ASSERT_NE(ok, nullptr);
  // Both points are mapped into the window, since the row and the button have different parents. A
  // row that starts at 200 and is 40 high ends at 240, so a button top at 240 or lower on the
  // screen passes.
  const auto above_the_buttons = [&] {
    return added->mapTo(&window(), QPoint(0, added->height())).y() <=
           ok->mapTo(&window(), QPoint(0, 0)).y();
  };
  EXPECT_TRUE(sv::testing::process_events_until(above_the_buttons, 1000))
      << dialog->height() << " " << dialog->sizeHint().height() << " "
      << dialog->rows().front()->height();
  if (const QByteArray shots = qgetenv("SV_UI_SNAPSHOT_DIR"); !shots.isEmpty()) {
    window().grab().save(QString::fromUtf8(shots) + "/source-apps-added-light-en.png");
  }

  // A program the host cannot name is refused and logged; the list stays.
  dialogs.answers.push_back("/opt/tools/missing");
  press("source-app-add");
  // The refusal arrives later as well. Its log line is the signal that the pick is finished, and
  // only then does an unchanged list prove anything.
  ASSERT_TRUE(sv::testing::process_events_until(
      [&] { return logged_containing(log, "could not add source app: "); }));
  EXPECT_EQ(dialog->apps().size(), listed + 1);
  const auto messages = log.messages();
  // Exactly one line for three picks: the cancelled one and the successful one logged no failure.
  EXPECT_EQ(
      std::count_if(messages.begin(), messages.end(),
                    [](const std::string& line) { return line.starts_with("could not add"); }),
      1);
}

TEST_F(SourceAppsOnCore, AFailedListingIsLoggedAndOpensNothing) {
  sv::testing::CapturedLog log;
  // Without this table the query for known applications fails, which drives the error path through
  // the real database.
  execute("DROP TABLE clipboard_apps");
  preferences_run_action(*view_, "source.excludedApps");
  ASSERT_TRUE(sv::testing::process_events_until(
      [&] { return logged_containing(log, "could not load source apps: "); }));
  // The log line may come before other queued work, so the events are drained once more to give a
  // wrongly opened dialog the chance to appear.
  settle();
  EXPECT_FALSE(dialog_open());
}

// The dialog in each theme and language, saved when SV_UI_SNAPSHOT_DIR
// names a folder: one application with its icon, one without, one with a
// long path.
TEST_F(SourceAppsOnCore, Snapshots) {
  if (!ui::theme_installed()) ui::install_theme(false);
  QImage icon(64, 64, QImage::Format_ARGB32);
  icon.fill(QColor(0x3b, 0x82, 0xf6));
  // The icon is encoded to PNG in memory, since the host is given file bytes and not an image.
  // toStdString keeps the full length, so zero bytes inside the PNG survive.
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  icon.save(&buffer, "PNG");
  host_->set_icon("/usr/bin/editor", png.toStdString());
  host_->set_running_apps(
      {source_app_info("/usr/bin/editor", "Editor"), source_app_info("/usr/bin/xclip", "xclip"),
       source_app_info(
           "/opt/very/long/installation/folder/of/a/program/with/many/levels/bin/launcher-helper",
           "Launcher with a rather long name that does not fit into the row")});
  patch_settings(R"({"clipboard":{"filters":{"excludedAppIds":["/usr/bin/xclip"]}}})");
  reopen();
  const QByteArray dir = qgetenv("SV_UI_SNAPSHOT_DIR");
  for (const bool dark : {false, true}) {
    for (const auto language : {core::InterfaceLanguage::EnUS, core::InterfaceLanguage::ZhCN}) {
      // Theme and language are switched while no dialog is open, so each of the four passes builds
      // its dialog in the final look.
      ui::theme_set_mode(dark ? ui::ThemeMode::Dark : ui::ThemeMode::Light);
      bridge::component_strings_refresh(language);
      const QString tag = QString::fromLatin1(dark ? "dark-" : "light-") +
                          (language == core::InterfaceLanguage::EnUS ? "en" : "zh");
      preferences_run_action(*view_, "source.excludedApps");
      ASSERT_TRUE(dialog_shows());
      // The icon decodes on the pool.
      sv::testing::process_events_until([&] {
        const SourceAppsDialog* dialog = source_dialog();
        return dialog != nullptr && dialog->cache()->stats().decoded > 0;
      });
      settle();
      const QImage image = window().grab().toImage();
      EXPECT_FALSE(image.isNull());
      // The dialogs are opened and grabbed in every run; the folder is created and the files
      // written only when the variable is set.
      if (!dir.isEmpty()) {
        QDir().mkpath(QString::fromUtf8(dir));
        image.save(QString::fromUtf8(dir) + "/source-apps-" + tag + ".png");
      }
      // Closes the dialog so that the next pass waits for its own and not for the one still open.
      press("sv-dialog-cancel");
    }
  }
  // Theme and language belong to the process and not to the fixture, so they are put back for the
  // tests that run afterwards.
  ui::theme_set_mode(ui::ThemeMode::Light);
  bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
}

TEST(SourceAppsWithoutCore, NothingOpens) {
  test_support::OpenView open = test_support::open_view();
  preferences_run_action(*open.view, "source.excludedApps");
  preferences_demo_task(*open.view, "apps");
  // Draining the events first makes the check meaningful, because a dialog would open only after
  // the two calls have returned.
  settle();
  EXPECT_FALSE(ui::dialog_is_open(open.window.get()));
}

}  // namespace
}  // namespace sv::app::preferences::view
