/*
 * Shows where the app's data lives, moves that directory or sets it back to the default, and runs
 * the clean-ups and the clearing of records. A move goes from the button through the folder picker
 * and the cloud-folder check, which may ask for a confirmation, to a core task; a reset goes from
 * its confirmation to another core task. Both end in storage_switch_finished. The migrating flag
 * of the preferences view is set before either task starts and cleared when its result arrives,
 * and the steps in between test it so that two switches don't overlap. Core work runs through
 * UiTask, whose callbacks update the view and report failures in the log and a toast.
 */
#include "app/preferences/view/data/storage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <array>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "app/bridge/ui_task.h"
#include "app/clipboard/view/panel_pin.h"
#include "app/clipboard/model/text_case.h"
#include "app/i18n/i18n.h"
#include "app/preferences/settings_values.h"
#include "app/preferences/view/data/app_directory.h"
#include "app/preferences/view/data/export_parts.h"
#include "app/preferences/view/preferences_view.h"
#include "app/preferences/view/controls/rows.h"
#include "app/preferences/view/view_text.h"
#include "core/fs/path_text.h"
#include "core/log/log.h"
#include "core/ops/cleanup.h"
#include "core/ops/delete.h"
#include "core/ops/storage.h"
#include "core/root/core_root.h"
#include "ui/button.h"
#include "ui/confirm.h"
#include "ui/dialog.h"
#include "ui/overlay.h"
#include "ui/theme.h"
#include "ui/toggle.h"

