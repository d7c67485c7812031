/*
 * Exports the clipboard store to a backup file and imports such files again. An export copies the
 * database into a staging folder, cuts the copy down for a partial scope, and writes it out with
 * resources, settings and a manifest. An import reads and extracts the file, then takes one of
 * three paths: foreign history rows are captured one by one, a merge adds items to the live
 * database, and a restore swaps the whole store. Exports and additive imports hold the store lock
 * shared, while a restore holds it exclusively. Staging folders vanish with the object that owns
 * them, so that object must outlive each step reading from it.
 */
#include "core/ops/backup.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>

#include <array>
#include <exception>
#include <string_view>
#include <utility>

#include "core/backup/archive_db.h"
#include "core/backup/container.h"
#include "core/backup/merge.h"
#include "core/backup/partial.h"
#include "core/backup/quorvane.h"
#include "core/backup/resources.h"
#include "core/backup/restore.h"
#include "core/backup/snapshot.h"
#include "core/backup/staging_dir.h"
#include "core/backup/writer.h"
#include "core/clipboard/ingest.h"
#include "core/db/item_writes.h"
#include "core/errors/user_error.h"
#include "core/fs/path_text.h"
#include "core/json/dotted_path.h"
#include "core/retention/storage_usage.h"
#include "core/root/core_root.h"
#include "core/root/query_index_build.h"
#include "core/ocr/service.h"
#include "core/root/services.h"
#include "core/root/settings_change.h"
#include "core/runtime/memory.h"
#include "core/settings/custom_rules.h"
#include "core/settings/store.h"
#include "core/time/rfc3339.h"
#include "core/version.h"

