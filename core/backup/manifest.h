#pragma once

// The manifest at the start of every backup payload ("manifest.json") and
// the scope of a partial backup.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/json/record.h"

namespace sv::core::backup {

// Which items a backup keeps. favoritesOnly false with no group list is the
// whole history; anything else is a partial backup.
struct BackupScope {
  bool favorites_only = false;
  // None: every group and the ungrouped items; a list: only these groups
  // (and the ungrouped items when include_ungrouped is set).
  std::optional<std::vector<std::string>> group_ids;
  bool include_ungrouped = false;
  friend bool operator==(const BackupScope&, const BackupScope&) = default;
};

[[nodiscard]] inline bool is_full_scope(const BackupScope& scope) {
  return !scope.favorites_only && !scope.group_ids;
}

struct BackupManifest {
  std::uint16_t format_version = 1;
  std::string app_name;
  std::string app_version;
  std::string exported_at;  // RFC 3339 in UTC with "Z"
  std::string platform = "windows";
  std::string encryption;  // "password" or "none"
  std::uint64_t item_count = 0;
  std::uint64_t text_count = 0;
  std::uint64_t image_count = 0;
  std::uint64_t files_count = 0;
  std::uint64_t resource_bytes = 0;
  std::optional<BackupScope> scope;  // only in a partial backup
  friend bool operator==(const BackupManifest&, const BackupManifest&) = default;
};

// The manifest's text: two-space indentation; "scope" left out of a full
// backup's manifest.
[[nodiscard]] std::string manifest_text(const BackupManifest& manifest);

}  // namespace sv::core::backup

namespace sv::core::json {

template <>
struct Record<backup::BackupScope> {
  using R = backup::BackupScope;
  static constexpr std::string_view name = "BackupScope";
  static constexpr auto fields = std::tuple{
      field("favoritesOnly", "favorites_only", &R::favorites_only, kRequired),
      field("groupIds", "group_ids", &R::group_ids),
      field("includeUngrouped", "include_ungrouped", &R::include_ungrouped, kRequired),
  };
};

template <>
struct Record<backup::BackupManifest> {
  using R = backup::BackupManifest;
  static constexpr std::string_view name = "BackupManifest";
  static constexpr auto fields = std::tuple{
      field("formatVersion", "format_version", &R::format_version, kRequired),
      field("appName", "app_name", &R::app_name, kRequired),
      field("appVersion", "app_version", &R::app_version, kRequired),
      field("exportedAt", "exported_at", &R::exported_at, kRequired),
      field("platform", "platform", &R::platform, kRequired),
      field("encryption", "encryption", &R::encryption, kRequired),
      field("itemCount", "item_count", &R::item_count, kRequired),
      field("textCount", "text_count", &R::text_count, kRequired),
      field("imageCount", "image_count", &R::image_count, kRequired),
      field("filesCount", "files_count", &R::files_count, kRequired),
      field("resourceBytes", "resource_bytes", &R::resource_bytes, kRequired),
      field("scope", "scope", &R::scope),
  };
};

}  // namespace sv::core::json
