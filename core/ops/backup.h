#pragma once

// The backup operations: exporting a backup file (whole or a
// scope of it) and importing one, by overwriting the store, by merging, or
// (for Quorvane's archives) by capturing its history record by record.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "core/backup/extract.h"
#include "core/backup/manifest.h"
#include "core/error.h"

namespace sv::core::root {
class CoreRoot;
}

namespace sv::core::ops {

struct BackupExportResult {
  std::string path;
  std::uint64_t size = 0;
  std::uint64_t item_count = 0;
  std::uint64_t text_count = 0;
  std::uint64_t image_count = 0;
  std::uint64_t files_count = 0;
  std::uint64_t resource_bytes = 0;
  std::string exported_at;
  bool plain = true;
};

// Writes a backup of the store (or of the scope) to `target`. Holds the
// store lock shared throughout; the database goes in as a consistent
// snapshot, and every copy is staged in a private folder of the data
// directory that is removed at the end.
[[nodiscard]] asio::awaitable<Result<BackupExportResult>> export_backup(
    std::shared_ptr<root::CoreRoot> root, std::filesystem::path target,
    std::optional<std::string> password, bool plain, backup::BackupScope scope);

enum class ImportStrategy : std::uint8_t { Merge, Overwrite };

struct BackupImportRequest {
  std::filesystem::path path;
  std::optional<std::string> password;  // empty counts as none
  ImportStrategy strategy = ImportStrategy::Merge;
  bool import_settings = false;
};

struct BackupImportResult {
  std::uint64_t imported = 0;
  std::uint64_t skipped = 0;
  std::uint64_t resources_copied = 0;
  bool overwritten = false;
  bool settings_applied = false;
  bool restart_required = false;
  // The settings of the backup that could not be read and kept their
  // defaults (their dotted places, "general.trayClick"); the rest applied.
  std::vector<std::string> settings_fallback_keys;
  friend bool operator==(const BackupImportResult&, const BackupImportResult&) = default;
};

// Imports a backup file: read once, identified, the password rule applied,
// extracted into a private folder of the data directory (removed at the
// end), then restored, merged or (Quorvane) imported record by record.
[[nodiscard]] asio::awaitable<Result<BackupImportResult>> run_backup_import(
    std::shared_ptr<root::CoreRoot> root, BackupImportRequest request,
    backup::ExtractLimits limits = {});

}  // namespace sv::core::ops