namespace sv::core::ops {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kAppName = "Skelvoran";

// What a backup archives: the database copy, the resources folder and the
// settings file, with the counts of the copy.
struct BackupSources {
  // Points at the copy in the staging folder, for full and partial backups alike.
  fs::path db_file;
  // The live folder for a full backup, a staged selection for a partial one; settings_file follows
  // the same split.
  fs::path resources_dir;
  fs::path settings_file;
  // Taken from the copy, so the numbers match the archive even if the live database changes
  // meanwhile.
  backup::ItemCounts counts;
};

// SQLiteCpp reports failures by throwing; they are turned into a Result here so that nothing
// escapes into the coroutine.
Result<backup::ItemCounts> count_items_of_copy(const fs::path& copy) {
  try {
    SQLite::Database db(core::fs::path_utf8(copy), SQLite::OPEN_READONLY);
    return backup::count_backup_items(db);
  } catch (const std::exception& e) {
    return fail(Error(e.what()).context("failed to count backup items"));
  }
}

// The arguments come by value because the coroutine may be suspended while the pool works;
// `context` lets each caller name its own operation in the error.
asio::awaitable<Result<void>> snapshot_live_database(db::Pool pool, fs::path copy,
                                                     std::string context) {
  auto snapshot = [copy, context](SQLite::Database& db) -> Result<void> {
    auto done = backup::snapshot_database(db, copy);
    if (!done) return fail(std::move(done.error()).context(context));
    return {};
  };
  co_return co_await pool.run(std::move(snapshot));
}

// Only the database is copied; resources and settings are named at their live paths and read
// later, when the archive is written. The caller therefore has to keep both the staging folder and
// its store lock until then.
asio::awaitable<Result<BackupSources>> prepare_full_backup(std::shared_ptr<root::CoreRoot> root,
                                                           db::Pool pool,
                                                           const core::fs::PrivateDir& staging) {
  const fs::path copy = staging / "clipboard.db";
  SV_CO_TRY(
      co_await snapshot_live_database(pool, copy, "failed to snapshot the database for a backup"));
  // Runs only after the snapshot is complete, on a blocking worker, as it opens the file directly.
  auto count = [copy]() { return count_items_of_copy(copy); };
  SV_CO_TRY(auto counts, co_await root->runtime.spawn_blocking(std::move(count)));
  SV_CO_TRY(auto resources, paths::resources_dir_path(root->paths));
  co_return BackupSources{copy, resources, settings::settings_file_path(*root->settings), counts};
}

// Snapshots the whole database first and prunes the copy afterwards, so the live rows are never
// touched by the scope.
asio::awaitable<Result<BackupSources>> prepare_partial_backup(std::shared_ptr<root::CoreRoot> root,
                                                              db::Pool pool,
                                                              const core::fs::PrivateDir& staging,
                                                              backup::BackupScope scope) {
  const InterfaceLanguage language = root::settings_message_language(*root);
  const fs::path copy = staging / "clipboard.db";
  SV_CO_TRY(co_await snapshot_live_database(pool, copy,
                                            "failed to copy the database for a partial backup"));
  SV_CO_TRY(auto live_resources, paths::resources_dir_path(root->paths));

  // The resources and settings paths are only planned here; the blocking step below fills them.
  BackupSources sources{copy, staging / "resources", staging / "settings.json", {}};
  auto reduce = [root, sources, scope, language,
                 resources_root = live_resources]() mutable -> Result<backup::ItemCounts> {
    backup::ReferencedFiles referenced;
    backup::ItemCounts counts;
    try {
      SQLite::Database db(core::fs::path_utf8(sources.db_file), SQLite::OPEN_READWRITE);
      // SQLite keeps this switch per connection and normally has it off; without it, deletes in
      // the copy would neither cascade to dependent rows nor be checked against them.
      db.exec("PRAGMA foreign_keys = ON");
      // Pruning has to come first: the counts and the list of referenced files must describe what
      // is left, not the full history.
      SV_TRY(backup::prune_partial_copy(db, scope));
      SV_TRY(auto counted, backup::count_backup_items(db));
      counts = counted;
      SV_TRY(auto files, backup::read_referenced_files(db));
      referenced = std::move(files);
    } catch (const std::exception& e) {
      return fail(Error(e.what()).context("failed to open the partial backup database"));
    }
    // A scope that matches nothing ends the export with a message in the user's language instead
    // of producing an empty archive. By now the connection is closed, since `db` lived inside the
    // try block.
    if (counts.items == 0) {
      return fail(errors::user_error(language, errors::UserError::ExportScopeEmpty));
    }
    // Only files that the remaining rows refer to are staged, so images of pruned items stay out
    // of the backup.
    auto files = backup::partial_backup_resource_files(referenced, root->clipboard_images_dir.get(),
                                                       root->app_icons_dir.get());
    SV_TRY(backup::stage_partial_backup_resources(sources.settings_file, sources.resources_dir,
                                                  files, resources_root));
    return counts;
  };
  SV_CO_TRY(auto counts, co_await root->runtime.spawn_blocking(std::move(reduce)));
  // The worker had its own copy of `sources`, so the counts must be set on this one as well.
  sources.counts = counts;
  co_return sources;
}

// Raises the maintenance flag while it lives and puts the former value back.
class MaintenanceGuard {
 public:
  // The exchange reads the former value and raises the flag in one atomic step.
  explicit MaintenanceGuard(std::atomic<bool>& flag) : flag_(flag), former_(flag.exchange(true)) {}
  MaintenanceGuard(const MaintenanceGuard&) = delete;
  MaintenanceGuard& operator=(const MaintenanceGuard&) = delete;
  // Storing the former value rather than false keeps the flag up if it was already up when this
  // guard was made.
  ~MaintenanceGuard() { flag_.store(former_); }

