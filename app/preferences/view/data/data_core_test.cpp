// The export and import dialogs against a real core: their rows, the
// native file dialogs answered by the test, the files written and read, the
// toasts and the log lines, and what the store holds afterwards.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>
#include <QLabel>
#include <QLineEdit>

#include "app/bridge/ui_integration.h"
#include "app/i18n/i18n.h"
#include "app/preferences/view/actions.h"
#include "app/preferences/view/data/backup_import.h"
#include "app/preferences/view/data/data_test_support.h"
#include "app/preferences/view/data/export_dialog.h"
#include "app/preferences/view/data/readable_export_dialog.h"
#include "app/preferences/view/view_test_support.h"
#include "core/backup/backup_test_support.h"
#include "core/backup/container.h"
#include "core/paths/app_paths.h"
#include "testing/captured_log.h"
#include "testing/platform_skips.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "ui/modal_layer.h"
#include "ui/select.h"
#include "ui/text_input.h"
#include "ui/theme.h"
#include "ui/toggle.h"

namespace sv::app::preferences::view::data {
namespace {

namespace fs = std::filesystem;
using test_support::AnsweringDialogs;
using test_support::await_toast;
using test_support::click;
using test_support::in_dialog;
using test_support::settle;
using test_support::toast_texts;

// Drives the export and import dialogs the way a user would, by object name and click, over a real
// core and database. A test puts records in the store, queues in dialogs_ the path the next file
// dialog will answer, runs a preferences action or opens an import dialog, then judges the outcome
// by the toast, the captured log, the files and SQL queries. The two helpers export_backup and
// import carry a whole round and return the toast's text. Much of the work finishes on the event
// loop, so results are awaited with await_toast, settle or process_events_until. Paths must be
// queued before the action that asks for them, and a log capture must begin before the lines it
// looks for.
class DataOnCore : public view::test_support::PreferencesOnCore {
 protected:
  // The interface strings outlive a single test, and some tests here leave them in Chinese.
  // English is set again before the base class sets up the rest, since the expected texts below
  // are English.
  void SetUp() override {
    bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
    PreferencesOnCore::SetUp();
  }
  QWidget& window() { return *window_; }
  // The number comes back as text, so tests compare it with "2" and not 2.
  [[nodiscard]] std::string count() const {
    return query_text("SELECT COUNT(*) FROM clipboard_items");
  }
  void press_ok() { click(in_dialog(window(), QStringLiteral("sv-dialog-ok"))); }
  [[nodiscard]] bool dialog_open() { return ui::dialog_is_open(&window()); }

  // A backup written through the export row: encrypted with `password`, or
  // plain without one. Answers the toast.
  std::string export_backup(const fs::path& target, const std::optional<QString>& password) {
    // The path is queued first because pressing OK leads to the save dialog, which takes its
    // answer from this queue. With nothing queued the file dialog counts as cancelled.
    dialogs_.answers.push_back(target);
    preferences_run_action(*view_, "backup.export");
    if (password) {
      in_dialog<ui::TextInput>(window(), QStringLiteral("backup-password"))->setText(*password);
    } else {
      // The dialog has to be switched to plain by hand. When a password is given, the mode is left
      // as the dialog opened it.
      in_dialog<ui::Select>(window(), QStringLiteral("backup-mode"))->set_value("plain");
    }
    // Toasts already on the window stay in this list, so the count is taken before OK. With one
    // toast showing, the wait is for a second, and the old text cannot be returned as this
    // export's result.
    const std::size_t toasts = toast_texts(window()).size();
    press_ok();
    return await_toast(window(), toasts + 1);
  }
  // The import dialog of `file` answered with the password, the strategy
  // and the settings box ticked or not. Answers the toast.
  std::string import(const fs::path& file, const QString& password, const char* strategy,
                     bool with_settings = false) {
    // The dialog opens within this call, so it can be checked at once. The route through the
    // import row must wait instead, because a file dialog comes first.
    backup_import_dialog(file, &window(), root());
    EXPECT_TRUE(dialog_open());
    in_dialog<ui::TextInput>(window(), QStringLiteral("backup-import-password"))->setText(password);
    in_dialog<ui::Select>(window(), QStringLiteral("backup-import-strategy"))
        ->set_value(QString::fromLatin1(strategy));
    auto* settings_box =
        in_dialog<ui::Checkbox>(window(), QStringLiteral("backup-import-settings"));
    // Clicks only when the box differs from what the caller asked for, so the result does not
    // depend on the state the dialog opened with. Clicking, unlike setting the state directly,
    // also runs the step that stores the flag the import reads.
    if (settings_box->isChecked() != with_settings) click(settings_box);
    const std::size_t toasts = toast_texts(window()).size();
    press_ok();
    return await_toast(window(), toasts + 1);
  }

