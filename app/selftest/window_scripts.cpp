/*
 * Runs scripted checks against the preferences window and the onboarding window, then turns the
 * outcome into one log line and a way of ending the process. A start function refuses a portable
 * copy's data, then schedules a script object that stays alive because the callbacks it hands to
 * timers and core operations hold a shared pointer to it. The preferences script is a chain: a
 * step records its value in checks_ and starts the next, and a failed step leaves its value false
 * while the chain goes on. Both scripts end in finish_window_script.
 */
#include "app/selftest/window_scripts.h"

#include <QPointer>
#include <QPushButton>
#include <array>
#include <string_view>
#include <system_error>
#include <utility>

#include <asio/awaitable.hpp>
#include <fmt/format.h>

#include "app/bridge/ui_task.h"
#include "app/clipboard/model/key_display.h"
#include "app/i18n/i18n.h"
#include "app/preferences/onboarding/onboarding_view.h"
#include "app/preferences/onboarding/onboarding_window.h"
#include "app/preferences/schema.h"
#include "app/preferences/view/body.h"
#include "app/preferences/view/data/backup_import.h"
#include "app/preferences/view/preferences_view.h"
#include "app/preferences/view/shortcuts/texts.h"
#include "app/preferences/window.h"
#include "app/selftest/launch_modes.h"
#include "app/selftest/selftest_modes.h"
#include "core/backup/manifest.h"
#include "core/error.h"
#include "core/fs/path_text.h"
#include "core/json/node.h"
#include "core/log/log.h"
#include "core/ops/backup.h"
#include "core/ops/delete.h"
#include "core/ops/items.h"
#include "core/ops/readable_export.h"
#include "core/ops/settings.h"
#include "core/ops/storage.h"
#include "core/paths/app_paths.h"
#include "core/readable_export/model.h"
#include "core/retention/deletion.h"
#include "core/root/core_root.h"
#include "core/settings/key_chord.h"
#include "core/sync/status.h"
#include "ui/modal_layer.h"

namespace sv::app::selftest {
namespace {

namespace fs = std::filesystem;

constexpr int kWindowScriptFailureExitCode = 1;
// How long a cancelled import confirmation is given to show that it
// imported nothing before the items are counted again.
constexpr std::chrono::milliseconds kImportCancelSettle{300};

// Refuses a script on a portable copy's data directory; true when it did.
bool refuse_portable_copy(const WindowScriptServices& services, std::string_view script) {
  // The function in the services wins when it is set. It is tested first because calling an empty
  // std::function throws.
  const auto portable = services.portable_data_dir ? services.portable_data_dir()
                                                   : core::paths::portable_data_dir_from_exe();
  if (!portable) return false;
  core::log::error(kSelftestTarget,
                   "{} selftest refused: the data directory {} is a portable copy's, not the "
                   "self-test's own",
                   script, core::fs::path_utf8(*portable));
  services.exit_now(kWindowScriptFailureExitCode);
  return true;
}

// The preferences script: one check after the other, each from its own
// operation; the core's answers arrive on the UI thread.
class PreferencesScript : public std::enable_shared_from_this<PreferencesScript> {
 public:
  explicit PreferencesScript(WindowScriptServices services) : services_(std::move(services)) {}

  void run() {
    checks_.opened = window_open();
    checks_.switched = switch_page();
    // The two checks above read the window directly. This call starts the asynchronous chain, and
    // each later step is started from the one before it, down to finish.
    flip_tray_icon();
  }

 private:
  // Starts `operation` on the core runtime; `then` gets its result on the
  // UI thread with the script kept alive.
  template <class T, class Then>
  void await(asio::awaitable<Result<T>> operation, Then then) {
    (void)bridge::UiTask::start(services_.core->runtime, services_.context, std::move(operation),
                                [self = shared_from_this(), then = std::move(then)](
                                    Result<T> result) mutable { then(*self, std::move(result)); });
  }