 private:
  std::atomic<bool>& flag_;
  bool former_;
};

// Removes an import's staging folder now, before the views hear of the
// import: they read the sizes in the data folder as they reload, which would
// meet the folder's removal, and on Windows a folder being removed cannot be
// read.
void remove_staging(core::fs::PrivateDir& staging) {
  // The move hands the folder to a local whose destructor runs on return. Paths taken from it
  // earlier then lead nowhere, so callers must have finished reading.
  const core::fs::PrivateDir removed = std::move(staging);
}

// How every successful import ends, its staging folder gone: the views reload
// the whole history and text recognition looks at the new images.
void finish_import(root::CoreRoot& root) {
  root::emit_core_event(root, root::core_event::ClipboardReloaded{});
  ocr::ocr_session_start(root);
}

// The consequences of settings that came from a backup: without a patch
// (a restore replaced them all) every effect runs.
void apply_imported_settings_effects(root::CoreRoot& root, settings::Settings settings,
                                     std::shared_ptr<const json::Document> patch) {
  // A patch that holds only "clipboard.ocr" restarts recognition and leaves the cleanup and LAN
  // sync alone; the notification at the end goes out in every case.
  if (json::json_has_dotted_path(patch.get(), "clipboard.ocr")) ocr::ocr_restart(root);
  if (json::json_has_dotted_path(patch.get(), "clipboard.history")) {
    root::wake_history_cleanup(root.cleanup);
  }
  if (json::json_has_dotted_path(patch.get(), "sync")) root::restart_lan_sync(root);
  root::notify_settings_changed(root, std::move(settings), std::move(patch));
}

// A backup file can come from anyone: its settings never switch on running
// as administrator, LAN sync or the saving of secrets. These keys keep the
// values they have when the backup is imported.
constexpr std::array<std::string_view, 3> kSettingsKeptOnImport{
    "general.runAsAdmin", "sync.lan.enabled", "clipboard.sensitive.collectSecrets"};

// Sets every kept key that `patch` reaches to its value in `current` (both
// in the settings' JSON form). A null on the way, the reset of a whole
// section, becomes that section's defaults spelt out, so that the rest of
// the reset still applies.
void keep_current_settings(json::Document& patch, const json::Document& current) {
  // The defaults are needed only to spell out a section that the patch resets with null.
  const json::Document defaults = settings::settings_to_value(settings::settings_default());
  for (std::string_view rest : kSettingsKeptOnImport) {
    // Three cursors go down in step: the patch being changed, the values to keep, and the
    // defaults. They must stay at the same depth, or a value would be taken from the wrong
    // section.
    json::Document* level = &patch;
    const json::Document* now = &current;
    const json::Document* fallback = &defaults;
    // Stops as soon as the patch holds something other than an object where a section is expected.
    while (level->is_object()) {
      // For "sync.lan.enabled" the dot is at 4 and the part is "sync"; the rest becomes
      // "lan.enabled", then "enabled", where no dot is found and the whole rest is the part.
      const std::size_t dot = rest.find('.');
      const std::string part(rest.substr(0, dot));
      const auto found = level->find(part);
      const auto now_found = now->find(part);
      const auto fallback_found = fallback->find(part);
      // A key absent from the patch is left absent: applying the patch will not change it, so
      // there is nothing to keep.
      if (found == level->end() || now_found == now->end() || fallback_found == fallback->end()) {
        break;
      }
      // This was the last part, so the patch's value gives way to the current one.
      if (dot == std::string_view::npos) {
        *found = *now_found;
        break;
      }
      // Must happen before going down a level, because null is no object and would end the loop
      // with the reset still covering the kept key. With {"sync": null}, the section becomes the
      // defaults and sync.lan.enabled then gets its current value.
      if (found->is_null()) *found = *fallback_found;
      level = &*found;
      now = &*now_found;
      fallback = &*fallback_found;
      // Drops the part just handled together with its dot.
      rest.remove_prefix(dot + 1);
    }
  }
}

asio::awaitable<Result<BackupImportResult>> restore_backup(std::shared_ptr<root::CoreRoot> root,
                                                           core::fs::PrivateDir staging,
                                                           bool import_settings) {
  // A copy of the path, as `staging` itself is given up halfway through.
  const fs::path staged = staging.path();
  std::optional<settings::Settings> imported_settings;
  std::vector<std::string> fallback_keys;
  // Reading the settings before anything is replaced means that a file that cannot be read stops
  // the restore with the live data intact.
  if (import_settings) {
    auto read = [file = staged / "config" / "settings.json"]() {
      return backup::read_backup_settings(file);
    };
    SV_CO_TRY(auto loaded, co_await root->runtime.spawn_blocking(std::move(read)));
    imported_settings = std::move(loaded.settings);
    fallback_keys = std::move(loaded.fallback_keys);
  }
  // All live paths are resolved up front, so a failure here costs no maintenance period.
  SV_CO_TRY(auto data_dir, paths::resolve_data_dir(root->paths));
  SV_CO_TRY(auto live_db, paths::db_file_path(root->paths));
  SV_CO_TRY(auto live_resources, paths::resources_dir_path(root->paths));

  // Stays empty when the archive has no resources folder. The error_code overload keeps the
  // existence check from throwing.
  std::optional<core::fs::PrivateDir> staged_resources;
  if (std::error_code ec; fs::exists(staged / "resources", ec)) {
    // Staged under the data folder before the flag and the locks are taken, so recognition and
    // other users of the store are not held up by this step.
    auto stage = [parent = data_dir, source = staged / "resources"]() {
      return backup::stage_backup_resources(parent, source);
    };
    SV_CO_TRY(auto resources, co_await root->runtime.spawn_blocking(std::move(stage)));
    staged_resources.emplace(std::move(resources));
  }

  // Declared outside the block so that the outcome survives the release of the guards.
  Result<void> restored;
  std::uint64_t restored_items = 0;
  {
    // The order matters: the flag goes up, recognition pauses, then the store lock and the storage
    // lock are taken. The history import takes the two locks in the same order, which keeps the
    // two from waiting on each other. On leaving the block they are released in reverse.
    MaintenanceGuard maintenance(root->storage_switching);
    // Recognition reads the database and the images that the swap replaces.
    ocr::OcrPause ocr_pause = co_await ocr::ocr_pause(*root);
    auto store_guard = co_await root->store_lock.lock_exclusive();
    auto storage_guard = co_await root->storage_ops_lock.lock();

    const fs::path staged_db = backup::staged_database_path(live_db);
    auto prepare = [source = staged / "db" / "clipboard.db", staged_db]() {
      return backup::stage_backup_database(source, staged_db);
    };
    // A failure here leaves through the guards, before the live database has been swapped.
    SV_CO_TRY(restored_items, co_await root->runtime.spawn_blocking(std::move(prepare)));
    // The last reader of the staging folder has finished: settings, resources and database have
    // all been taken out of it.
    remove_staging(staging);

    backup::RestoreSwap swap{root->runtime, &root->db_state, root->max_db_connections,    live_db,
                             staged_db,     live_resources,  std::move(staged_resources), {}};
    // Without imported settings the callback stays empty and the present settings remain.
    if (imported_settings) {
      // The current settings are read when the swap calls this, not when it is built, so a change
      // made in between still counts for the kept keys. If the backup has LAN sync on and it is
      // off here, it stays off.
      swap.apply_settings = [root, wanted = *imported_settings]() -> Result<void> {
        json::Document value = settings::settings_to_value(wanted);
        keep_current_settings(
            value, settings::settings_to_value(settings::settings_snapshot(*root->settings)));
        // The edited JSON goes back through the typed form, so a value that does not convert fails
        // the callback before the store is updated.
        SV_TRY(auto kept, settings::settings_from_value(value));
        SV_TRY(settings::settings_update(*root->settings, kept));
        return {};
      };
    }
    restored = co_await backup::swap_in_backup(std::move(swap));
    // Announced only on success, and while the guards are still held.
    if (restored) finish_import(*root);
  }
  // A failed swap is reported only now, after the locks are free and the maintenance flag is back
  // to its former value.
  SV_CO_TRY(restored);
  // A restored backup carries no list query indexes (see snapshot.h).
  root::start_query_index_build(root);
  // The snapshot is taken anew because the stored settings can differ from the imported ones in
  // the kept keys.
  if (imported_settings) {
    apply_imported_settings_effects(*root, settings::settings_snapshot(*root->settings), nullptr);
  }
  co_return BackupImportResult{
      restored_items, 0, 0, true, imported_settings.has_value(), false, std::move(fallback_keys)};
}

// Adds a backup's items to the live database instead of replacing it, so the shared lock is
// enough; it still keeps a restore out until the import ends.
asio::awaitable<Result<BackupImportResult>> import_backup_items(
    std::shared_ptr<root::CoreRoot> root, core::fs::PrivateDir staging, bool import_settings) {
  const fs::path staged = staging.path();
  auto store_guard = co_await root->store_lock.lock_shared();
  // Fetched under the lock, since a restore may replace the database behind the pool while it
  // holds the lock exclusively.
  db::Pool pool = co_await root::db_pool(*root);
  auto merge = [backup_db = staged / "db" /
                            "clipboard.db"](SQLite::Database& live) -> Result<backup::MergeCounts> {
    // The archive is opened read-only and its schema checked before the first row is merged into
    // the live database.
    SV_TRY(auto source, backup::open_archive_database(backup_db, backup::ArchiveAccess::ReadOnly));
    SV_TRY(backup::check_item_database_schema(*source));
    return backup::merge_backup_database(live, *source);
  };
  SV_CO_TRY(auto counts, co_await pool.run(std::move(merge)));

  SV_CO_TRY(auto live_resources, paths::resources_dir_path(root->paths));
  auto copy = [source = staged / "resources", target = live_resources]() {
    return backup::copy_missing_resources(source, target);
  };
  SV_CO_TRY(auto copied, co_await root->runtime.spawn_blocking(std::move(copy)));
  // The file has to be read before the staging folder goes, but a read error is held back: the
  // items are already merged, and the views must hear of them first.
  Result<json::Document> read_patch = json::Document();
  if (import_settings) read_patch = backup::read_json_file(staged / "config" / "settings.json");
  remove_staging(staging);
  finish_import(*root);

  BackupImportResult result{counts.imported, counts.skipped, copied, false, false, false, {}};
  if (!import_settings) co_return result;
  SV_CO_TRY(auto patch, std::move(read_patch));
  // An empty patch changes nothing, so no effects run and the result keeps saying that no settings
  // were applied.
  if (patch.is_object() && patch.empty()) co_return result;
  // The patch may hold just some keys; only those kept keys it reaches are set to their current
  // values.
  keep_current_settings(patch, settings::settings_to_value(root::settings_snapshot(*root)));
  // Shared because the worker applies the patch and the effects afterwards inspect the same
  // document.
  auto shared_patch = std::make_shared<const json::Document>(std::move(patch));
  auto apply = [root, shared_patch]() {
    return settings::settings_apply_patch(*root->settings, *shared_patch);
  };
  SV_CO_TRY(auto updated, co_await root->runtime.spawn_blocking(std::move(apply)));
  // With the patch at hand, only the areas it touches are restarted, unlike after a restore.
  apply_imported_settings_effects(*root, std::move(updated), shared_patch);
  result.settings_applied = true;
  co_return result;
}

// Captures one history row the way a clipboard change is captured; answers
// whether it became a new item.
Result<bool> import_quorvane_row(SQLite::Database& db, const root::CoreRoot& root,
                                 const backup::QuorvaneHistoryRow& row, const fs::path& staged) {
  // An empty snapshot is no error: the row has nothing to capture and counts as skipped.
  SV_TRY(auto snapshot, backup::quorvane_snapshot(row, staged));
  if (!snapshot) return false;
  const settings::Settings current = root::settings_snapshot(root);
  auto rules = settings::compiled_custom_rules(current.clipboard);
  // A history row may lack the plain text of its HTML or RTF; it is kept.
  SV_TRY(auto record, clipboard::ingest_snapshot(root.clipboard_images_dir.get(), *snapshot,
                                                 current.clipboard.capture,
                                                 current.clipboard.sensitive.collect_secrets,
                                                 current.clipboard.content.copy_plain, *rules,
                                                 clipboard::RichWithoutText::Keep));
  // Capture can also decide to leave a row out under the current settings; that too is a skip.
  if (!record) return false;
  db::ClipboardItem item = std::move(*record);
  // Applied after capture, so that details from the foreign row are put onto the finished item
  // before it is stored.
  backup::apply_quorvane_fields(item, row, time::now_utc());
  try {
    // The query runs on the connection that does the inserting, so it also sees rows added earlier
    // in this import: two history rows with equal content give one import and one skip.
    SQLite::Statement duplicate(db, "SELECT 1 FROM clipboard_items WHERE content_hash = ? LIMIT 1");
    duplicate.bind(1, item.content_hash);
    if (duplicate.executeStep()) return false;
  } catch (const std::exception& e) {
    return fail(Error(e.what()).context("failed to check duplicate Quorvane item"));
  }
  SV_TRY(db::db_insert_clipboard_item(db, item));
  return true;
}

asio::awaitable<Result<BackupImportResult>> import_quorvane_history(
    std::shared_ptr<root::CoreRoot> root, core::fs::PrivateDir staging) {
  const fs::path staged = staging.path();
  // All rows are loaded before any lock is taken, so a missing or unreadable source database fails
  // without holding up the store.
  auto read = [staged]() -> Result<std::vector<backup::QuorvaneHistoryRow>> {
    SV_TRY(auto db_file, backup::find_quorvane_database(staged));
    return backup::read_quorvane_history(db_file);
  };
  SV_CO_TRY(auto rows, co_await root->runtime.spawn_blocking(std::move(read)));

  // Kept outside the block so that the locks are gone before the result is checked and the views
  // reload.
  Result<backup::MergeCounts> counts;
  {
    auto store_guard = co_await root->store_lock.lock_shared();
    auto storage_guard = co_await root->storage_ops_lock.lock();
    db::Pool pool = co_await root::db_pool(*root);
    auto import = [root, staged,
                   rows = std::move(rows)](SQLite::Database& db) -> Result<backup::MergeCounts> {
      backup::MergeCounts counted;
      for (const backup::QuorvaneHistoryRow& row : rows) {
        // The first row that fails ends the loop with its error; skipped rows come back as false
        // and let it go on.
        SV_TRY(auto inserted, import_quorvane_row(db, *root, row, staged));
        // The conditional yields one of the two counters itself, so the increment lands in the
        // struct.
        ++(inserted ? counted.imported : counted.skipped);
      }
      return counted;
    };
    counts = co_await pool.run(std::move(import));
  }
  SV_CO_TRY(counts);
  // Not earlier, because capturing a row is given the staging folder to work from.
  remove_staging(staging);
  finish_import(*root);
  co_return BackupImportResult{counts->imported, counts->skipped, 0, false, false, false, {}};
}

}  // namespace

