#pragma once

// The two small records that tie the program to its data directory:
//
//   StorageIdentity  ".skelvoran-storage.json" inside a data directory that
//                    was the target of a move; it marks the directory as a
//                    data directory of this program for one environment.
//   StorageManifest  "storage.json" in the environment folder; it records
//                    where the data directory is.
//
// Both are read strictly: every key is required, other keys are skipped, a
// key given twice fails, and the array of the values in key order is read as
// well.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "core/error.h"
#include "core/json/record.h"
#include "core/time/rfc3339.h"

namespace sv::core::paths {

inline constexpr std::string_view kStorageIdentityFileName = ".skelvoran-storage.json";
inline constexpr std::string_view kStorageManifestFileName = "storage.json";

// The only format version written and accepted.
inline constexpr std::uint16_t kStorageFormatVersion = 1;

struct StorageIdentity {
  std::uint16_t version = 0;
  std::string environment;  // "prod" or "dev"
  time::UtcTime created_at{};
  friend bool operator==(const StorageIdentity&, const StorageIdentity&) = default;
};

struct StorageManifest {
  std::uint16_t version = 0;
  std::string environment;  // "prod" or "dev"
  std::string data_dir;     // the data directory in use, as UTF-8 text
  time::UtcTime updated_at{};
  friend bool operator==(const StorageManifest&, const StorageManifest&) = default;
};

// Reads the text of an identity file.
[[nodiscard]] Result<StorageIdentity> de_storage_identity(std::string_view text);

// The identity, or "failed to parse storage identity" with the reader's error
// as its cause.
[[nodiscard]] Result<StorageIdentity> parse_storage_identity_result(Result<StorageIdentity> parsed);

// The identity file of `dir`: nothing when there is none; "failed to read
// storage identity {path}" when it cannot be read; the error of
// parse_storage_identity_result when it does not read as an identity.
[[nodiscard]] Result<std::optional<StorageIdentity>> read_storage_identity_file(
    const std::filesystem::path& dir);

// Whether an identity marks a data directory of this build: version 1 and
// the environment of `production` (exact text).
[[nodiscard]] bool identity_fits(const StorageIdentity& identity, bool production);

// Version 1, the environment of `production`, `data_dir`, written now.
[[nodiscard]] StorageManifest new_storage_manifest(bool production,
                                                   const std::filesystem::path& data_dir);

// Reads the manifest file: "failed to read {path}" or "failed to parse
// {path}", each with its cause.
[[nodiscard]] Result<StorageManifest> read_storage_manifest(const std::filesystem::path& path);

// Writes the manifest as indented JSON through a temporary sibling and a
// rename, creating the folder first ("failed to create manifest dir at
// {folder}"). A data directory that is not UTF-8 fails with "failed to
// serialize storage manifest" caused by "path contains invalid UTF-8
// characters".
[[nodiscard]] Result<void> write_storage_manifest(const std::filesystem::path& path,
                                                  const StorageManifest& manifest);

}  // namespace sv::core::paths

template <>
struct sv::core::json::Record<sv::core::paths::StorageIdentity> {
  using R = sv::core::paths::StorageIdentity;
  static constexpr std::string_view name = "StorageIdentity";
  static constexpr auto fields =
      std::tuple{field("version", "version", &R::version, kRequired),
                 field("environment", "environment", &R::environment, kRequired),
                 field("createdAt", "created_at", &R::created_at, kRequired)};
};

template <>
struct sv::core::json::Record<sv::core::paths::StorageManifest> {
  using R = sv::core::paths::StorageManifest;
  static constexpr std::string_view name = "StorageManifest";
  static constexpr auto fields =
      std::tuple{field("version", "version", &R::version, kRequired),
                 field("environment", "environment", &R::environment, kRequired),
                 field("dataDir", "data_dir", &R::data_dir, kRequired),
                 field("updatedAt", "updated_at", &R::updated_at, kRequired)};
};