  // Only member functions without arguments can be delayed this way. The captured shared pointer
  // keeps the script alive until the timer fires, when nothing else may hold it.
  void later(std::chrono::milliseconds delay, void (PreferencesScript::*step)()) {
    services_.after(delay, [self = shared_from_this(), step] { ((*self).*step)(); });
  }

  static bool window_open() {
    const QWidget* window = preferences::PreferencesWindow::get();
    // A window that exists but is hidden, or one without a view, counts as not opened.
    return window != nullptr && window->isVisible() && preferences::PreferencesWindow::view();
  }

  // Selects the shortcuts page and reads the page back.
  static bool switch_page() {
    preferences::view::Preferences* view = preferences::PreferencesWindow::view();
    // Without a view the value is false and the script still goes on to the tray icon.
    if (view == nullptr) return false;
    view->preferences_select_page(preferences::PreferenceTab::Shortcuts);
    return view->page() == preferences::PreferenceTab::Shortcuts;
  }

  // The tray icon switched to the opposite, then put back as it was.
  void flip_tray_icon() {
    // Without a core the chain goes straight to the local checks and setting_updated stays false,
    // so the run ends as a failure.
    if (!services_.core) return local_checks();
    // Read before the first update, because the second one needs the original value. With the icon
    // on, the updates write trayIcon false and then true.
    const bool tray_icon = core::root::settings_snapshot(*services_.core).general.tray_icon;
    core::json::Document flip{{"general", {{"trayIcon", !tray_icon}}}};
    await(core::ops::root_update_settings_task(services_.core, std::move(flip)),
          [tray_icon](PreferencesScript& script, Result<core::settings::Settings> flipped) {
            // Only the first update decides this value. A failed restore is logged as a warning
            // and leaves the value true.
            script.checks_.setting_updated = flipped.has_value();
            // A failed flip leaves nothing to put back, so the restore is skipped.
            if (!flipped) return script.local_checks();
            core::json::Document restore{{"general", {{"trayIcon", tray_icon}}}};
            script.await(
                core::ops::root_update_settings_task(script.services_.core, std::move(restore)),
                [](PreferencesScript& again, Result<core::settings::Settings> restored) {
                  // The restore is started from the answer to the flip, so the two updates of the
                  // same key run one after the other.
                  if (!restored) {
                    core::log::warn(kSelftestTarget,
                                    "preferences selftest could not restore the tray "
                                    "icon: {}",
                                    restored.error().full());
                  }
                  again.local_checks();
                });
          });
  }

  // The checks that need no core.
  void local_checks() {
    // The order of the keys within a shortcut must not matter: both spellings have to compare as
    // equal.
    checks_.shortcut_conflict_checked =
        preferences::view::shortcuts::shortcut_equals("Alt+X", "X+Alt");
    // A round trip: "alt-x" is parsed into a chord, the chord becomes a key press, and its display
    // text must read "Alt+X". The chord is tested before it is dereferenced, so a failed parse
    // gives false.
    const auto chord = core::settings::parse_keystroke("alt-x");
    checks_.shortcut_recording_checked =
        chord && clipboard::accelerator_display_text(clipboard::key_press_of(*chord)) ==
                     std::optional<std::string>("Alt+X");
    // The query "tray" does not occur in the title "System startup", so the row can match only
    // through these keywords.
    const std::array<std::string_view, 2> keywords{"tray", "system"};
    checks_.search_checked =
        preferences::view::row_matches_query("tray", "System startup", keywords);
    checks_.select_label_checked =
        translated("preferences:schema.settings.control.trayClick.options.clipboard");
    checks_.number_unit_checked = translated("preferences:schema.numberSuffixes.seconds");
    // The steps after this point dereference or pass on the core, so they run only with one.
    // Without it their values stay false.
    if (!services_.core) return finish();
    auto scratch = make_private_temp_dir("skelvoran-preferences-selftest");
    if (!scratch) {
      core::log::error(kSelftestTarget, "preferences selftest has no private folder: {}",
                       scratch.error().full());
      // Without the folder the import part is skipped, but the storage checks need no files and
      // still run. scratch_ stays empty, which later makes the readable export step aside as well.
      return storage_overview();
    }
    // From here on finish removes this folder with everything in it.
    scratch_ = std::move(*scratch);
    count_before_import();
  }