asio::awaitable<Result<BackupExportResult>> export_backup(std::shared_ptr<root::CoreRoot> root,
                                                          fs::path target,
                                                          std::optional<std::string> password,
                                                          bool plain, backup::BackupScope scope) {
  // Target, password and scope are all checked before the lock and the database copy, so a bad
  // request ends cheaply.
  SV_CO_TRY(auto final_target, backup::backup_target_path(target));
  SV_CO_TRY(auto seal_with, backup::backup_password(password, plain));
  const bool full = backup::is_full_scope(scope);
  if (!full) {
    SV_CO_TRY(backup::check_partial_scope(scope, root::settings_message_language(*root)));
  }
  // Taken once, so the manifest and the result carry the same time.
  const std::string exported_at = time::format_rfc3339(time::now_utc(), time::UtcSuffix::Z);

  // Held until the function returns. A full backup reads the live resources and settings while the
  // archive is being written, and a restore must not swap them in the middle.
  auto store_guard = co_await root->store_lock.lock_shared();
  db::Pool pool = co_await root::db_pool(*root);
  SV_CO_TRY(auto data_dir, paths::resolve_data_dir(root->paths));
  // Lives in this frame until the archive is written; the folder goes with it, on failure too.
  auto staging = backup::create_staging_dir(data_dir);
  if (!staging) {
    co_return fail(std::move(staging.error())
                       .context(full ? "failed to create temporary backup payload"
                                     : "failed to create partial backup directory"));
  }

  Result<BackupSources> sources;
  if (full) {
    sources = co_await prepare_full_backup(root, pool, *staging);
  } else {
    sources = co_await prepare_partial_backup(root, pool, *staging, scope);
  }
  SV_CO_TRY(sources);
  // Measures the folder that will be archived, so a partial backup reports only its staged files.
  SV_CO_TRY(auto resource_bytes, retention::dir_size(sources->resources_dir));

  backup::BackupManifest manifest;
  manifest.app_name = std::string(kAppName);
  manifest.app_version = std::string(program_version());
  manifest.exported_at = exported_at;
  manifest.encryption = plain ? "none" : "password";
  manifest.item_count = sources->counts.items;
  manifest.text_count = sources->counts.text;
  manifest.image_count = sources->counts.image;
  manifest.files_count = sources->counts.files;
  manifest.resource_bytes = resource_bytes;
  // Written for partial backups only. The import relies on this: a manifest with a scope is
  // refused for a restore.
  if (!full) manifest.scope = scope;

  // The manifest is copied into the request, as the result below still reads its counts.
  backup::BackupWriteRequest request{sources->db_file,
                                     sources->resources_dir,
                                     sources->settings_file,
                                     manifest,
                                     final_target,
                                     seal_with,
                                     plain};
  auto write = [request = std::move(request)]() {
    auto written = backup::write_backup(request);
    runtime::release_free_memory();  // a sealed payload was held whole
    return written;
  };
  SV_CO_TRY(auto size, co_await root->runtime.spawn_blocking(std::move(write)));
  co_return BackupExportResult{core::fs::path_utf8(final_target),
                               size,
                               manifest.item_count,
                               manifest.text_count,
                               manifest.image_count,
                               manifest.files_count,
                               manifest.resource_bytes,
                               exported_at,
                               plain};
}

