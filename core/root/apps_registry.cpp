/*
 * Keeps three things in step: the cached rows, the icon files and the clipboard_apps table. A
 * capture goes through resolve_capture_source_app, which touches only the cache and the icons
 * folder, while apps_registry_record refreshes the cache and then upserts the same rows into the
 * table. apps_registry_reload goes the other way, from the table to the cache. The lock is taken
 * inside lookup, insert and replace_all, so host calls and file writes happen with no lock held.
 */
#include "core/root/apps_registry.h"

#include <mutex>
#include <system_error>

#include "core/clipboard/content_hash.h"
#include "core/db/apps.h"
#include "core/fs/atomic_file.h"
#include "core/fs/path_text.h"
#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/root/core_root.h"
#include "core/time/rfc3339.h"

namespace sv::core::root {
namespace {

// The stored icon of the application's executable, when the host has one.
std::optional<std::string> new_icon_file(const std::filesystem::path& app_icons_dir,
                                         HostServices& host, const AppInfo& info) {
  if (!info.path) return std::nullopt;
  std::optional<std::string> png = host.app_icon_png(*info.path);
  if (!png) return std::nullopt;
  auto stored = store_app_icon(app_icons_dir, *png);
  if (!stored) {
    // A failed store costs the row its icon and nothing else; the caller sees the same empty
    // answer as for an application without an icon.
    log::warn(log::target::kClipboardAppsRegistry, "app icon store failed for {}: {}", info.id,
              stored.error().full());
    return std::nullopt;
  }
  return std::move(*stored);
}

// Ids the host cannot name are dropped, so the recorded list may be shorter than `ids`, or empty.
// The host is asked on the blocking pool, and recording starts once all the answers are in.
asio::awaitable<Result<void>> materialize(std::shared_ptr<CoreRoot> root,
                                          std::vector<std::string> ids) {
  auto host = core_host_services(*root);
  auto lookup = [host, ids = std::move(ids)]() -> Result<std::vector<AppInfo>> {
    std::vector<AppInfo> infos;
    for (const std::string& id : ids) {
      if (auto info = host->app_for_id(id)) infos.push_back(std::move(*info));
    }
    return infos;
  };
  auto infos = co_await root->runtime.spawn_blocking(std::move(lookup));
  if (!infos) co_return fail(std::move(infos).error().context("app lookup task join failed"));
  SV_CO_TRY(co_await apps_registry_record(root, std::move(*infos)));
  co_return Result<void>{};
}

}  // namespace

std::optional<db::ClipboardAppRow> apps_registry_lookup(const AppsRegistry& registry,
                                                        std::string_view id) {
  std::shared_lock lock(registry.mutex_);
  // The map's default hash takes only a std::string, hence the temporary key.
  const auto found = registry.rows_.find(std::string(id));
  if (found == registry.rows_.end()) return std::nullopt;
  // Copied while the lock is still held: a reference could dangle as soon as another thread
  // replaces the row.
  return found->second;
}

void apps_registry_insert(AppsRegistry& registry, db::ClipboardAppRow row) {
  std::unique_lock lock(registry.mutex_);
  // The key is a copy because the row is moved into the map by the same call and must keep its own
  // id.
  std::string id = row.id;
  registry.rows_.insert_or_assign(std::move(id), std::move(row));
}

void apps_registry_replace_all(AppsRegistry& registry, std::vector<db::ClipboardAppRow> rows) {
  // Built before the lock is taken, so readers wait only for the assignment below. When two rows
  // share an id, the later one stays.
  std::unordered_map<std::string, db::ClipboardAppRow> fresh;
  for (db::ClipboardAppRow& row : rows) {
    std::string id = row.id;
    fresh.insert_or_assign(std::move(id), std::move(row));
  }
  std::unique_lock lock(registry.mutex_);
  registry.rows_ = std::move(fresh);
}

asio::awaitable<Result<void>> apps_registry_reload(std::shared_ptr<CoreRoot> root) {
  db::Pool pool = co_await db_pool(*root);
  auto list = [](SQLite::Database& db) { return db::db_list_all_clipboard_apps(db); };
  SV_CO_TRY(auto rows, co_await pool.run(std::move(list)));
  apps_registry_replace_all(root->apps_registry, std::move(rows));
  co_return Result<void>{};
}

Result<std::string> store_app_icon(const std::filesystem::path& app_icons_dir,
                                   std::string_view png) {
  std::string name = clipboard::blake3_hex(png) + ".png";
  const std::filesystem::path target = app_icons_dir / name;
  std::error_code error;
  // The name is derived from the bytes, so finding the file is enough to know the icon is stored.
  // If existence cannot be decided this is false, and the steps below run and report the real
  // problem.
  if (std::filesystem::exists(target, error)) return name;
  std::filesystem::create_directories(app_icons_dir, error);
  if (error) {
    return fail(
        Error(error.message())
            .context("failed to create app-icons dir " + core::fs::path_utf8(app_icons_dir)));
  }
  // Written atomically: a file of this name is never written again, so a
  // torn one would stay torn.
  if (auto written = fs::write_file_atomically_or_error(target, png); !written) {
    return fail(std::move(written).error().context("failed to write app icon " +
                                                   core::fs::path_utf8(target)));
  }
  return name;
}

db::ClipboardAppRow resolve_capture_source_app(const std::filesystem::path& app_icons_dir,
                                               AppsRegistry& registry, HostServices& host,
                                               const AppInfo& info) {
  // A known row is returned even if `info` now has another name; only apps_registry_refresh picks
  // up a rename.
  if (auto cached = apps_registry_lookup(registry, info.id)) return std::move(*cached);
  const time::UtcTime now = time::now_utc();
  db::ClipboardAppRow row{info.id, info.name, std::nullopt, info.platform, now, now};
  row.icon_file = new_icon_file(app_icons_dir, host, info);
  // Cached even when no icon was found, so later captures from this application do not ask the
  // host for one again.
  apps_registry_insert(registry, row);
  return row;
}

std::vector<db::ClipboardAppRow> apps_registry_refresh(CoreRoot& root,
                                                       const std::vector<AppInfo>& infos) {
  const time::UtcTime now = time::now_utc();
  auto host = core_host_services(root);
  std::vector<db::ClipboardAppRow> rows;
  for (const AppInfo& info : infos) {
    std::optional<std::string> icon_file;
    if (auto cached = apps_registry_lookup(root.apps_registry, info.id)) {
      icon_file = std::move(cached->icon_file);
    }
    // A row cached without an icon gets another try here, while a cached icon is kept even if the
    // application's own has changed since.
    if (!icon_file) icon_file = new_icon_file(root.app_icons_dir.get(), *host, info);
    db::ClipboardAppRow row{info.id, info.name, std::move(icon_file), info.platform, now, now};
    apps_registry_insert(root.apps_registry, row);
    rows.push_back(std::move(row));
  }
  return rows;
}

asio::awaitable<Result<std::vector<db::ClipboardAppRow>>> apps_registry_record(
    std::shared_ptr<CoreRoot> root, std::vector<AppInfo> infos) {
  // The cache is updated before the database is reached, so captures can already find these rows
  // while the upsert is pending.
  auto rows = apps_registry_refresh(*root, infos);
  db::Pool pool = co_await db_pool(*root);
  auto upsert =
      [rows = std::move(rows)](SQLite::Database& db) -> Result<std::vector<db::ClipboardAppRow>> {
    for (const db::ClipboardAppRow& row : rows) {
      SV_TRY(db::db_upsert_clipboard_app(db, row));
    }
    return rows;
  };
  co_return co_await pool.run(std::move(upsert));
}

asio::awaitable<Result<void>> materialize_excluded_apps(std::shared_ptr<CoreRoot> root,
                                                        std::vector<std::string> ids) {
  if (auto done = co_await materialize(std::move(root), std::move(ids)); !done) {
    log::warn(log::target::kRoot, "apps registry: excluded app materialization failed: {}",
              done.error().full());
  }
  co_return Result<void>{};
}

}  // namespace sv::core::root