  // A colon means the key came back untranslated.
  static bool translated(std::string_view key) {
    // The keys passed in carry the "preferences:" prefix, so a key that is returned unchanged
    // contains a colon. A text checked this way must therefore have no colon of its own.
    return i18n::i18n_text(key).find(':') == std::string::npos;
  }

  // ---- the import confirmation, cancelled on a backup of this store ----

  void count_before_import() {
    // The number taken here is the baseline that count_after_import compares with. When counting
    // fails, the import part is left out and its check stays false.
    await(core::ops::root_count_items_task(services_.core),
          [](PreferencesScript& script, Result<std::int64_t> count) {
            if (!count) {
              core::log::error(kSelftestTarget, "preferences selftest could not count items: {}",
                               count.error().full());
              return script.storage_overview();
            }
            script.items_before_import_ = *count;
            script.write_backup();
          });
  }

  // Writes the backup into the private folder. The import step then opens the path that the
  // operation reports, not the one it was asked for.
  void write_backup() {
    fs::path target = scratch_ / "selftest.skelvoranbak";
    std::optional<std::string> no_password;
    core::backup::BackupScope whole_store;
    await(core::ops::export_backup(services_.core, std::move(target), std::move(no_password), true,
                                   std::move(whole_store)),
          [](PreferencesScript& script, Result<core::ops::BackupExportResult> written) {
            if (!written) {
              core::log::error(kSelftestTarget,
                               "preferences selftest could not write the backup: {}",
                               written.error().full());
              return script.storage_overview();
            }
            script.open_and_cancel_import(fs::path(written->path));
          });
  }

  void open_and_cancel_import(const fs::path& backup) {
    QWidget* window = preferences::PreferencesWindow::get();
    // The window may have gone while the backup was being written, and the dialog needs it as its
    // parent.
    if (window == nullptr) return storage_overview();
    preferences::view::data::backup_import_dialog(backup, window, services_.core);
    // The layers are read right after the call, so the dialog has to be open by the time
    // backup_import_dialog returns. The button is looked up by its object name in the last layer
    // of the list; renaming it there makes this step fail.
    const QList<ui::ModalLayer*> layers = ui::open_modal_layers(window);
    auto* cancel = layers.isEmpty()
                       ? nullptr
                       : layers.back()->findChild<QPushButton*>(QStringLiteral("sv-dialog-cancel"));
    if (cancel == nullptr) {
      core::log::error(kSelftestTarget,
                       "preferences selftest: the import confirmation did not open");
      return storage_overview();
    }
    // click() runs the connected handlers before it returns. The flag is set only on this path, so
    // count_after_import can tell a cancelled dialog from one that never opened.
    cancel->click();
    import_dialog_opened_ = true;
    later(kImportCancelSettle, &PreferencesScript::count_after_import);
  }

  void count_after_import() {
    // Fetched again because the window may have been closed during the pause. A missing window
    // does not count as a closed dialog.
    const QWidget* window = preferences::PreferencesWindow::get();
    const bool closed = window != nullptr && !ui::dialog_is_open(window);
    await(core::ops::root_count_items_task(services_.core), [closed](PreferencesScript& script,
                                                                     Result<std::int64_t> count) {
      // With 12 items before, the value is true only if the dialog was opened, is closed again and
      // the second count is 12 too; 13 or a failed count gives false.
      script.checks_.import_confirmation_checked =
          script.import_dialog_opened_ && closed && count && *count == script.items_before_import_;
      script.storage_overview();
    });
  }

  // ---- storage ----

