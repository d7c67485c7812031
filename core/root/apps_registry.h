#pragma once

// The source-application registry: an in-memory mirror of the
// clipboard_apps table, so that a capture from an application already seen
// neither queries the database nor extracts an icon again. Icons are stored
// once in the app-icons folder, named by the BLAKE3 hash of their PNG bytes.

#include <asio/awaitable.hpp>
#include <filesystem>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/db/models.h"
#include "core/error.h"
#include "core/root/host_services.h"
#include "core/runtime/shared_mutex.h"

namespace sv::core::root {

class CoreRoot;

// Rows keyed by the exact application id. Each operation holds the lock for
// one map operation only.
class AppsRegistry {
 private:
  friend std::optional<db::ClipboardAppRow> apps_registry_lookup(const AppsRegistry&,
                                                                 std::string_view);
  friend void apps_registry_insert(AppsRegistry&, db::ClipboardAppRow);
  friend void apps_registry_replace_all(AppsRegistry&, std::vector<db::ClipboardAppRow>);

  mutable runtime::SharedMutex mutex_;
  std::unordered_map<std::string, db::ClipboardAppRow> rows_;
};

// A copy of the cached row whose id equals `id` byte for byte.
[[nodiscard]] std::optional<db::ClipboardAppRow> apps_registry_lookup(const AppsRegistry& registry,
                                                                      std::string_view id);
// Inserts or replaces the row under its id.
void apps_registry_insert(AppsRegistry& registry, db::ClipboardAppRow row);
// Empties the cache and fills it with `rows`.
void apps_registry_replace_all(AppsRegistry& registry, std::vector<db::ClipboardAppRow> rows);

// Replaces the cache with the rows of clipboard_apps; a database failure
// leaves it as it was.
[[nodiscard]] asio::awaitable<Result<void>> apps_registry_reload(std::shared_ptr<CoreRoot> root);

// Stores an icon as "<blake3 hex>.png" in `app_icons_dir` and answers the
// file name; an existing file of that name is kept as it is. Errors: "failed
// to create app-icons dir <dir>", "failed to write app icon <file>".
[[nodiscard]] Result<std::string> store_app_icon(const std::filesystem::path& app_icons_dir,
                                                 std::string_view png);

// The row a capture records as its source application: the cached row when
// the id is known; otherwise a new row (with the icon of its path when the
// host has one), which is cached. Icon problems are logged, never fatal.
// Synchronous; runs on the caller's thread.
[[nodiscard]] db::ClipboardAppRow resolve_capture_source_app(
    const std::filesystem::path& app_icons_dir, AppsRegistry& registry, HostServices& host,
    const AppInfo& info);

// Brings the registry up to date for these applications: one row per info,
// in order, with the info's current name, a cached icon or else a new one,
// and now as both times; each row replaces the cached one.
[[nodiscard]] std::vector<db::ClipboardAppRow> apps_registry_refresh(
    CoreRoot& root, const std::vector<AppInfo>& infos);

// Refreshes the registry with these applications (apps_registry_refresh)
// and writes the rows to clipboard_apps in order, stopping at the first
// failure; answers the rows.
[[nodiscard]] asio::awaitable<Result<std::vector<db::ClipboardAppRow>>> apps_registry_record(
    std::shared_ptr<CoreRoot> root, std::vector<AppInfo> infos);

// The start-up task that records the excluded applications of the settings
// that the host can name, in the registry and in clipboard_apps. It never
// fails its caller: a failure is logged ("apps registry: excluded app
// materialization failed: ...").
[[nodiscard]] asio::awaitable<Result<void>> materialize_excluded_apps(
    std::shared_ptr<CoreRoot> root, std::vector<std::string> ids);

}  // namespace sv::core::root