  // A plain backup of the history, written through the export row, with its
  // settings replaced by `settings_json`.
  fs::path backup_with_settings(std::string_view name, const std::string& settings_json) {
    // The export supplies a real manifest and database. Only the settings entry is replaced below,
    // so an import of the result differs from an ordinary one in its settings alone.
    const fs::path plain = outside_ / "plain.skelvoranbak";
    export_backup(plain, std::nullopt);
    const std::string archive = sv::testing::read_file(plain);
    namespace bt = core::backup::test_support;
    const fs::path file = outside_ / name;
    // The archive is built anew from the two entries copied out of the export and the caller's
    // text. The text goes in as it is, so a test can hand over values the program would not write
    // itself.
    sv::testing::write_file(
        file, bt::zip_bytes({{"manifest.json", bt::zip_entry_data(archive, "manifest.json")},
                             {"db/clipboard.db", bt::zip_entry_data(archive, "db/clipboard.db")},
                             {"config/settings.json", settings_json}}));
    return file;
  }

  // Stands in for the native file dialogs. Paths pushed to answers are what the user "picks",
  // while saved and opened keep the requests made, with the suggested name, the start folder and
  // the options.
  AnsweringDialogs dialogs_;
  // Holds the backups and exports apart from the program's own data, as a user's chosen folder
  // would be.
  sv::testing::TempDir outside_;
};

// One file goes through a cancelled dialog, a merge and an overwrite. The store holds two records,
// stays at two after the merge, grows to three, and is back at two after the overwrite.
TEST_F(DataOnCore, AnEncryptedBackupMergesAsDuplicatesAndAnOverwriteRestoresIt) {
  insert_text("first");
  insert_text("second");
  const fs::path file = outside_ / "history.skelvoranbak";
  const std::string exported = export_backup(file, QStringLiteral("correct horse"));
  // Only the start is compared, since the size that follows depends on the file written.
  EXPECT_TRUE(exported.starts_with("Exported 2 history items, backup size ")) << exported;
  ASSERT_EQ(dialogs_.saved.size(), 1u);
  EXPECT_EQ(dialogs_.saved[0].name, QStringLiteral("Skelvoran-history.skelvoranbak"));
  // An encrypted file opens with the backup's own magic, while a plain one is a bare zip starting
  // with "PK". The import dialog must tell the two apart.
  EXPECT_TRUE(sv::testing::read_file(file).starts_with(core::backup::kBackupMagic));

  backup_import_dialog(file, &window(), root());
  EXPECT_EQ(in_dialog<QLabel>(window(), QStringLiteral("backup-import-kind"))->text(),
            QStringLiteral("Encrypted backup, password required"));
  EXPECT_TRUE(
      in_dialog<ui::Checkbox>(window(), QStringLiteral("backup-import-settings"))->isChecked());
  EXPECT_EQ(
      in_dialog<ui::Select>(window(), QStringLiteral("backup-import-strategy"))->selected_value(),
      QStringLiteral("merge"));
  EXPECT_TRUE(
      in_dialog<ui::TextInput>(window(), QStringLiteral("backup-import-password"))->masked());
  // The first dialog is only looked at. It is cancelled and given time to close so that the import
  // below works on a fresh one and its lookups by name cannot find the old widgets.
  click(in_dialog(window(), QStringLiteral("sv-dialog-cancel")));
  settle();

  // Both records are still in the store, so the merge recognises them and adds nothing.
  EXPECT_EQ(import(file, QStringLiteral("correct horse"), "merge"),
            "Imported 0 history items and skipped 2 duplicates");
  EXPECT_EQ(count(), "2");

  // This third record is not in the backup. It is what separates an overwrite from a merge: a
  // merge would keep it and leave three.
  insert_text("after the backup");
  sv::testing::CapturedLog log;
  EXPECT_EQ(import(file, QStringLiteral("correct horse"), "overwrite"),
            "Overwrite import completed");
  // The log counts the records the backup brought.
  EXPECT_TRUE(log.has_line("history backup imported: 2 items, 0 skipped, restart_required=false"));
  // Polled rather than read once, so the check does not hang on the store having settled by the
  // time the toast appears.
  EXPECT_TRUE(sv::testing::process_events_until([&] { return count() == "2"; }));
  // Two records alone would not show which two, so the one added after the backup is looked for by
  // its content.
  EXPECT_EQ(query_text("SELECT COUNT(*) FROM clipboard_items WHERE content = 'after the backup'"),
            "0");
}

// The save and open dialogs start in the user's documents, else the
// downloads, else the home folder: never in the data a backup saves.
TEST_F(DataOnCore, TheFileDialogsStartInTheUsersFolders) {
  SV_SKIP_WITHOUT_XDG_FOLDERS();
  insert_text("one");
  const fs::path home = outside_ / "home";
  // Qt derives the user's folders from HOME and from the user-dirs file in the config folder. Both
  // variables are moved, or a setting on the machine running the test could name other folders.
  sv::testing::ScopedEnv home_env("HOME", home.string());
  sv::testing::ScopedEnv config_env("XDG_CONFIG_HOME", (home / ".config").string());
  fs::create_directories(home / "Downloads");
  fs::create_directories(home / "Documents");
  // Each pass expects the best folder still there and then removes it. With both present it is
  // Documents, then Downloads, and once both are gone the home folder itself.
  for (const fs::path& expected : {home / "Documents", home / "Downloads", home}) {
    SCOPED_TRACE(expected.string());
    const fs::path file = outside_ / "history.skelvoranbak";
    export_backup(file, std::nullopt);
    // The export used up the only queued answer, so this open dialog is cancelled. Its request is
    // still recorded, and the start folder is all that is needed.
    preferences_run_action(*view_, "backup.importHistory");
    ASSERT_FALSE(dialogs_.saved.empty());
    ASSERT_FALSE(dialogs_.opened.empty());
    EXPECT_EQ(fs::path(dialogs_.saved.back().directory.toStdString()), expected);
    EXPECT_EQ(fs::path(dialogs_.opened.back().directory.toStdString()), expected);
    // The backup is written beside the home folder and not into these folders, so they are empty
    // and a plain remove succeeds. Home is the last candidate and stays.
    if (expected != home) fs::remove(expected);
  }
}

// The program's own file dialog, in Chinese: Qt's texts in Chinese and the
// user's documents as its first folder. With SV_UI_SNAPSHOT_DIR set it is
// written there in both themes.
TEST_F(DataOnCore, TheFileDialogSpeaksTheLanguage) {
#ifdef _WIN32
  // Windows takes the documents from its known folder, which the test does not move.
  const fs::path documents =
      QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdWString();
#else
  const fs::path home = outside_ / "home";
  const fs::path documents = home / "Documents";
  fs::create_directories(documents);
  sv::testing::ScopedEnv home_env("HOME", home.string());
  sv::testing::ScopedEnv config_env("XDG_CONFIG_HOME", (home / ".config").string());
#endif
  // Takes the answering dialogs out, so the import action opens a real file dialog that the test
  // has to find and close itself.
  clipboard::install_native_file_dialogs(nullptr);
  if (!ui::theme_installed()) ui::install_theme(false);
  const QByteArray dir = qgetenv("SV_UI_SNAPSHOT_DIR");
  for (const auto language : {core::InterfaceLanguage::ZhCN, core::InterfaceLanguage::EnUS}) {
    // Chinese is paired with dark and English with light. Two passes thus cover both languages and
    // both themes, though not the four combinations.
    const bool zh = language == core::InterfaceLanguage::ZhCN;
    // Language and theme are set before the action, so the dialog is built with them.
    bridge::component_strings_refresh(language);
    ui::theme_set_mode(zh ? ui::ThemeMode::Dark : ui::ThemeMode::Light);
    preferences_run_action(*view_, "backup.importHistory");
    QFileDialog* dialog = nullptr;
    // The action hands back no pointer to the dialog, so the visible top-level windows are
    // searched until one is a file dialog.
    ASSERT_TRUE(sv::testing::process_events_until([&] {
      for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* found = qobject_cast<QFileDialog*>(top); found && found->isVisible()) {
          dialog = found;
        }
      }
      return dialog != nullptr;
    }));
    EXPECT_EQ(fs::path(dialog->directory().absolutePath().toStdString()), documents);
#ifndef _WIN32
    // Qt's own dialog; Windows shows its system's, in the system's language.
    auto* look_in = dialog->findChild<QLabel*>(QStringLiteral("lookInLabel"));
    ASSERT_NE(look_in, nullptr);
    EXPECT_EQ(look_in->text(), zh ? QStringLiteral("查找范围：") : QStringLiteral("Look in:"));
#endif
    if (!dir.isEmpty()) {
      QDir().mkpath(QString::fromUtf8(dir));
      dialog->grab().save(QString::fromUtf8(dir) +
                          (zh ? "/file-dialog-dark-zh.png" : "/file-dialog-light-en.png"));
    }
    // Rejecting counts as a cancel, so no import follows. The dialog must be gone before the next
    // pass, whose search would otherwise find this one with the previous language.
    dialog->reject();
    settle();
  }
  ui::theme_set_mode(ui::ThemeMode::Light);
  // Puts the fixture's dialogs back in place of the real ones.
  clipboard::install_native_file_dialogs(&dialogs_);
}