namespace {

asio::awaitable<Result<BackupImportResult>> import_backup_file(std::shared_ptr<root::CoreRoot> root,
                                                               BackupImportRequest request,
                                                               backup::ExtractLimits limits) {
  auto read = [path = request.path]() { return backup::read_backup_file(path); };
  SV_CO_TRY(auto file, co_await root->runtime.spawn_blocking(std::move(read)));
  SV_CO_TRY(auto identified, backup::identify_backup(file));
  // An empty password counts as none, so an encrypted file with "" asks for a password instead of
  // trying to open it.
  const bool has_password = request.password && !request.password->empty();
  if (identified.mode == backup::BackupMode::Encrypted && !has_password) {
    co_return fail(std::string(backup::kPasswordRequired));
  }
  // A password for a plain file is refused rather than silently ignored.
  if (identified.mode == backup::BackupMode::Plain && has_password) {
    co_return fail(std::string(backup::kPlainBackupWithPassword));
  }
  SV_CO_TRY(auto data_dir, paths::resolve_data_dir(root->paths));
  // The file's bytes and the identification move into the worker; the mode was checked above, as
  // `identified` must not be read after this.
  auto extract = [bytes = std::move(file), found = std::move(identified),
                  password = request.password, parent = data_dir, limits]() {
    // The view refers to the password held by the closure, which lives for the whole call.
    std::optional<std::string_view> given;
    if (password) given = *password;
    return backup::extract_backup(bytes, found, given, parent, limits);
  };
  SV_CO_TRY(auto staged, co_await root->runtime.spawn_blocking(std::move(extract)));

  // Foreign history is always added item by item; the strategy and the settings choice of the
  // request play no part.
  if (staged.origin == backup::ImportOrigin::Quorvane) {
    co_return co_await import_quorvane_history(root, std::move(staged.dir));
  }
  if (request.strategy == ImportStrategy::Merge) {
    co_return co_await import_backup_items(root, std::move(staged.dir), request.import_settings);
  }
  // Only a restore needs the manifest. A partial backup holds a selection, and replacing the store
  // with it would drop everything outside that selection, so the user is told to merge.
  SV_CO_TRY(auto manifest, backup::read_json_file(staged.dir / "manifest.json"));
  if (manifest.is_object() && manifest.contains("scope") && !manifest["scope"].is_null()) {
    co_return fail(errors::user_error(root::settings_message_language(*root),
                                      errors::UserError::PartialBackupNeedsMerge));
  }
  co_return co_await restore_backup(root, std::move(staged.dir), request.import_settings);
}

}  // namespace

// The work sits in a separate coroutine so that its frame, with the buffers it holds, has ended
// before the memory is released; this happens after a failed import too.
asio::awaitable<Result<BackupImportResult>> run_backup_import(std::shared_ptr<root::CoreRoot> root,
                                                              BackupImportRequest request,
                                                              backup::ExtractLimits limits) {
  auto imported = co_await import_backup_file(std::move(root), std::move(request), limits);
  // The file was read whole (and a sealed one opened beside it), and the
  // import held its rows: that memory goes back now.
  runtime::release_free_memory();
  co_return imported;
}

}  // namespace sv::core::ops
