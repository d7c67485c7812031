#pragma once

// The source-application operations the preferences, the auto-group rule
// editor and onboarding use: listing the applications (running ones and the
// recorded ones, one entry per application), recording an executable the
// user picked, and editing the id lists of the application pickers.

#include <asio/awaitable.hpp>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/models.h"
#include "core/error.h"
#include "core/time/rfc3339.h"

namespace sv::core::root {
class CoreRoot;
}

namespace sv::core::ops {

// An application as the UI lists it: the stored row with the full path of
// its icon file (none without an icon file; the file is not looked at).
struct SourceAppEntry {
  std::string id;
  std::string name;
  std::optional<std::string> icon_file;
  std::optional<std::string> icon_path;
  time::UtcTime created_at;
  time::UtcTime updated_at;
  db::Platform platform = db::Platform::Linux;
  friend bool operator==(const SourceAppEntry&, const SourceAppEntry&) = default;
};

// The entry of a row, its icon file resolved in `app_icons_dir`. A stored
// icon name that is not a plain file name gives no icon path.
[[nodiscard]] SourceAppEntry source_app_from_row(const std::filesystem::path& app_icons_dir,
                                                 db::ClipboardAppRow row);

// One row per application out of the refreshed running applications and the
// stored rows: a stored row replaces the refreshed one of the same id (taking
// its icon when it has none); rows whose ids normalise alike fold into the
// one updated last (at equal times the greater id), which takes the other's
// icon when it has none. Sorted by name ignoring case, then by id.
[[nodiscard]] std::vector<db::ClipboardAppRow> merge_source_apps(
    std::vector<db::ClipboardAppRow> refreshed, std::vector<db::ClipboardAppRow> stored);

// The listing: the running applications refresh the registry (they are not
// written to the database) and are merged with clipboard_apps. In a
// self-test, a fixed list of fixture applications.
[[nodiscard]] asio::awaitable<Result<std::vector<SourceAppEntry>>> ops_list_source_apps_task(
    std::shared_ptr<root::CoreRoot> root);

// An application of the history as the panel's filter lists it: every id
// that stands for it, and the name and icon of the one copied from last.
struct HistoryAppEntry {
  std::vector<std::string> ids;
  std::string name;
  std::optional<std::string> icon_path;
  friend bool operator==(const HistoryAppEntry&, const HistoryAppEntry&) = default;
};

// The applications that items were copied from, the one with the newest item
// first (db_list_history_apps), their icons resolved in `app_icons_dir`.
[[nodiscard]] asio::awaitable<Result<std::vector<HistoryAppEntry>>> ops_list_history_apps_task(
    std::shared_ptr<root::CoreRoot> root);

// Records the application of the executable at `path`: the host names it
// (its refusal is the error, as the host words it), the registry takes it
// with its icon and clipboard_apps stores it.
[[nodiscard]] asio::awaitable<Result<SourceAppEntry>> ops_set_source_app_metadata_task(
    std::shared_ptr<root::CoreRoot> root, std::string path);

// Whether the two ids stand for the same application.
[[nodiscard]] bool app_ids_equal(std::string_view a, std::string_view b);

// Adding appends `id` as given unless an equal one is listed; removing drops
// every entry equal to it and keeps the others in order.
void app_id_list_set(std::vector<std::string>& ids, std::string_view id, bool add);

}  // namespace sv::core::ops