  void storage_overview() {
    // The failure exits of the import part lead here too, so a broken import does not hide the
    // storage results. The value says only that the overview was delivered; its figures are not
    // examined.
    await(core::ops::db_storage_overview_task(services_.core),
          [](PreferencesScript& script, Result<core::retention::StorageOverview> overview) {
            script.checks_.storage_overview_checked = overview.has_value();
            script.clear_plain_texts();
          });
  }

  // Deletes from the store, so it must come after the import check: a cleanup between the two
  // counts would change the second one. The number of deleted items is not looked at.
  void clear_plain_texts() {
    core::retention::ClearScope texts =
        core::retention::clear_scope::Category{core::retention::ContentCategory::Text};
    await(core::ops::db_clear_items_in_scope_task(services_.core, std::move(texts)),
          [](PreferencesScript& script, Result<core::db::DeleteSummary> cleared) {
            script.checks_.storage_category_cleanup_checked = cleared.has_value();
            script.clear_without_source();
          });
  }

  // Runs whether or not the text cleanup succeeded, since each cleanup has its own value.
  void clear_without_source() {
    core::retention::ClearScope no_source = core::retention::clear_scope::NoSourceApp{};
    await(core::ops::db_clear_items_in_scope_task(services_.core, std::move(no_source)),
          [](PreferencesScript& script, Result<core::db::DeleteSummary> cleared) {
            script.checks_.storage_source_cleanup_checked = cleared.has_value();
            script.preview_readable_export();
          });
  }

  // ---- the readable export, into the private folder ----

  void preview_readable_export() {
    // An empty path means that no private folder could be made. The export is skipped and its
    // value stays false.
    if (scratch_.empty()) return enable_lan_sync();
    core::readable_export::ExportOptions options;
    // The preview supplies the row count, which decides the outcome to expect, and the fingerprint
    // that the run is given. It comes after both cleanups, so it describes the items they left.
    await(core::ops::preview_readable_export(services_.core, options),
          [](PreferencesScript& script, Result<core::readable_export::ExportPreview> preview) {
            if (!preview) return script.enable_lan_sync();
            script.run_readable_export(std::move(*preview));
          });
  }

  // With rows the file is written where asked; with none the run refuses
  // and writes nothing, which is right too.
  void run_readable_export(core::readable_export::ExportPreview preview) {
    const bool has_rows = preview.rows != 0;
    fs::path destination = scratch_ / "history.md";
    // Default options again, the same as those the preview was made with, because its fingerprint
    // is passed along with them.
    core::readable_export::ExportOptions options;
    std::string fingerprint = std::move(preview.fingerprint);
    await(core::ops::run_readable_export(services_.core, options, destination,
                                         std::move(fingerprint)),
          [has_rows, destination](PreferencesScript& script, Result<fs::path> written) {
            // With an error_code these file queries answer false on a failure and do not throw out
            // of the callback. With 3 rows the returned path must be history.md and a regular
            // file; with 0 rows there must be an error and no file.
            std::error_code ignored;
            script.checks_.readable_export_checked =
                has_rows
                    ? written && *written == destination && fs::is_regular_file(*written, ignored)
                    : !written && !fs::exists(destination, ignored);
            script.enable_lan_sync();
          });
  }

  // ---- LAN sync: on, seen running, then off ----

  void enable_lan_sync() {
    core::json::Document on{{"sync", {{"lan", {{"enabled", true}}}}}};
    await(core::ops::root_update_settings_task(services_.core, std::move(on)),
          [](PreferencesScript& script, Result<core::settings::Settings> enabled) {
            // Even a failed switch-on goes through disable_lan_sync, so the update that turns it
            // off is sent on every path from here.
            if (!enabled) return script.disable_lan_sync();
            script.poll_lan_sync();
          });
  }