// The core's refusal reaches the toast in the interface language; the
// password reaches no log line.
TEST_F(DataOnCore, AWrongOrMissingPasswordShowsTheCoresTextAndImportsNothing) {
  insert_text("kept");
  const fs::path file = outside_ / "locked.skelvoranbak";
  export_backup(file, QStringLiteral("correct horse"));
  // Makes the store differ from the backup, which holds one record. An overwrite that went ahead
  // in spite of the password would leave one, so a count of two shows that nothing was touched.
  insert_text("not in the backup");
  sv::testing::CapturedLog log;
  struct Case {
    QString typed;
    std::string_view shown;
  };
  // An empty input is read as no password at all, not as a wrong one, so the core answers the two
  // cases with different texts.
  for (const Case& c : {Case{QStringLiteral("wrong horse"),
                             "The backup password is incorrect or the file is damaged"},
                        Case{QString(), "Enter the backup password"}}) {
    SCOPED_TRACE(c.typed.toStdString());
    EXPECT_EQ(import(file, c.typed, "overwrite"), "Import backup failed: " + std::string(c.shown));
    EXPECT_EQ(count(), "2");
  }
  EXPECT_TRUE(log.has_line("WARN Skelvoran::preferences::view history backup import failed: "));
  // The word is part of both the right and the wrong password, so this one search covers either of
  // them.
  EXPECT_FALSE(log.has_line("horse"));
}

