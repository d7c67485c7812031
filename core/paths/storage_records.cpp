/*
 * Builds, checks, reads and writes the two JSON records of a data directory, with errors passed
 * back as results that gain context on the way up. An identity goes from file text through the
 * strict reader to its parse context; an absent file gives an empty optional, so callers can tell
 * it from a damaged one. Reading accepts any version that fits the field, and the comparison of
 * version and environment is a separate step, left to identity_fits.
 */
#include "core/paths/storage_records.h"

#include <fmt/format.h>

#include "core/fs/path_text.h"
#include "core/paths/environment.h"
#include "core/paths/state_file.h"
#include "core/text/utf8.h"

namespace sv::core::paths {

Result<StorageIdentity> de_storage_identity(std::string_view text) {
  return json::read_text<StorageIdentity>(text);
}

Result<StorageIdentity> parse_storage_identity_result(Result<StorageIdentity> parsed) {
  if (!parsed) return fail(std::move(parsed.error()).context("failed to parse storage identity"));
  return parsed;
}

Result<std::optional<StorageIdentity>> read_storage_identity_file(
    const std::filesystem::path& dir) {
  const auto path = dir / kStorageIdentityFileName;
  if (!entry_exists(path)) return std::optional<StorageIdentity>{};
  auto text = read_text_file(path);
  if (!text) {
    return fail(
        std::move(text.error())
            .context(fmt::format("failed to read storage identity {}", display_path(path))));
  }
  SV_TRY(auto identity, parse_storage_identity_result(de_storage_identity(*text)));
  return std::optional<StorageIdentity>(std::move(identity));
}

// Both comparisons are exact: version 2 or the text "Dev" gives false.
bool identity_fits(const StorageIdentity& identity, bool production) {
  return identity.version == kStorageFormatVersion &&
         identity.environment == environment_text(production);
}

StorageManifest new_storage_manifest(bool production, const std::filesystem::path& data_dir) {
  return StorageManifest{
      .version = kStorageFormatVersion,
      .environment = std::string(environment_text(production)),
      .data_dir = fs::path_utf8(data_dir),
      .updated_at = time::now_utc(),
  };
}

Result<StorageManifest> read_storage_manifest(const std::filesystem::path& path) {
  auto text = read_text_file(path);
  if (!text) {
    return fail(
        std::move(text.error()).context(fmt::format("failed to read {}", display_path(path))));
  }
  auto manifest = json::read_text<StorageManifest>(*text);
  if (!manifest) {
    return fail(
        std::move(manifest.error()).context(fmt::format("failed to parse {}", display_path(path))));
  }
  return manifest;
}

Result<void> write_storage_manifest(const std::filesystem::path& path,
                                    const StorageManifest& manifest) {
  // A bare file name has an empty parent path, which leaves no folder to create.
  if (path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) {
      return fail(system_error(
          fmt::format("failed to create manifest dir at {}", display_path(path.parent_path())),
          ec));
    }
  }
  // This check comes before replace_file, so a bad path leaves an existing manifest as it was.
  if (!text::is_valid_utf8(manifest.data_dir)) {
    return fail(Error("path contains invalid UTF-8 characters")
                    .context("failed to serialize storage manifest"));
  }
  return replace_file(path, json::write_text(manifest));
}

}  // namespace sv::core::paths
