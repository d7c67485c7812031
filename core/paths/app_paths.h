#pragma once

// Where the per-user data lives.
//
//   app folder            local application data + application identifier;
//                         holds "logs" and the environment folders
//   portable root         "data" beside the executable when a regular file
//                         "portable.txt" stands there (portable mode); it
//                         then holds "logs" and the environment folders
//   environment folder    (portable root or app folder) + "prod" / "dev";
//                         holds "storage.json" and "extensions" and is the
//                         default data directory
//   data directory        the environment folder, or the folder the manifest
//                         names after the user moved the data there; holds
//                         "db", "config", "resources" and "state"
//
// The data directory is resolved once per AppPaths value and remembered in
// its memo; copies of one AppPaths share the memo.
//
// On Linux the local application data folder is $XDG_DATA_HOME, else
// ~/.local/share, and the executable is /proc/self/exe.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "core/error.h"

namespace sv::core::paths {

// The outcome of resolving the data directory.
struct StorageResolution {
  std::filesystem::path data_dir;
  // The directory named by the manifest when it was missing at resolution
  // time (and is not the default one); the default is used meanwhile.
  std::optional<std::filesystem::path> unavailable_dir;
  friend bool operator==(const StorageResolution&, const StorageResolution&) = default;
};

// The remembered resolution. Whoever reads or replaces `value` holds `mutex`;
// the resolution holds it for its whole run, and the data-directory switch
// holds it while it rewrites the manifest and sets the new value.
struct ResolutionMemo {
  std::mutex mutex;
  std::optional<StorageResolution> value;
};

// Built by resolve_app_paths, which gives every path set its memo.
struct AppPaths {
  std::filesystem::path app_dir;
  // "logs" in the portable root in portable mode, else in the app folder.
  std::filesystem::path log_dir;
  std::optional<std::filesystem::path> portable_dir;
  std::shared_ptr<ResolutionMemo> resolution;
  bool production = false;
};

// What the resolution asks of the system. Tests fill it in by hand.
struct HostLocations {
  // The per-user local application data folder as the system names it:
  // $XDG_DATA_HOME on Linux, the known folder for local application data
  // (LocalAppData) on Windows.
  std::optional<std::filesystem::path> local_app_data;
#ifndef _WIN32
  std::optional<std::filesystem::path> home;  // $HOME, else the password entry
#endif
  std::optional<std::filesystem::path> executable;  // the running executable
};

// Reads the system's places: on Linux the environment and /proc/self/exe
// (host_locations.cpp), on Windows the known folder and the module path of
// the executable (host_locations_win.cpp).
[[nodiscard]] HostLocations current_host_locations();

// The per-user local application data folder: `local_app_data` when it is
// an absolute path, else on Linux $HOME/.local/share when the home is
// absolute.
[[nodiscard]] std::optional<std::filesystem::path> local_app_data_dir(const HostLocations& host);

// Builds a path set with an empty memo; creates no directory. Fails with
// "failed to resolve app local data dir" when there is no local application
// data folder.
[[nodiscard]] Result<AppPaths> resolve_app_paths(
    std::string_view identifier, bool production,
    const HostLocations& host = current_host_locations());

// The executable's folder + "data" when a regular file "portable.txt" stands
// in that folder (its content is never read); else nothing.
[[nodiscard]] std::optional<std::filesystem::path> portable_data_dir(
    const std::filesystem::path& executable);
// portable_data_dir of the running executable; nothing when its path is unknown.
// The application's start-up calls it to choose between portable and installed data.
[[nodiscard]] std::optional<std::filesystem::path> portable_data_dir_from_exe();

// (portable root or app folder) + environment text. Creates nothing.
[[nodiscard]] std::filesystem::path environment_data_dir(const AppPaths& paths);

// The data directory in use, resolved on the first call and remembered.
// Reads the manifest and, for a moved data directory, its identity file;
// falls back to the environment folder with a warning when either is missing
// or does not fit this build. Fails only when the environment folder cannot
// be created ("failed to create bootstrap dir at {dir}") or a manifest that
// has to be rewritten cannot be written; nothing is remembered then.
[[nodiscard]] Result<StorageResolution> read_storage_bootstrap(const AppPaths& paths);
[[nodiscard]] Result<std::filesystem::path> resolve_data_dir(const AppPaths& paths);

// Layout under the data directory. Only db_file_path and state_dir_path
// create their folder (with its parents).
[[nodiscard]] Result<std::filesystem::path> db_file_path(const AppPaths& paths);
[[nodiscard]] Result<std::filesystem::path> config_dir_path(const AppPaths& paths);
[[nodiscard]] Result<std::filesystem::path> resources_dir_path(const AppPaths& paths);
[[nodiscard]] Result<std::filesystem::path> state_dir_path(const AppPaths& paths);

// Installation-wide places that stay in the environment folder when the data
// directory moves.
[[nodiscard]] std::filesystem::path extensions_dir_path(const AppPaths& paths);
[[nodiscard]] std::filesystem::path storage_json_path(const std::filesystem::path& dir);

// Whether two paths name different places by their components alone:
// repeated and trailing separators and "." components do not count; nothing
// is looked up on disk.
[[nodiscard]] bool paths_differ(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace sv::core::paths