// The file has the backup extension but plain text inside, so the refusal must come from the
// content. It comes before any dialog, and the user is not asked for a password in vain.
TEST_F(DataOnCore, AFileThatIsNoBackupOpensNoDialog) {
  const fs::path file = outside_ / "notes.skelvoranbak";
  sv::testing::write_file(file, "just some notes");
  sv::testing::CapturedLog log;
  backup_import_dialog(file, &window(), root());
  EXPECT_FALSE(dialog_open());
  EXPECT_EQ(await_toast(window()),
            "Import backup failed: This is not a valid Skelvoran backup file");
  EXPECT_TRUE(log.has_line("invalid backup file: " + file.string() + ": "));
}

TEST_F(DataOnCore, ABareZipReadsAsUnencryptedAndImportsWithoutAPassword) {
  insert_text("one");
  const fs::path file = outside_ / "plain.skelvoranbak";
  EXPECT_TRUE(export_backup(file, std::nullopt).starts_with("Exported 1 history item, "));
  // These are the first two bytes of a zip file, so the plain backup has no wrapper of its own
  // around the archive.
  EXPECT_TRUE(sv::testing::read_file(file).starts_with("PK"));
  backup_import_dialog(file, &window(), root());
  EXPECT_EQ(in_dialog<QLabel>(window(), QStringLiteral("backup-import-kind"))->text(),
            QStringLiteral("Unencrypted backup"));
  // The password input is shown for a plain backup as well. The import below leaves it empty and
  // succeeds.
  EXPECT_TRUE(in_dialog(window(), QStringLiteral("backup-import-password"))->isVisible());
  click(in_dialog(window(), QStringLiteral("sv-dialog-cancel")));
  settle();
  EXPECT_EQ(import(file, QString(), "merge"), "Imported 0 history items and skipped 1 duplicate");
}

