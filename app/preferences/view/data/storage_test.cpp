// The data page's storage work against a real core in temporary folders:
// the data-directory row in its states, the move through the folder dialog
// (answered by the test), the reset with its confirmation, the cache
// clean-up and the clearing of the records.

#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <filesystem>

#include "app/bridge/ui_integration.h"
#include "app/clipboard/model/text_case.h"
#include "app/preferences/view/actions.h"
#include "app/preferences/view/data/data_test_support.h"
#include "app/preferences/view/controls/rows.h"
#include "app/preferences/view/data/storage.h"
#include "app/preferences/view/view_test_support.h"
#include "core/clipboard/image_files.h"
#include "core/fs/path_text.h"
#include "core/paths/app_paths.h"
#include "core/root/core_root.h"
#include "os/process.h"
#include "testing/captured_log.h"
#include "testing/temp_dir.h"
#include "ui/button.h"
#include "ui/modal_layer.h"
#include "ui/theme.h"
#include "ui/toggle.h"

namespace sv::app::preferences::view {
namespace {

namespace fs = std::filesystem;
using data::test_support::AnsweringDialogs;
using data::test_support::await_toast;
using data::test_support::click;
using data::test_support::in_dialog;
using data::test_support::toast_texts;

// Tests start either from the widgets, by clicking a button of the row, or from the free functions
// of storage.h when a step has to be skipped or forced. Results are read back from three sides:
// the row's texts, the core's own directory and database, and the toasts. Widgets are looked up by
// object name on each call and no pointer is kept between steps.
class StorageOnCore : public test_support::PreferencesOnCore {
 protected:
  // The language comes first because the tests compare English texts. The base SetUp has to run
  // before view_ is used. Waiting for the figures keeps that first load from overlapping with the
  // work a test starts.
  void SetUp() override {
    bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
    PreferencesOnCore::SetUp();
    view_->preferences_select_page(PreferenceTab::Data);
    // The page's first figures are in before the test starts its work.
    ASSERT_TRUE(sv::testing::process_events_until([&] { return view_->storage_overview(); }));
  }
  QWidget& window() { return *window_; }
  // Null when "storage-change" is not in the window. A hidden button is still found, so the tests
  // ask isVisibleTo(row()) to learn whether the row offers it; that answer does not depend on the
  // window itself being shown.
  ui::Button* button(const char* id) {
    // The overview card may carry a "storage-open" of its own: the row's
    // buttons sit together in one widget.
    auto* change = test_support::element<ui::Button>(window(), QStringLiteral("storage-change"));
    return change == nullptr ? nullptr
                             : change->parentWidget()->findChild<ui::Button*>(
                                   QString::fromLatin1(id), Qt::FindDirectChildrenOnly);
  }
  // Climbs from the button through its parents to the nearest SettingRow. Without the button, or
  // without such a parent, the loop ends on null and the cast passes the null on, which the first
  // test checks before it uses the row.
  SettingRow* row() {
    auto* change = test_support::element<ui::Button>(window(), QStringLiteral("storage-change"));
    QWidget* widget = change;
    while (widget != nullptr && qobject_cast<SettingRow*>(widget) == nullptr) {
      widget = widget->parentWidget();
    }
    return qobject_cast<SettingRow*>(widget);
  }
  QString description() { return row()->labels()->description()->text(); }
  QLabel* unavailable_line() {
    return row()->findChild<QLabel*>(QStringLiteral("storage-unavailable"));
  }
  [[nodiscard]] std::string count() const {
    return query_text("SELECT COUNT(*) FROM clipboard_items");
  }
  // Asks the core's path lookup and not the view, so comparing it with the row's text or
  // storage_location() checks that both agree after a switch.
  fs::path data_dir() { return *core::paths::resolve_data_dir(core().paths); }
  // Waits until no move or reset runs and the toasts number `toasts`.
  std::string await_switch(std::size_t toasts) {
    // The running state ends first, then the toast is awaited. The count covers the whole test and
    // not this switch alone: a reset that follows a move passes 2.
    EXPECT_TRUE(sv::testing::process_events_until([&] { return !view_->storage_migrating(); }));
    return await_toast(window(), toasts);
  }
  void press(const char* id) { click(in_dialog(window(), QString::fromLatin1(id))); }