  void poll_lan_sync() {
    await(core::sync::lan_sync_status(services_.core),
          [](PreferencesScript& script, Result<core::sync::LanSyncStatus> status) {
            if (status && status->running) {
              // Provisional: disable_lan_sync takes the value back when switching off fails.
              script.checks_.lan_sync_checked = true;
              return script.disable_lan_sync();
            }
            // A failed status read counts like one that says "not running". The twentieth such
            // read gives up, after 19 pauses of 50 ms, which is 950 ms plus the time of the reads
            // themselves.
            if (++script.lan_sync_polls_ >= kLanSyncPolls) return script.disable_lan_sync();
            script.later(kLanSyncPoll, &PreferencesScript::poll_lan_sync);
          });
  }

  // LAN sync is left off, whatever it was before.
  void disable_lan_sync() {
    core::json::Document off{{"sync", {{"lan", {{"enabled", false}}}}}};
    await(core::ops::root_update_settings_task(services_.core, std::move(off)),
          [](PreferencesScript& script, Result<core::settings::Settings> disabled) {
            if (!disabled) {
              // The check covers both directions, so seeing LAN sync run is not enough when it
              // cannot be switched off again.
              script.checks_.lan_sync_checked = false;
              core::log::error(kSelftestTarget,
                               "preferences selftest could not switch LAN sync off: {}",
                               disabled.error().full());
            }
            script.finish();
          });
  }

  void finish() {
    // The folder is removed before the verdict, because exit_now ends the process at once. A
    // failed removal is ignored and does not change the result.
    if (!scratch_.empty()) {
      std::error_code ignored;
      fs::remove_all(scratch_, ignored);
    }
    finish_window_script(services_, preferences_result_line(checks_), all_checks_held(checks_));
  }

  WindowScriptServices services_;
  PreferencesChecks checks_;
  // The private folder of the backup and the readable export.
  fs::path scratch_;
  // No count is negative, so the comparison cannot hold before count_before_import has stored a
  // real one.
  std::int64_t items_before_import_ = -1;
  bool import_dialog_opened_ = false;
  // Status reads that did not find LAN sync running, failed ones included.
  int lan_sync_polls_ = 0;
};

// The onboarding script: finishes the open window through its own finish,
// then reads the completion back once the window has closed.
class OnboardingScript : public std::enable_shared_from_this<OnboardingScript> {
 public:
  explicit OnboardingScript(WindowScriptServices services) : services_(std::move(services)) {}

  void run() {
    QWidget* window = preferences::onboarding::OnboardingWindow::get();
    preferences::onboarding::Onboarding* view = preferences::onboarding::OnboardingWindow::view();
    opened_ = window != nullptr && window->isVisible() && view != nullptr;
    // Without a core the completion could not be read back, so the window's finish is not even
    // started.
    if (!opened_ || !services_.core) return finish(false);
    // Both pointers turn null when their object is destroyed, which is how wait_for_close notices
    // the end. They must be set before onboarding_finish, which may lead to the window's
    // destruction.
    window_ = window;
    view_ = view;
    view->onboarding_finish();
    // The first look happens at once, the later ones from the timer.
    wait_for_close();
  }

 private:
  // The window closes once the completion is stored; a failed store gives
  // the buttons back and leaves it open.
  void wait_for_close() {
    // Closed means that the window object is destroyed; a window that is merely hidden still
    // counts as open.
    const bool closed = window_.isNull();
    // While the window is there and finishing() is true, the store is still at work and polling
    // goes on. Once finishing() is false with the window still open, waiting longer is pointless.
    const bool failed = !closed && (view_.isNull() || !view_->finishing());
    // The counter moves only when neither end has been reached. The hundredth look gives up, after
    // 99 pauses of 50 ms, or 4950 ms.
    if (closed || failed || ++polls_ >= kOnboardingPolls) {
      // A closed window alone is no proof, so the settings must also say completed. After a
      // failure or a timeout the result is false without reading them.
      return finish(closed && core::root::settings_snapshot(*services_.core).onboarding.completed);
    }
    services_.after(kOnboardingPoll, [self = shared_from_this()] { self->wait_for_close(); });
  }