// A backup that would switch on LAN sync and running as administrator: left
// unticked its settings stay out; ticked they apply except those two.
TEST_F(DataOnCore, ImportedSettingsNeverSwitchOnLanSyncOrElevation) {
  insert_text("one");
  // The tray icon is the control here. It is an ordinary setting that should change, so once it
  // does, the two others staying off means they were held back and not that the settings were
  // skipped as a whole.
  const fs::path hostile = backup_with_settings(
      "hostile.skelvoranbak", R"({"general":{"runAsAdmin":true,"trayIcon":false},)"
                              R"("sync":{"lan":{"enabled":true}}})");
  // Takes a new snapshot at each call, because an earlier one would not show what an import
  // changed since.
  const auto settings = [this] { return core::root::settings_snapshot(core()); };

  import(hostile, QString(), "merge");
  EXPECT_TRUE(settings().general.tray_icon) << "unticked, no setting is imported";
  import(hostile, QString(), "merge", true);
  EXPECT_FALSE(settings().general.tray_icon);
  EXPECT_FALSE(settings().general.run_as_admin);
  EXPECT_FALSE(settings().sync.lan.enabled);
}

// A hand-edited value in the backup's settings falls back alone; the toast
// of the restore names each such setting as the preferences label it, in
// the interface language, never by its place in the file.
TEST_F(DataOnCore, AnOverwriteNamesTheSettingsThatKeptTheirDefaults) {
  insert_text("one");
  // Of the four values only trayIcon is usable. The other three sit in different sections, so the
  // toast must gather names from across the settings.
  const fs::path edited = backup_with_settings(
      "edited.skelvoranbak",
      R"({"general":{"trayIcon":false,"trayClick":"preferences"},)"
      R"("clipboard":{"capture":{"order":["text","TEXT"]}},"sync":{"lan":{"deviceName":7}}})");

  EXPECT_EQ(import(edited, QString(), "overwrite", true),
            "Overwrite import completed. These settings of the backup could not be read and keep "
            "their defaults: Tray Icon Click Opens, Capture Order, Device Name");
  // The good value beside a rejected one in the same section still applies, so one bad entry does
  // not cost the section its other settings.
  EXPECT_FALSE(core::root::settings_snapshot(core()).general.tray_icon);

  // The toast is worded while the import runs, so the language is switched before it and back once
  // the text is in hand. The expected labels are looked up in the same catalogue, which keeps this
  // test right when a translation is reworded.
  bridge::component_strings_refresh(core::InterfaceLanguage::ZhCN);
  const std::string shown = import(edited, QString(), "overwrite", true);
  bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
  EXPECT_EQ(shown, "覆盖导入已完成。备份里的这些设置无法读取，已使用默认值：" +
                       *i18n::i18n_lookup(core::InterfaceLanguage::ZhCN,
                                          "preferences:schema.settings.control.trayClick.title") +
                       "、" +
                       *i18n::i18n_lookup(core::InterfaceLanguage::ZhCN,
                                          "preferences:schema.settings.capture.order.title") +
                       "、" +
                       *i18n::i18n_lookup(core::InterfaceLanguage::ZhCN,
                                          "preferences:schema.settings.sync.lan.deviceName.title"));
}