namespace sv::app::preferences::view {
namespace {

namespace fs = std::filesystem;

// The trailing dot belongs to the prefix: the suffix "custom" gives the key
// "preferences:storageLocation.custom".
constexpr std::string_view kLocationKey = "preferences:storageLocation.";
constexpr std::array<std::string_view, 3> kOneDriveVariables{"OneDrive", "OneDriveConsumer",
                                                             "OneDriveCommercial"};
// Compared with lowered path components, so the entries must be lower case here; a folder named
// "Dropbox" matches through "dropbox".
constexpr std::array<std::string_view, 3> kCloudFolderNames{"dropbox", "google drive",
                                                            "iclouddrive"};

QString location_text(std::string_view suffix) {
  return tr_key(std::string(kLocationKey) + std::string(suffix));
}

// The path fills the "path" argument of the text, as UTF-8.
QString location_text(std::string_view suffix, const fs::path& path) {
  const std::vector<i18n::TranslationArg> args{{"path", core::fs::path_utf8(path)}};
  return qs(i18n::i18n_text_args(std::string(kLocationKey) + std::string(suffix), args));
}

// Iterating a path yields its root and then each name, so "/Data/Dropbox" becomes "/", "data",
// "dropbox". Comparing such lists ignores case and keeps to whole names.
std::vector<std::string> lowered_components(const fs::path& path) {
  std::vector<std::string> parts;
  for (const fs::path& part : path) {
    parts.push_back(clipboard::unicode_lower(core::fs::path_utf8(part)));
  }
  return parts;
}

void success_toast(const QWidget& view, const QString& text) {
  ui::overlays(ui::Toast(ui::ToastKind::Success, text), &view);
}

// The description line: the move in progress, else where the data lives.
std::optional<QString> location_description(const Control& control, const Preferences& view) {
  // The move comes first: while it runs, the known location is still the old one and would
  // mislead.
  if (view.storage_migrating()) return location_text("migrating");
  const auto& location = view.storage_location();
  // Until the location has been loaded, the row shows the control's own description, or none if it
  // has none.
  if (!location) {
    const auto description = control_description(control);
    return description ? std::optional<QString>(qs(*description)) : std::nullopt;
  }
  const QString path = qs(core::fs::path_utf8(location->data_dir));
  if (location->is_custom) return location_text("custom") + QStringLiteral(" · ") + path;
  return path;
}

// The label is set in the callback alone, so a change of language reaches it; the constructor gets
// an empty one. `label_suffix` is a view kept by the callback, so its characters must outlive the
// button. The callers pass string literals.
ui::Button* location_button(const char* id, std::string_view label_suffix, QWidget* parent) {
  auto* button = new ui::Button(QString::fromLatin1(id), {}, parent);
  data::follow_language_and_theme(button, [button, label_suffix] {
    button->set_label(location_text(label_suffix));
    button->set_accessible_label(button->label());
  });
  return button;
}

}  // namespace

// ---- the cloud-folder check ----

CloudSyncRoots cloud_sync_roots_from_environment() {
  // Collects the folders that the environment names as synced, plus the home directory, under
  // which storage_folder_is_cloud looks for iCloud's folder. Nothing is checked on disk here. The
  // same folder may appear twice, which does no harm, since one match is enough.
  CloudSyncRoots found;
  for (const std::string_view name : kOneDriveVariables) {
    const char* value = std::getenv(std::string(name).c_str());
    // A variable that is set but empty counts as unset, so no empty root gets into the list.
    if (value != nullptr && *value != '\0') found.roots.push_back(core::fs::path_from_utf8(value));
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    found.profile = core::fs::path_from_utf8(home);
  }
  return found;
}

// Tells whether the path is the root itself or lies below it, by comparing components from the
// front. "/data/OneDrive/notes" lies under "/data/onedrive", but "/data/onedrive2" does not, which
// a plain text prefix would get wrong. The check works on the text of the paths and does not
// follow links.
bool storage_path_lies_under(const fs::path& path, const fs::path& root) {
  const std::vector<std::string> parts = lowered_components(path);
  const std::vector<std::string> root_parts = lowered_components(root);
  // An empty root would otherwise match every path, since an empty range is equal to any other.
  // The size check also keeps std::equal, which is given no end for the second range, from reading
  // past the shorter path.
  if (root_parts.empty() || parts.size() < root_parts.size()) return false;
  return std::equal(root_parts.begin(), root_parts.end(), parts.begin());
}

// Any one of three signs is enough: a root from the environment, iCloud's folder under the home
// directory, or a known cloud folder name. A true result does not forbid the folder; it makes
// storage_location_check_cloud ask first.
bool storage_folder_is_cloud(const fs::path& folder, const CloudSyncRoots& roots) {
  for (const fs::path& root : roots.roots) {
    if (storage_path_lies_under(folder, root)) return true;
  }
  // macOS keeps the files of iCloud Drive in this folder of the home directory. Without a known
  // home directory the check is skipped.
  if (roots.profile &&
      storage_path_lies_under(folder, *roots.profile / "Library" / "Mobile Documents")) {
    return true;
  }
  // The name may stand at any depth but must be a whole component: "/Volumes/Disk/Dropbox/data"
  // matches, "/data/dropbox-old" does not.
  for (const std::string& part : lowered_components(folder)) {
    if (std::find(kCloudFolderNames.begin(), kCloudFolderNames.end(), part) !=
        kCloudFolderNames.end()) {
      return true;
    }
  }
  return false;
}

// ---- the data-directory row ----

QWidget* storage_location_widget(const Control& control, Preferences& view, SettingRow& row) {
  // Everything is added to the row's label column, so the function returns no control widget of
  // its own. The warning label is created once and then shown or hidden by the refresh below.
  auto* unavailable = wrapping_label(ui::TextSize::Small, row.labels());
  unavailable->setObjectName(QStringLiteral("storage-unavailable"));
  row.labels()->layout()->addWidget(unavailable);

  // The buttons stand under the texts, so that a long path keeps the
  // row's width.
  auto* buttons = new QWidget(row.labels());
  auto* line = new QHBoxLayout(buttons);
  line->setContentsMargins(0, px(0.375F), 0, 0);
  line->setSpacing(px(0.5F));
  auto* open = location_button("storage-open", "open", buttons);
  auto* change = location_button("storage-change", "change", buttons);
  auto* reset = location_button("storage-reset", "reset", buttons);
  for (ui::Button* button : {open, change, reset}) line->addWidget(button);
  line->addStretch(1);
  row.labels()->layout()->addWidget(buttons);
  // The click handlers keep a reference to the view, so the view must outlive the row.
  open->set_on_click([&view] { open_app_directory(view, false); });
  change->set_on_click([&view] { storage_location_change(view); });
  reset->set_on_click([&view] { storage_reset_confirm(view); });

  // Brings the whole row in line with the view's state, and is the one place that decides what is
  // shown and enabled. It is copied into the handlers below and keeps references to the control,
  // the view and the row, which must therefore stay alive as long as those handlers can run.
  const auto show = [&control, &view, &row, unavailable, open, change, reset] {
    const auto& location = view.storage_location();
    const bool moving = view.storage_migrating();
    // In portable mode the data directory can't be moved from here, so both the change and the
    // reset button are hidden.
    const bool portable = view.core() && view.core()->paths.portable_dir.has_value();
    // Set when the chosen directory could not be reached; it stays empty while the location is not
    // loaded yet.
    const std::optional<fs::path> missing = location ? location->unavailable_dir : std::nullopt;
    row.labels()->set_texts(qs(control_title(control)), location_description(control, view));
    unavailable->setVisible(missing.has_value());
    if (missing) {
      unavailable->setText(location_text("unavailable", *missing));
      set_color(unavailable, QPalette::WindowText, ui::theme_palette().warning);
    }
    open->set_disabled(moving);
    change->setVisible(!portable);
    // With the directory unavailable a move is not offered; the reset button is, as the way back.
    change->set_disabled(moving || missing.has_value());
    // There is something to reset when a custom directory is in use or the chosen one is
    // unavailable. With the default directory in use and reachable the button stays hidden.
    reset->setVisible(!portable && location && (location->is_custom || missing.has_value()));
    reset->set_disabled(moving);
  };
  row.on_refresh([show](const Document&) { show(); });
  row.on_retranslate(show);
  // The row is the receiver, so the connection ends with it. This signal brings in changes such as
  // the start and end of a move, which need not come with a changed settings document.
  QObject::connect(&view, &Preferences::storage_changed, &row, show);
  return nullptr;
}

// ---- moving the data directory ----

void storage_location_change(Preferences& view) {
  // A pending location notice also blocks the change, so the picker doesn't open on top of it.
  if (!view.core() || view.storage_migrating() || view.storage_location_notice()) return;
  storage_folder_pick_task(view);
}

void storage_folder_pick_task(Preferences& view) {
  clipboard::pin_open_file_dialog(
      {.title = location_text("pickTitle"), .directories = true}, &view,
      [target = &view](std::optional<std::vector<fs::path>> chosen) {
        // No answer and an empty list both mean that nothing was chosen, and nothing changes.
        // Otherwise the first folder counts.
        if (!chosen || chosen->empty()) return;
        // The environment is read at this point and handed in, which keeps the check itself free
        // of it and lets a caller supply other roots.
        storage_location_check_cloud(*target, chosen->front(), cloud_sync_roots_from_environment());
      });
}

void storage_location_check_cloud(Preferences& view, const fs::path& folder,
                                  const CloudSyncRoots& roots) {
  // An ordinary folder is switched to at once, without a further question.
  if (!storage_folder_is_cloud(folder, roots)) {
    storage_location_switch(view, folder);
    return;
  }
  storage_cloud_confirm_task(
      view,
      ui::open_confirm(view.window(), {.title = location_text("cloudConfirmTitle"),
                                       .message = location_text("cloudConfirmContent"),
                                       .ok_text = tr_key("common:actions.continue"),
                                       .cancel_text = tr_key("common:actions.cancel"),
                                       .danger = false}),
      folder);
}

void storage_cloud_confirm_task(Preferences& view, ui::OneShot<bool>::Receiver answer,
                                fs::path folder) {
  // The folder is moved into the callback because the answer comes after this function has
  // returned. A missing answer, such as from a dialog that went away, counts as a refusal.
  answer.then(&view, [target = &view, folder = std::move(folder)](std::optional<bool> go_on) {
    if (go_on && *go_on) storage_location_switch(*target, folder);
  });
}

void storage_location_switch(Preferences& view, fs::path folder) {
  // Tested again although the button tested it too: the picker and the confirmation take time, and
  // another switch may have started meanwhile.
  if (view.storage_migrating() || !view.core()) return;
  // Set before the task starts, so a second request finds the flag and returns.
  // storage_switch_finished is the place that clears it.
  view.set_storage_migrating(true);
  storage_move_task(view, std::move(folder));
}

void storage_move_task(Preferences& view, fs::path folder) {
  // Precondition: the view has a core, as storage_location_switch has just checked.
  const auto core = view.core();
  bridge::UiTask::start(core->runtime, &view,
                        core::ops::relocate_data_directory_task(core, std::move(folder)),
                        [target = &view](Result<core::retention::StorageStatus> result) {
                          storage_location_apply_switch(*target, std::move(result));
                        });
}

void storage_location_apply_switch(Preferences& view,
                                   Result<core::retention::StorageStatus> result) {
  storage_switch_finished(view, StorageSwitch::Change, std::move(result));
}

// ---- resetting it ----

void storage_reset_confirm(Preferences& view) {
  if (!view.core() || view.storage_migrating()) return;
  const auto& location = view.storage_location();
  // An unavailable directory gets its own question, which names that directory.
  const QString content =
      location && location->unavailable_dir
          ? location_text("resetUnavailableConfirmContent", *location->unavailable_dir)
          : location_text("resetConfirmContent");
  storage_reset_confirm_task(
      view, ui::open_confirm(view.window(), {.title = location_text("resetConfirmTitle"),
                                             .message = content,
                                             .ok_text = location_text("reset"),
                                             .cancel_text = tr_key("common:actions.cancel"),
                                             .danger = false}));
}

void storage_reset_confirm_task(Preferences& view, ui::OneShot<bool>::Receiver answer) {
  // Just an explicit yes starts the reset; a refusal and a missing answer leave everything as it
  // is.
  answer.then(&view, [target = &view](std::optional<bool> confirmed) {
    if (confirmed && *confirmed) storage_reset_start(*target);
  });
}

void storage_reset_start(Preferences& view) {
  // The state may have changed while the question was open, so both conditions are tested again.
  // The flag is then set before the task starts, as for a move.
  if (view.storage_migrating() || !view.core()) return;
  view.set_storage_migrating(true);
  storage_reset_task(view);
}

void storage_reset_task(Preferences& view) {
  const auto core = view.core();
  bridge::UiTask::start(core->runtime, &view, core::ops::reset_data_directory_task(core),
                        [target = &view](Result<core::retention::StorageStatus> result) {
                          storage_switch_finished(*target, StorageSwitch::Reset, std::move(result));
                        });
}

// The common end of a move and a reset; `variant` selects the texts alone.
void storage_switch_finished(Preferences& view, StorageSwitch variant,
                             Result<core::retention::StorageStatus> result) {
  const bool reset = variant == StorageSwitch::Reset;
  // Cleared before the result is looked at, so that a failure also enables the buttons again.
  view.set_storage_migrating(false);
  if (!result) {
    // The log gets the full error, the toast its short message. The view's location is left as it
    // was.
    core::log::warn(kViewTarget, "storage location switch failed: {}", result.error().full());
    preferences_error_toast(
        view,
        reset ? "commands:labels.resetStorageLocation" : "commands:labels.changeStorageLocation",
        result.error().message());
    return;
  }
  view.set_storage_location(std::move(result->location));
  // The figures were taken for the previous directory, so they are dropped rather than shown for
  // the new one. The settings are then loaded again.
  view.drop_storage_overview();
  preferences_reload_task(view);
  success_toast(view, location_text(reset ? "restored" : "changed"));
}

// ---- clean-ups ----

void clean_cache(Preferences& view) {
  const auto core = view.core();
  if (!core) return;
  cache_cleanup_task(view, core::ops::compact_storage_task(core));
}

// Takes the compaction as a ready task, so the handling of its result does not depend on how it
// was made. The view must have a core when this is called; clean_cache checks that.
void cache_cleanup_task(Preferences& view,
                        asio::awaitable<Result<core::retention::CompactionReport>> compaction) {
  const auto core = view.core();
  bridge::UiTask::start(
      core->runtime, &view, std::move(compaction),
      [target = &view](Result<core::retention::CompactionReport> report) {
        // Success is reported in the log alone, without a toast; its visible effect is the figures
        // that are read again below.
        if (report) {
          core::log::info(kViewTarget, "preferences cleaned {} cache files ({} bytes)",
                          report->removed_files, report->removed_file_bytes);
        } else {
          core::log::warn(kViewTarget, "preferences cache cleanup failed: {}",
                          report.error().full());
          preferences_error_toast(*target, "preferences:schema.settings.localData.cleanCache.title",
                                  report.error().message());
        }
        // The figures are read again in both cases; a failed read keeps
        // the old ones.
        const auto again = target->core();
        // A second task, started from the first one's callback, so the figures are read after the
        // compaction has ended.
        bridge::UiTask::start(again->runtime, target, core::ops::db_storage_overview_task(again),
                              [target](Result<core::retention::StorageOverview> overview) {
                                if (overview) target->set_storage_overview(std::move(*overview));
                              });
      });
}

void history_cleanup_task(Preferences& view) {
  const auto core = view.core();
  if (!core) return;
  bridge::UiTask::start(
      core->runtime, &view, core::ops::run_history_cleanup(core),
      [target = &view](Result<core::retention::CleanupReport> report) {
        // A successful clean-up leaves just a log line with the number of removed items; a toast
        // appears on failure alone.
        if (report) {
          core::log::info(kViewTarget, "preferences history cleanup removed {} items",
                          report->removed);
          return;
        }
        core::log::warn(kViewTarget, "preferences history cleanup failed: {}",
                        report.error().full());
        preferences_error_toast(*target,
                                "preferences:schema.settings.history.cleanupStatus.controlLabel",
                                report.error().message());
      });
}

// ---- clearing the records ----

std::unique_ptr<QWidget> clear_history_body(std::shared_ptr<ClearHistoryFlags> flags) {
  // The body and the code that awaits the dialog's answer share `flags`: each box writes its state
  // there on a click, so the answer can be acted on without reaching into the widgets.
  auto body = std::make_unique<QWidget>();
  body->setObjectName(QStringLiteral("clear-history"));
  auto* message = wrapping_label(ui::TextSize::Small, body.get());
  message->setObjectName(QStringLiteral("clear-history-message"));

  auto* boxes = new QWidget(body.get());
  auto* line = new QHBoxLayout(boxes);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(px(1.25F));
  // Builds a box for one flag, named by a pointer to member, so both boxes share the same code.
  // The outer lambda borrows the locals and is used within this function only.
  const auto checkbox = [&](const char* id, bool ClearHistoryFlags::*flag) {
    auto* box = new ui::Checkbox(QString::fromLatin1(id), boxes);
    box->set_checked(*flags.*flag);
    // The handler outlives this function, so it holds its own copy of the shared pointer. The new
    // state goes to the flag and to the box together, which keeps the two in step.
    box->set_on_click([box, flags, flag](bool checked) {
      (*flags).*flag = checked;
      box->set_checked(checked);
    });
    line->addWidget(box);
    return box;
  };
  auto* favorites = checkbox("clear-history-favorites", &ClearHistoryFlags::delete_favorites);
  auto* pinned = checkbox("clear-history-pinned", &ClearHistoryFlags::delete_pinned);
  line->addStretch(1);

  auto* column = new QVBoxLayout(body.get());
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(px(0.75F));
  column->addWidget(message);
  column->addWidget(boxes);

  // The texts and the colour are set here and nowhere else in this function, so a change of
  // language or theme while the dialog is open reaches them.
  data::follow_language_and_theme(body.get(), [message, favorites, pinned] {
    message->setText(tr_key("commands:clearConfirm.content"));
    set_color(message, QPalette::WindowText, ui::theme_palette().secondary);
    favorites->set_label(tr_key("commands:clearConfirm.deleteFavorites"));
    pinned->set_label(tr_key("commands:clearConfirm.deletePinned"));
  });
  return body;
}

void clear_history(Preferences& view) {
  if (!view.core()) return;
  auto flags = std::make_shared<ClearHistoryFlags>();
  ui::DialogRequest request;
  request.title = tr_key("commands:clearConfirm.title");
  // The body gets a copy of the pointer; the original is moved into clear_history_task further
  // down, so this line has to come first.
  request.body = clear_history_body(flags);
  request.ok_label = tr_key("common:actions.clear");
  request.cancel_label = tr_key("common:actions.cancel");
  request.danger = true;
  clear_history_task(view, ui::open_dialog(view.window(), std::move(request)), std::move(flags));
}

void clear_history_task(Preferences& view, ui::OneShot<bool>::Receiver answer,
                        std::shared_ptr<ClearHistoryFlags> flags) {
  answer.then(&view, [target = &view, flags = std::move(flags)](std::optional<bool> confirmed) {
    const auto core = target->core();
    // The core is fetched again when the answer arrives, since it may have gone while the dialog
    // was open. Without it, or without an explicit yes, nothing is deleted.
    if (!confirmed || !*confirmed || !core) return;
    // The boxes as they are when OK was pressed.
    auto clear = [](std::shared_ptr<core::root::CoreRoot> on, bool favorites,
                    bool pinned) -> asio::awaitable<Result<std::uint64_t>> {
      // The coroutine lambda captures nothing on purpose: captures would live in the lambda
      // object, which is gone once this callback returns, while parameters are copied into the
      // coroutine's own frame and last until it ends.
      auto summary = co_await core::ops::ops_clear_items_task(std::move(on), favorites, pinned);
      // The summary is reduced to its count, so a failure has to be wrapped again for the other
      // result type.
      if (!summary) co_return fail(std::move(summary.error()));
      co_return summary->count;
    };
    bridge::UiTask::start(core->runtime, target,
                          clear(core, flags->delete_favorites, flags->delete_pinned),
                          [target](Result<std::uint64_t> result) {
                            preferences_history_cleared(*target, std::move(result));
                          });
  });
}

// Ends the clearing: a failure leaves the view as it is, while a success names the number of
// removed records in a toast and loads the preferences again.
void preferences_history_cleared(Preferences& view, Result<std::uint64_t> result) {
  if (!result) {
    core::log::warn(kViewTarget, "clearing history failed: {}", result.error().full());
    preferences_error_toast(view, "commands:labels.clearClipboardItems", result.error().message());
    return;
  }
  // The count is unsigned, but the text function takes a signed number to choose the plural form,
  // hence the cast.
  success_toast(view, qs(i18n::i18n_text_count("preferences:overview.clear.done",
                                               static_cast<std::int64_t>(*result))));
  preferences_reload_task(view);
}

}  // namespace sv::app::preferences::view
