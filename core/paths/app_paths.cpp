/*
 * Turns the host's locations into an AppPaths value and derives the folders from it. The data
 * directory is worked out lazily: the first caller of read_storage_bootstrap creates the
 * environment folder, consults the manifest unless the mode is portable, and stores the answer in
 * the shared memo. The database, config, resources and state paths go through that answer, whereas
 * the extensions folder depends on the environment folder alone.
 */
#include "core/paths/app_paths.h"

#include <fmt/format.h>
#include <vector>

#include "core/fs/path_text.h"
#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/paths/environment.h"
#include "core/paths/state_file.h"
#include "core/paths/storage_records.h"

namespace sv::core::paths {

namespace {

// Rewrites the manifest to name the environment folder and uses that folder.
Result<StorageResolution> reset_to_default(bool production, const std::filesystem::path& env) {
  SV_TRY(write_storage_manifest(storage_json_path(env), new_storage_manifest(production, env)));
  return StorageResolution{env, std::nullopt};
}

// Problems end in one of two ways. A missing manifest, wrong metadata or an identity that does not
// fit rewrites the manifest to the default, for good. An unreadable file or an absent directory
// uses the default but keeps the manifest, so a later start can find the moved data again.
Result<StorageResolution> resolve_from_manifest(bool production, const std::filesystem::path& env) {
  const StorageResolution fallback{env, std::nullopt};
  const auto manifest_path = storage_json_path(env);
  if (!entry_exists(manifest_path)) return reset_to_default(production, env);

  auto manifest = read_storage_manifest(manifest_path);
  if (!manifest) {
    // The manifest is left as it is: it may name a moved data directory, and
    // rewriting it now would forget that place for good.
    log::warn(log::target::kPaths, "storage manifest unreadable, using default data dir: {}",
              manifest.error().message());
    return fallback;
  }
  if (manifest->environment != environment_text(production) ||
      manifest->version != kStorageFormatVersion) {
    log::warn(log::target::kPaths, "storage manifest metadata mismatch, using default data dir");
    return reset_to_default(production, env);
  }

  const std::filesystem::path data_dir = fs::path_from_utf8(manifest->data_dir);
  // Compared by components, so the environment folder written with a trailing separator still
  // counts as the default and needs no identity check.
  const bool custom = paths_differ(data_dir, env);
  if (!entry_exists(data_dir)) {
    // The manifest keeps naming it, so the directory is used again once it
    // is back (a drive that is not connected, for instance).
    log::warn(log::target::kPaths,
              "storage data dir {} is missing, falling back to default data dir",
              display_path(data_dir));
    return StorageResolution{env, custom ? std::optional(data_dir) : std::nullopt};
  }
  if (!custom) return StorageResolution{data_dir, std::nullopt};

  auto identity = read_storage_identity_file(data_dir);
  if (!identity) {
    // As with an unreadable manifest: default for this run, manifest kept.
    log::warn(log::target::kPaths,
              "storage data dir {} identity unreadable, falling back to default data dir: {}",
              display_path(data_dir), identity.error().message());
    return fallback;
  }
  // The result has two layers: an error was handled above, and an empty optional falls through to
  // the mismatch below, just like an identity that does not fit.
  if (*identity && identity_fits(**identity, production)) {
    return StorageResolution{data_dir, std::nullopt};
  }
  log::warn(log::target::kPaths,
            "storage data dir {} identity mismatch, falling back to default data dir",
            display_path(data_dir));
  return reset_to_default(production, env);
}

Result<std::filesystem::path> created_dir(std::filesystem::path dir, std::string_view what) {
  std::error_code ec;
  // An existing directory is no error for create_directories, so callers may repeat this on every
  // lookup.
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail(system_error(fmt::format("{} {}", what, display_path(dir)), ec));
  return dir;
}

}  // namespace

Result<AppPaths> resolve_app_paths(std::string_view identifier, bool production,
                                   const HostLocations& host) {
  // Required in portable mode as well: without this folder the call fails before the portable
  // marker is looked for.
  auto local = local_app_data_dir(host);
  if (!local) return fail("failed to resolve app local data dir");
  AppPaths paths;
  paths.app_dir = *local / identifier;
  paths.portable_dir = host.executable ? portable_data_dir(*host.executable) : std::nullopt;
  paths.log_dir = paths.portable_dir.value_or(paths.app_dir) / "logs";
  // A new memo for each call, so two path sets built separately resolve independently, while
  // copies of one share the answer.
  paths.resolution = std::make_shared<ResolutionMemo>();
  paths.production = production;
  return paths;
}

std::optional<std::filesystem::path> portable_data_dir(const std::filesystem::path& executable) {
  const auto folder = executable.parent_path();
  // A bare file name has no parent, and joining the marker to an empty path would look in the
  // working directory instead.
  if (folder.empty()) return std::nullopt;
  std::error_code ec;
  // The error_code overload does not throw: a marker that is absent, or cannot be examined, means
  // not portable, and so does a directory of that name.
  if (!std::filesystem::is_regular_file(folder / "portable.txt", ec)) return std::nullopt;
  return folder / "data";
}

std::optional<std::filesystem::path> portable_data_dir_from_exe() {
  auto exe = current_host_locations().executable;
  return exe ? portable_data_dir(*exe) : std::nullopt;
}

std::filesystem::path environment_data_dir(const AppPaths& paths) {
  return paths.portable_dir.value_or(paths.app_dir) / environment_text(paths.production);
}

Result<StorageResolution> read_storage_bootstrap(const AppPaths& paths) {
  ResolutionMemo& memo = *paths.resolution;
  // Held through the whole resolution, so simultaneous first callers wait and share one answer.
  // The mutex is not recursive: nothing called below may come back here with the same memo, which
  // is why the helpers take the environment folder and not the AppPaths.
  std::lock_guard lock(memo.mutex);
  if (memo.value) return *memo.value;

  const auto env = environment_data_dir(paths);
  // Has to exist before the manifest step, which may write its file into this folder.
  SV_TRY(created_dir(env, "failed to create bootstrap dir at"));

  // In portable mode the data always lives beside the executable; a manifest
  // there is neither read nor written.
  auto resolution = paths.portable_dir ? Result<StorageResolution>(StorageResolution{env, {}})
                                       : resolve_from_manifest(paths.production, env);
  // Only a success is remembered. After a failure the next call tries everything again.
  if (resolution) memo.value = *resolution;
  return resolution;
}

Result<std::filesystem::path> resolve_data_dir(const AppPaths& paths) {
  SV_TRY(auto resolution, read_storage_bootstrap(paths));
  return std::move(resolution.data_dir);
}

Result<std::filesystem::path> db_file_path(const AppPaths& paths) {
  SV_TRY(auto data, resolve_data_dir(paths));
  SV_TRY(auto db, created_dir(data / "db", "failed to create db dir at"));
  return db / "clipboard.db";
}

Result<std::filesystem::path> config_dir_path(const AppPaths& paths) {
  SV_TRY(auto data, resolve_data_dir(paths));
  return data / "config";
}

Result<std::filesystem::path> resources_dir_path(const AppPaths& paths) {
  SV_TRY(auto data, resolve_data_dir(paths));
  return data / "resources";
}

Result<std::filesystem::path> state_dir_path(const AppPaths& paths) {
  SV_TRY(auto data, resolve_data_dir(paths));
  return created_dir(data / "state", "failed to create dir at");
}

std::filesystem::path extensions_dir_path(const AppPaths& paths) {
  // Needs no resolution, so it cannot fail and takes no lock.
  return environment_data_dir(paths) / "extensions";
}

std::filesystem::path storage_json_path(const std::filesystem::path& dir) {
  return dir / kStorageManifestFileName;
}

bool paths_differ(const std::filesystem::path& a, const std::filesystem::path& b) {
  const auto components = [](const std::filesystem::path& p) {
    std::vector<std::filesystem::path> out;
    for (const auto& c : p) {
      // A trailing separator iterates as an empty component. "/data/prod/" and "/data/./prod"
      // therefore both equal "/data/prod", but "/data/x/../prod" differs, because ".." is kept as
      // it stands.
      if (!c.empty() && c != ".") out.push_back(c);
    }
    return out;
  };
  return components(a) != components(b);
}

}  // namespace sv::core::paths