TEST_F(DataOnCore, TheImportRowAsksForOneFileAndCancelTouchesNothing) {
  insert_text("one");
  const fs::path file = outside_ / "plain.skelvoranbak";
  export_backup(file, std::nullopt);

  // No answer is queued after the export, which is what makes this dialog a cancelled one.
  preferences_run_action(*view_, "backup.importHistory");  // the file dialog is cancelled
  settle();
  EXPECT_FALSE(dialog_open());
  // The export asked for a save path, which is recorded apart, so the import row's request is the
  // only one here.
  ASSERT_EQ(dialogs_.opened.size(), 1u);
  EXPECT_FALSE(dialogs_.opened[0].multiple);
  EXPECT_FALSE(dialogs_.opened[0].directories);

  sv::testing::CapturedLog log;
  dialogs_.answers.push_back(file);
  preferences_run_action(*view_, "backup.importHistory");
  // The file dialog's answer arrives through the event loop, so the import dialog is not there yet
  // when the action returns.
  ASSERT_TRUE(sv::testing::process_events_until([&] { return dialog_open(); }));
  // The most drastic strategy is chosen before Cancel, so a choice made in the dialog must have no
  // effect by itself.
  in_dialog<ui::Select>(window(), QStringLiteral("backup-import-strategy"))->set_value("overwrite");
  const std::size_t toasts = toast_texts(window()).size();
  click(in_dialog(window(), QStringLiteral("sv-dialog-cancel")));
  settle();
  EXPECT_FALSE(dialog_open());
  EXPECT_EQ(toast_texts(window()).size(), toasts);
  // The search text begins both the success line and the failure line of an import, so its absence
  // means that no import was tried.
  EXPECT_FALSE(log.has_line("history backup"));
}

TEST_F(DataOnCore, ABackupOfAnEmptyScopeShowsTheCoresRefusal) {
  // The group is written straight to the database and gets no record. The single record belongs to
  // no group, so a backup limited to g1 has nothing to save.
  execute(
      "INSERT INTO clipboard_groups (id, name, icon, created_at, updated_at) VALUES ('g1', "
      "'Empty', "
      "'folder', '2024-01-01T00:00:00+00:00', '2024-01-01T00:00:00+00:00')");
  insert_text("ungrouped");
  dialogs_.answers.push_back(outside_ / "empty.skelvoranbak");
  preferences_run_action(*view_, "backup.export");
  // The groups reach the dialog some time after it opens, and clicking before then would find no
  // button.
  ASSERT_TRUE(sv::testing::process_events_until(
      [&] { return in_dialog(window(), QStringLiteral("backup-group-g1")) != nullptr; }));
  // Plain mode needs no password, so a missing one cannot be the cause of the refusal expected
  // below.
  in_dialog<ui::Select>(window(), QStringLiteral("backup-mode"))->set_value("plain");
  click(in_dialog(window(), QStringLiteral("backup-range-groups")));
  click(in_dialog(window(), QStringLiteral("backup-group-g1")));
  sv::testing::CapturedLog log;
  press_ok();
  const std::string toast = await_toast(window());
  EXPECT_TRUE(toast.starts_with("Export backup failed: ")) << toast;
  EXPECT_TRUE(log.has_line("WARN Skelvoran::preferences::view history backup export failed: "));
  // A save path was picked before the core refused, so this makes sure no empty or partial file
  // stays there.
  EXPECT_FALSE(fs::exists(outside_ / "empty.skelvoranbak"));
}