  void finish(bool completed) {
    finish_window_script(
        services_, fmt::format("onboarding selftest: opened={} completed={}", opened_, completed),
        opened_ && completed);
  }

  WindowScriptServices services_;
  QPointer<QWidget> window_;
  QPointer<preferences::onboarding::Onboarding> view_;
  bool opened_ = false;
  int polls_ = 0;
};

}  // namespace

// The names are plain text in the format and only the position ties a value to its name. All
// arguments are bool, so two swapped ones would still compile; change the names and the arguments
// together.
std::string preferences_result_line(const PreferencesChecks& checks) {
  return fmt::format(
      "preferences selftest: opened={} switched={} setting_updated={} "
      "shortcut_conflict_checked={} shortcut_recording_checked={} "
      "import_confirmation_checked={} storage_overview_checked={} "
      "storage_category_cleanup_checked={} storage_source_cleanup_checked={} "
      "readable_export_checked={} lan_sync_checked={} search_checked={} "
      "select_label_checked={} number_unit_checked={} overview_load_finished={}",
      checks.opened, checks.switched, checks.setting_updated, checks.shortcut_conflict_checked,
      checks.shortcut_recording_checked, checks.import_confirmation_checked,
      checks.storage_overview_checked, checks.storage_category_cleanup_checked,
      checks.storage_source_cleanup_checked, checks.readable_export_checked,
      checks.lan_sync_checked, checks.search_checked, checks.select_label_checked,
      checks.number_unit_checked, checks.storage_overview_checked);
}

// A field added to PreferencesChecks has to be added here too, or its false value would still let
// the run quit normally. The repeated overview value needs no term of its own.
bool all_checks_held(const PreferencesChecks& checks) {
  return checks.opened && checks.switched && checks.setting_updated &&
         checks.shortcut_conflict_checked && checks.shortcut_recording_checked &&
         checks.import_confirmation_checked && checks.storage_overview_checked &&
         checks.storage_category_cleanup_checked && checks.storage_source_cleanup_checked &&
         checks.readable_export_checked && checks.lan_sync_checked && checks.search_checked &&
         checks.select_label_checked && checks.number_unit_checked;
}

void finish_window_script(const WindowScriptServices& services, const std::string& line,
                          bool held) {
  // Logged before either ending, since exit_now leaves no later chance to write the line.
  core::log::info(kSelftestTarget, "{}", line);
  if (held) {
    services.quit();
  } else {
    services.exit_now(kWindowScriptFailureExitCode);
  }
}

void start_preferences_selftest(WindowScriptServices services, bool theme_gate) {
  // The refusal is skipped under the theme gate, where no script is scheduled and so nothing is
  // deleted.
  if (!theme_gate && refuse_portable_copy(services, "preferences")) return;
  if (auto opened = preferences::open_preferences_window(); !opened) {
    core::log::error(kSelftestTarget, "preferences selftest could not open the window: {}",
                     opened.error().full());
    services.exit_now(kWindowScriptFailureExitCode);
    return;
  }
  // Under the theme gate the window stays in its first state to be looked at.
  if (theme_gate) return;
  // Copied out first, because the lambda below takes the services by move and would leave the
  // member that is being called in a moved-from state.
  auto after = services.after;
  // The script is created when the timer fires. It must be owned by a shared pointer before run,
  // which relies on shared_from_this; after run returns, only the pending callbacks keep it alive.
  after(kWindowScriptWait,
        [services = std::move(services)] { std::make_shared<PreferencesScript>(services)->run(); });
}

void start_onboarding_selftest(WindowScriptServices services) {
  if (refuse_portable_copy(services, "onboarding")) return;
  // Copied for the same reason as in start_preferences_selftest: the services are moved into the
  // step.
  auto after = services.after;
  after(kWindowScriptWait,
        [services = std::move(services)] { std::make_shared<OnboardingScript>(services)->run(); });
}

}  // namespace sv::app::selftest
