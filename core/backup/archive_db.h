#pragma once

// Databases that come out of an archive are outside input: they are opened
// with SQLite's defensive settings (no writes to the schema tables, no
// functions of the schema run as trusted), checked with integrity_check
// before any row is read, and a history database must have exactly the
// schema of this build.

#include <filesystem>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <SQLiteCpp/Database.h>

#include "core/error.h"

namespace sv::core::backup {

inline constexpr std::string_view kIncompatibleDatabase = "备份数据库与当前版本不兼容";
inline constexpr std::string_view kDamagedDatabase = "备份里的数据库已损坏";

enum class ArchiveAccess : std::uint8_t { ReadOnly, ReadWrite };

// Opens an existing file (never creates one) defensively and runs
// integrity_check: "failed to open backup database at {path}" with the
// cause, or kDamagedDatabase.
[[nodiscard]] Result<std::unique_ptr<SQLite::Database>> open_archive_database(
    const std::filesystem::path& file, ArchiveAccess access);

// The text with every CR LF line end turned into LF.
[[nodiscard]] std::string with_lf_line_ends(std::string_view text);

// Compares the schema (every table, index, trigger and view with its SQL,
// line ends aside; SQLite's statistics tables left out) with the one a new
// item database of this build has after the migrations up to `version` (all
// of them by default); a difference, or a version this build does not know,
// is kIncompatibleDatabase.
[[nodiscard]] Result<void> check_item_database_schema(SQLite::Database& db,
                                                      std::optional<std::int64_t> version = {});

}  // namespace sv::core::backup