// The readable export writes what its preview showed: a record added after
// the preview makes the core refuse instead of writing something else.
TEST_F(DataOnCore, AReadableExportWritesWhatWasPreviewed) {
  insert_text("readable one");
  insert_text("readable two");
  open_export_dialog(ExportKind::Readable, *view_);
  auto* form = in_dialog<ReadableExportDialog>(window(), QStringLiteral("readable-export"));
  ASSERT_NE(form, nullptr);
  // Captures form by reference, so the same helper serves the second dialog once form points to
  // it.
  const auto previewed = [&] {
    click(in_dialog(window(), QStringLiteral("readable-preview")));
    return sv::testing::process_events_until([&] { return form->preview().has_value(); });
  };
  ASSERT_TRUE(previewed());
  EXPECT_EQ(form->preview()->rows, 2u);
  EXPECT_EQ(in_dialog<QLabel>(window(), QStringLiteral("readable-summary"))->text(),
            QStringLiteral("Export 1 group and 2 records to 1 file"));

  sv::testing::CapturedLog log;
  const fs::path written = outside_ / "notes.xlsx";
  dialogs_.answers.push_back(written);
  press_ok();
  // The file and its log line are awaited in turn, because success gives no toast to wait for.
  ASSERT_TRUE(sv::testing::process_events_until([&] { return fs::exists(written); }));
  EXPECT_EQ(dialogs_.saved.back().name, QStringLiteral("Skelvoran-readable.xlsx"));
  EXPECT_TRUE(sv::testing::process_events_until(
      [&] { return log.has_line("INFO Skelvoran::preferences::view readable export written: "); }));
  EXPECT_TRUE(toast_texts(window()).empty()) << "a readable export that succeeds shows nothing";

  open_export_dialog(ExportKind::Readable, *view_);
  form = in_dialog<ReadableExportDialog>(window(), QStringLiteral("readable-export"));
  ASSERT_TRUE(previewed());
  // The preview counted two records and the store now holds three, so what the user agreed to and
  // what would be written no longer match.
  insert_text("copied after the preview");
  const fs::path changed = outside_ / "changed.xlsx";
  dialogs_.answers.push_back(changed);
  press_ok();
  EXPECT_TRUE(await_toast(window()).starts_with("Export to files failed: "));
  EXPECT_FALSE(fs::exists(changed));
}