  // Takes the place of the native folder dialog. It answers from `answers` and notes each request
  // in `opened`, so an empty `opened` shows that no dialog was asked for.
  AnsweringDialogs dialogs_;
  sv::testing::TempDir outside_;
};

TEST_F(StorageOnCore, TheRowFollowsTheLocationAndTheMove) {
  ASSERT_NE(row(), nullptr);
  EXPECT_EQ(description(), QString::fromStdString(core::fs::path_utf8(data_dir())));
  EXPECT_TRUE(button("storage-open")->isVisibleTo(row()));
  EXPECT_TRUE(button("storage-change")->isVisibleTo(row()));
  EXPECT_FALSE(button("storage-reset")->isVisibleTo(row()));
  EXPECT_FALSE(unavailable_line()->isVisibleTo(row()));

  // The states are put straight into the view, without a move in the core, so the paths need not
  // exist. "Custom · " and the reset button follow is_custom.
  core::retention::StorageLocation custom = *view_->storage_location();
  custom.data_dir = "/mnt/store/SkelvoranData/dev";
  custom.is_custom = true;
  view_->set_storage_location(custom);
  EXPECT_EQ(description(), QStringLiteral("Custom · /mnt/store/SkelvoranData/dev"));
  EXPECT_TRUE(button("storage-reset")->isVisibleTo(row()));
  EXPECT_TRUE(button("storage-change")->isEnabled());

  // The copy is taken from the custom location set above, so data_dir and is_custom have to be put
  // back by hand. What remains is the default directory in use plus an unavailable_dir, and that
  // alone keeps the reset button on offer while change is disabled.
  core::retention::StorageLocation missing = *view_->storage_location();
  missing.data_dir = missing.default_dir;
  missing.is_custom = false;
  missing.unavailable_dir = "/mnt/gone/SkelvoranData/dev";
  view_->set_storage_location(missing);
  EXPECT_TRUE(unavailable_line()->isVisibleTo(row()));
  EXPECT_TRUE(unavailable_line()->text().startsWith(
      QStringLiteral("Custom data directory /mnt/gone/SkelvoranData/dev is unavailable.")));
  EXPECT_FALSE(button("storage-change")->isEnabled());
  EXPECT_TRUE(button("storage-reset")->isVisibleTo(row()));
  EXPECT_TRUE(button("storage-reset")->isEnabled());

  // The running state outranks the location: it replaces the path in the description and disables
  // the reset button too, which was enabled just before.
  view_->set_storage_migrating(true);
  EXPECT_EQ(description(), QStringLiteral("Moving data…"));
  for (const char* id : {"storage-open", "storage-change", "storage-reset"}) {
    EXPECT_FALSE(button(id)->isEnabled()) << id;
  }
  // While a custom directory is unavailable a change is not offered.
  view_->set_storage_migrating(false);
  // The running state is already cleared here, so the missing dialog is due to the unavailable
  // directory and not to a move.
  click(button("storage-change"));
  EXPECT_TRUE(dialogs_.opened.empty());
}

TEST_F(StorageOnCore, AMoveTakesTheDatabaseAndImagesAlong) {
  insert_text("moved text");
  const auto image = insert_image(4, 4);
  std::vector<QString> shown;
  // The moving text may be gone again by the time a wait returns, so the description is recorded
  // at each change signal. The connection has to stand before the click, or the first change would
  // be missed.
  QObject::connect(view_, &Preferences::storage_changed, view_,
                   [&] { shown.push_back(description()); });
  // The answer is queued before the click that asks for it. The dialog request is made within the
  // click itself, which is why `opened` can be checked without pumping events.
  dialogs_.answers.push_back(outside_.path());
  click(button("storage-change"));
  ASSERT_EQ(dialogs_.opened.size(), 1U);
  EXPECT_TRUE(dialogs_.opened[0].directories);
  EXPECT_FALSE(dialogs_.opened[0].multiple);
  EXPECT_EQ(dialogs_.opened[0].title, QStringLiteral("Choose New Data Directory Location"));

  EXPECT_EQ(await_switch(1), "Data directory changed");
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.front(), QStringLiteral("Moving data…"));
  // The chosen folder is a parent and not the data directory itself: for a pick of /x the data
  // lives in /x/SkelvoranData/dev.
  const fs::path target = outside_.path() / "SkelvoranData" / "dev";
  EXPECT_EQ(data_dir(), target);
  EXPECT_TRUE(fs::exists(target / "db" / "clipboard.db"));
  EXPECT_TRUE(fs::exists(core::clipboard::origin_image_path(
      target / "resources" / "clipboard-images", image.content)));
  // One text and one image were inserted, so 2 means that neither record was lost on the way.
  EXPECT_EQ(count(), "2");
  ASSERT_TRUE(view_->storage_location());
  EXPECT_TRUE(view_->storage_location()->is_custom);
  EXPECT_EQ(description(),
            QStringLiteral("Custom · ") + QString::fromStdString(core::fs::path_utf8(target)));
  EXPECT_TRUE(button("storage-reset")->isVisibleTo(row()));
}

TEST_F(StorageOnCore, ASecondFolderChosenDuringAMoveIsDropped) {
  sv::testing::TempDir second;
  // Called directly, past the dialog and the cloud check. The first call must set the running
  // state before it returns; that state is what makes the second call drop its folder and the
  // click below do nothing.
  storage_location_switch(*view_, outside_.path());
  storage_location_switch(*view_, second.path());
  // The second click on the button does not even open the dialog.
  click(button("storage-change"));
  EXPECT_TRUE(dialogs_.opened.empty());
  EXPECT_EQ(await_switch(1), "Data directory changed");
  // The condition is never true, so this pumps events until the limit runs out. A second move
  // would get time to show its toast before the toasts are counted.
  sv::testing::process_events_until([] { return false; }, 100);
  EXPECT_EQ(toast_texts(window()).size(), 1U);
  EXPECT_EQ(data_dir(), outside_.path() / "SkelvoranData" / "dev");
  EXPECT_FALSE(fs::exists(second.path() / "SkelvoranData"));
}

TEST_F(StorageOnCore, ARefusedTargetShowsTheCoresTextAndClearsTheState) {
  sv::testing::CapturedLog log;
  const fs::path before = data_dir();
  const auto location = view_->storage_location();
  // The core refuses a folder inside the program's own folder.
  const auto program = os::current_executable_path();
  ASSERT_TRUE(program) << program.error().full();
  const fs::path inside = program->parent_path() / "data-here";
  // No cloud roots are passed, so just the folder's own component names are checked and the move
  // starts without a question. The refusal then comes from the core.
  storage_location_check_cloud(*view_, inside, {});
  const std::string toast = await_switch(1);
  EXPECT_TRUE(toast.starts_with("Change data directory failed: ")) << toast;
  // The core's reason must follow the label, but its wording is left open; the longer length shows
  // that some text is there.
  EXPECT_GT(toast.size(), std::string("Change data directory failed: ").size());
  EXPECT_FALSE(view_->storage_migrating());
  EXPECT_EQ(view_->storage_location(), location);
  EXPECT_EQ(data_dir(), before);
  EXPECT_TRUE(log.has_line("WARN Skelvoran::preferences::view storage location switch failed: "));
  EXPECT_TRUE(button("storage-change")->isEnabled());
}

TEST_F(StorageOnCore, ACloudFolderAsksFirstAndCancelKeepsEverything) {
  const fs::path cloud = outside_.path() / "Dropbox";
  fs::create_directories(cloud);
  // With empty roots it is the component "Dropbox" that triggers the question. The dialog is up
  // when the call returns, and the move does not count as running while the question is open.
  storage_location_check_cloud(*view_, cloud, {});
  ASSERT_TRUE(ui::dialog_is_open(&window()));
  EXPECT_EQ(in_dialog<QLabel>(window(), QStringLiteral("sv-confirm-title"))->text(),
            QStringLiteral("Cloud sync folder warning"));
  EXPECT_FALSE(view_->storage_migrating());
  press("sv-confirm-cancel");
  // The cancel answer travels to the waiting task through events. They have to run before the
  // checks below can show that no move was started.
  data::test_support::settle();
  EXPECT_FALSE(view_->storage_migrating());
  EXPECT_FALSE(fs::exists(cloud / "SkelvoranData"));

  storage_location_check_cloud(*view_, cloud, {});
  press("sv-confirm-ok");
  // The move may not have started yet when this is called, in which case the running state is
  // already clear and the toast does the waiting. A count of 1 also shows that the cancelled
  // attempt left no toast.
  EXPECT_EQ(await_switch(1), "Data directory changed");
  EXPECT_EQ(data_dir(), cloud / "SkelvoranData" / "dev");
}

TEST_F(StorageOnCore, ResetAsksOnceAndRunsOnceForTwoQuickConfirmations) {
  // A real move comes first, since the reset button is hidden at the default directory. Its toast
  // is number 1, so the reset's is number 2.
  storage_location_switch(*view_, outside_.path());
  ASSERT_EQ(await_switch(1), "Data directory changed");
  ASSERT_TRUE(button("storage-reset")->isVisibleTo(row()));
  EXPECT_EQ(button("storage-reset")->label(), QStringLiteral("Reset to default directory"));

  // Two confirmations open before either is answered.
  click(button("storage-reset"));
  // The second confirmation is opened by a direct call, which does not depend on the button behind
  // the first dialog.
  storage_reset_confirm(*view_);
  EXPECT_EQ(in_dialog<QLabel>(window(), QStringLiteral("sv-confirm-title"))->text(),
            QStringLiteral("Reset Data Directory"));
  EXPECT_FALSE(in_dialog<QLabel>(window(), QStringLiteral("sv-confirm-message"))
                   ->text()
                   .contains(QStringLiteral("unavailable")));
  // Both answers arrive before the first reset is through.
  press("sv-confirm-ok");
  // The first answer starts the reset; the second finds it running and is dropped by
  // storage_reset_start. A second run would bring a third toast, which the count below rules out.
  press("sv-confirm-ok");
  EXPECT_EQ(await_switch(2), "Data directory restored");
  sv::testing::process_events_until([] { return false; }, 100);
  EXPECT_EQ(toast_texts(window()).size(), 2U);
  EXPECT_EQ(data_dir(), view_->storage_location()->default_dir);
  EXPECT_FALSE(view_->storage_location()->is_custom);
  EXPECT_FALSE(button("storage-reset")->isVisibleTo(row()));
}

TEST_F(StorageOnCore, TheResetConfirmationNamesTheUnavailableDirectory) {
  core::retention::StorageLocation missing = *view_->storage_location();
  // Set in the view alone: the confirmation takes the directory's name from the view's location,
  // so the core needs no missing directory.
  missing.unavailable_dir = "/mnt/gone/SkelvoranData/dev";
  view_->set_storage_location(missing);
  storage_reset_confirm(*view_);
  const QString message = in_dialog<QLabel>(window(), QStringLiteral("sv-confirm-message"))->text();
  EXPECT_TRUE(message.contains(QStringLiteral("/mnt/gone/SkelvoranData/dev")))
      << message.toStdString();
  press("sv-confirm-cancel");
  data::test_support::settle();
  EXPECT_FALSE(view_->storage_migrating());
}

TEST_F(StorageOnCore, ClearingRecordsKeepsWhatTheBoxesProtect) {
  struct Case {
    bool favorites;
    bool pinned;
    const char* left;
  };
  // A ticked box means "delete these too". With both off, the favourite and the pinned record
  // stay, so 2 of 4 are left; ticking one box leaves 1, ticking both leaves 0.
  for (const Case& c : {Case{false, false, "2"}, Case{true, false, "1"}, Case{false, true, "1"},
                        Case{true, true, "0"}}) {
    SCOPED_TRACE(std::to_string(c.favorites) + std::to_string(c.pinned));
    execute("DELETE FROM clipboard_items");
    insert_text("plain one");
    insert_text("plain two");
    const core::db::ClipboardItem favorite = insert_text("favourite");
    const core::db::ClipboardItem pinned = insert_text("pinned");
    execute("UPDATE clipboard_items SET is_favorite = 1 WHERE id = '" + favorite.id + "'");
    execute("UPDATE clipboard_items SET is_pinned = 1 WHERE id = '" + pinned.id + "'");

    // The toasts of earlier cases still count, so each case waits for one more than it found.
    const std::size_t toasts = toast_texts(window()).size();
    preferences_run_action(*view_, "localData.clearHistory");
    ASSERT_TRUE(ui::dialog_is_open(&window()));
    auto* favorites_box =
        in_dialog<ui::Checkbox>(window(), QStringLiteral("clear-history-favorites"));
    auto* pinned_box = in_dialog<ui::Checkbox>(window(), QStringLiteral("clear-history-pinned"));
    ASSERT_NE(favorites_box, nullptr);
    // The third and fourth cases also show that a box ticked in an earlier dialog does not carry
    // over to the next one.
    EXPECT_FALSE(favorites_box->isChecked());
    EXPECT_FALSE(pinned_box->isChecked());
    EXPECT_EQ(favorites_box->accessibleName(), QStringLiteral("Delete favorite records"));
    if (c.favorites) click(favorites_box);
    if (c.pinned) click(pinned_box);
    press("sv-dialog-ok");
    // All four records minus those left: 4 - 2 gives "Cleaned up 2 records" for the first case.
    const std::size_t deleted = 4 - std::stoul(c.left);
    EXPECT_EQ(await_toast(window(), toasts + 1),
              "Cleaned up " + std::to_string(deleted) + " records");
    EXPECT_EQ(count(), c.left);
  }
}

TEST_F(StorageOnCore, ClearingAnEmptyHistoryToastsZeroAndCancelDeletesNothing) {
  preferences_run_action(*view_, "localData.clearHistory");
  press("sv-dialog-ok");
  EXPECT_EQ(await_toast(window(), 1), "Cleaned up 0 records");

  insert_text("stays");
  preferences_run_action(*view_, "localData.clearHistory");
  // The tick has already stored its value in the shared flags when the dialog is cancelled; the
  // record must stay all the same, and no second toast may appear.
  click(in_dialog(window(), QStringLiteral("clear-history-favorites")));
  press("sv-dialog-cancel");
  sv::testing::process_events_until([] { return false; }, 100);
  EXPECT_EQ(count(), "1");
  EXPECT_EQ(toast_texts(window()).size(), 1U);
}

// Stands in for the core's compaction. An asio awaitable does not run until it is awaited, so the
// error arises inside cache_cleanup_task, as a real one would.
asio::awaitable<Result<core::retention::CompactionReport>> storage_test_failing_compaction() {
  co_return fail("database disk image is malformed");
}

TEST_F(StorageOnCore, AFailedCompactionShowsTheErrorAndStillRefreshesTheFigures) {
  // The figures loaded in SetUp would satisfy the wait below at once. Dropping them first makes it
  // prove that they were read again after the failure.
  view_->drop_storage_overview();
  sv::testing::CapturedLog log;
  cache_cleanup_task(*view_, storage_test_failing_compaction());
  EXPECT_EQ(await_toast(window(), 1), "Clean Cache failed: database disk image is malformed");
  EXPECT_TRUE(sv::testing::process_events_until([&] { return view_->storage_overview(); }));
  EXPECT_TRUE(
      log.has_line("WARN Skelvoran::preferences::view preferences cache cleanup failed: "
                   "database disk image is malformed"));
}

TEST_F(StorageOnCore, ASuccessfulCompactionIsLoggedWithoutAToast) {
  sv::testing::CapturedLog log;
  preferences_run_action(*view_, "localData.cleanCache");
  // Success shows no toast, so the log line is what tells the test that the clean-up is through. A
  // fresh core has no cache files to remove, hence the zeros.
  EXPECT_TRUE(sv::testing::process_events_until([&] {
    return log.has_line(
        "INFO Skelvoran::preferences::view preferences cleaned 0 cache files (0 bytes)");
  }));
  EXPECT_TRUE(toast_texts(window()).empty());
}

// The row in its four states and the two dialogs in every look; with
// SV_UI_SNAPSHOT_DIR set the pictures are saved there.
TEST_F(StorageOnCore, Snapshots) {
  const QByteArray dir = qgetenv("SV_UI_SNAPSHOT_DIR");
  if (!ui::theme_installed()) ui::install_theme(false);
  const core::retention::StorageLocation standard = *view_->storage_location();
  core::retention::StorageLocation custom = standard;
  custom.data_dir = "/media/archive/Skelvoran/SkelvoranData/dev";
  custom.is_custom = true;
  core::retention::StorageLocation missing = standard;
  missing.unavailable_dir = "/media/usb-stick/SkelvoranData/dev";
  // Without a folder the pictures are still taken and checked for content, but nothing is written.
  const auto save = [&](const QImage& image, const std::string& name) {
    EXPECT_FALSE(image.isNull()) << name;
    if (dir.isEmpty()) return;
    QDir().mkpath(QString::fromUtf8(dir));
    image.save(QString::fromUtf8(dir) + "/" + QString::fromStdString(name) + ".png");
  };
  // Two themes by two languages give four tags, each with four row states and two dialogs: 24
  // pictures, such as "storage-row-custom-dark-zh.png".
  for (const bool dark : {false, true}) {
    for (const auto language : {core::InterfaceLanguage::EnUS, core::InterfaceLanguage::ZhCN}) {
      ui::theme_set_mode(dark ? ui::ThemeMode::Dark : ui::ThemeMode::Light);
      bridge::component_strings_refresh(language);
      const std::string tag = std::string(dark ? "dark" : "light") + "-" +
                              (language == core::InterfaceLanguage::EnUS ? "en" : "zh");
      struct RowState {
        const char* name;
        const core::retention::StorageLocation* location;
        bool moving;
      };
      for (const RowState& state :
           {RowState{"default", &standard, false}, RowState{"custom", &custom, false},
            RowState{"unavailable", &missing, false}, RowState{"moving", &custom, true}}) {
        view_->set_storage_location(*state.location);
        view_->set_storage_migrating(state.moving);
        // Pending events run before the picture is taken, so it shows the state just set.
        data::test_support::settle();
        for (const char* id : {"storage-open", "storage-change", "storage-reset"}) {
          EXPECT_FALSE(button(id)->accessibleName().isEmpty()) << id;
        }
        save(row()->grab().toImage(), std::string("storage-row-") + state.name + "-" + tag);
      }
      // Back to the standard state before the dialogs open, because the pictures of the whole
      // window include the page behind them.
      view_->set_storage_migrating(false);
      view_->set_storage_location(standard);

      storage_location_check_cloud(*view_, "/home/a/Dropbox", {});
      data::test_support::settle();
      save(window().grab().toImage(), "storage-cloud-warning-" + tag);
      // The dialog has to go before the next one opens, or it would lie beneath it in the
      // following picture.
      ui::close_top_dialog(&window());
      preferences_run_action(*view_, "localData.clearHistory");
      click(in_dialog(window(), QStringLiteral("clear-history-pinned")));
      data::test_support::settle();
      save(window().grab().toImage(), "storage-clear-dialog-" + tag);
      ui::close_top_dialog(&window());
      data::test_support::settle();
    }
  }
  // The last round leaves the dark theme and Chinese texts behind. Both are set for the whole
  // process and not per window, so they are put back for the tests that follow.
  ui::theme_set_mode(ui::ThemeMode::Light);
  bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
}

}  // namespace
}  // namespace sv::app::preferences::view