// Both dialogs in each kind, and a preview, in both themes and languages.
// With SV_UI_SNAPSHOT_DIR set the windows are written there for a look.
TEST_F(DataOnCore, Snapshots) {
  const QByteArray dir = qgetenv("SV_UI_SNAPSHOT_DIR");
  if (!ui::theme_installed()) ui::install_theme(false);
  // Enough groups for the lists to scroll.
  for (const char* name : {"Work", "Recipes", "Travel", "Code", "Links", "Quotes", "Drafts"}) {
    execute(std::string("INSERT INTO clipboard_groups (id, name, icon, created_at, updated_at) "
                        "VALUES ('") +
            name + "', '" + name +
            "', 'folder', '2024-01-01T00:00:00+00:00', '2024-01-01T00:00:00+00:00')");
    // Each group gets one note, moved there by SQL with the group's name as its id. Together with
    // the ungrouped record below the store holds eight.
    const auto item = insert_text(std::string("A note about ") + name);
    execute("UPDATE clipboard_items SET group_id = '" + std::string(name) + "' WHERE id = '" +
            item.id + "'");
  }
  insert_text("Meeting notes");
  const fs::path file = outside_ / "plain.skelvoranbak";
  export_backup(file, std::nullopt);
  struct Shot {
    const char* name;
    std::function<void()> open;
  };
  // Returns the step that opens the dialog rather than opening it. That step runs later, once for
  // each theme and language, so it keeps its own copies of the two flags.
  const auto backup_dialog = [this](bool groups, bool plain) {
    return [this, groups, plain] {
      open_export_dialog(ExportKind::Backup, *view_);
      // An ASSERT in here leaves only this step and not the test, which is why the loop below
      // checks again that a dialog is open.
      ASSERT_TRUE(sv::testing::process_events_until(
          [&] { return in_dialog(window(), QStringLiteral("backup-group-Work")) != nullptr; }));
      auto* body = in_dialog<ExportDialog>(window(), QStringLiteral("export-dialog"));
      if (groups) {
        body->export_scope_choose(ExportRange::Groups);
        body->export_dialog_toggle_group("Work", true);
      }
      if (plain) {
        body->mode()->set_value("plain");
        body->export_dialog_render();
      }
    };
  };
  const Shot shots[] = {
      {"backup", backup_dialog(false, false)},
      {"backup-groups-plain", backup_dialog(true, true)},
      {"readable-preview",
       [this] {
         open_export_dialog(ExportKind::Readable, *view_);
         auto* form = in_dialog<ReadableExportDialog>(window(), QStringLiteral("readable-export"));
         // The steps that follow work on the group list, so they wait until it has loaded.
         ASSERT_TRUE(sv::testing::process_events_until([&] { return form->groups_loaded(); }));
         form->readable_export_set_include_sensitive(true);
         form->readable_export_request_preview();
         ASSERT_TRUE(
             sv::testing::process_events_until([&] { return form->preview().has_value(); }));
       }},
      {"readable-groups",
       [this] {
         open_export_dialog(ExportKind::Readable, *view_);
         auto* form = in_dialog<ReadableExportDialog>(window(), QStringLiteral("readable-export"));
         ASSERT_TRUE(sv::testing::process_events_until([&] { return form->groups_loaded(); }));
         form->readable_export_choose_selected_groups(true);
         form->readable_export_toggle_group("Recipes", true);
         // Hands the form a failed preview directly, under its current generation, so the failed
         // state can be shown without making the core fail.
         form->readable_export_apply_preview(sv::fail("busy"), form->preview_generation());
       }},
      {"import",
       [this] { backup_import_dialog(outside_ / "plain.skelvoranbak", &window(), root()); }},
  };
  for (const bool dark : {false, true}) {
    for (const auto language : {core::InterfaceLanguage::EnUS, core::InterfaceLanguage::ZhCN}) {
      // Theme and language are set before the dialog opens, so its texts and colours come from
      // them.
      ui::theme_set_mode(dark ? ui::ThemeMode::Dark : ui::ThemeMode::Light);
      bridge::component_strings_refresh(language);
      // Gives tags such as "dark-zh", which end up in file names such as "data-import-dark-zh.png"
      // and in the failure trace.
      const std::string tag = std::string(dark ? "dark" : "light") + "-" +
                              (language == core::InterfaceLanguage::EnUS ? "en" : "zh");
      for (const Shot& shot : shots) {
        SCOPED_TRACE(std::string(shot.name) + " " + tag);
        shot.open();
        ASSERT_TRUE(dialog_open());
        settle();
        const auto layers = ui::open_modal_layers(&window());
        // The last layer is the topmost dialog. The check above that a dialog is open keeps this
        // from reading an empty list.
        const QWidget* box = layers.back()->box();
        // A box that does not get enough height is reported by the widget that was squeezed, with
        // its height and the height its layout needs, so a failure points to the place.
        if (!test_support::await_laid_out(*box)) {
          const QWidget* squeezed = test_support::squeezed_widget(*box);
          ADD_FAILURE() << squeezed->metaObject()->className() << " "
                        << squeezed->objectName().toStdString() << " is " << squeezed->height()
                        << " px high, its rows need " << squeezed->layout()->minimumSize().height();
        }
        EXPECT_LE(box->geometry().bottom(), window().height()) << "the dialog fits the window";
        for (const QWidget* child : box->findChildren<QWidget*>()) {
          if (child->isVisible() && !child->objectName().isEmpty()) {
            // Only visible children with an object name are held to this, and of those only
            // buttons and line edits, the ones a screen reader must announce by name.
            EXPECT_FALSE(child->accessibleName().isEmpty() &&
                         (qobject_cast<const QAbstractButton*>(child) != nullptr ||
                          qobject_cast<const QLineEdit*>(child) != nullptr))
                << child->objectName().toStdString() << " has no accessible name";
          }
        }
        const QImage image = window().grab().toImage();
        if (!dir.isEmpty()) {
          QDir().mkpath(QString::fromUtf8(dir));
          image.save(QString::fromUtf8(dir) + "/data-" + shot.name + "-" +
                     QString::fromStdString(tag) + ".png");
        }
        // The next shot looks its widgets up by the same names and takes the topmost box, so this
        // dialog has to be gone first.
        ui::close_top_dialog(&window());
        settle();
      }
    }
  }
  // The theme mode outlives the test, so later ones get light again. The language needs no such
  // step, as SetUp sets it to English.
  ui::theme_set_mode(ui::ThemeMode::Light);
}

}  // namespace
}  // namespace sv::app::preferences::view::data
