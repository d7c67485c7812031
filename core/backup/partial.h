#pragma once

// The reduced database copy of a partial backup: the scope's check, the
// pruning of everything outside the scope and of derived data, and the
// resource files the kept items and applications refer to.

#include <filesystem>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "core/backup/manifest.h"
#include "core/error.h"
#include "core/interface_language.h"

namespace sv::core::backup {

// An empty group list without the ungrouped items keeps nothing by
// construction: refused in the user's language.
[[nodiscard]] Result<void> check_partial_scope(const BackupScope& scope,
                                               InterfaceLanguage language);

// Removes from the copy the items outside the scope, then the groups and
// applications no kept item refers to, the file-type icons and the
// recognised text, rebuilds both text indexes and compacts the file.
[[nodiscard]] Result<void> prune_partial_copy(SQLite::Database& copy, const BackupScope& scope);

// The image file names (content of image items, distinct) and the icon
// files of the kept applications.
struct ReferencedFiles {
  std::vector<std::string> images;
  std::vector<std::string> app_icons;
};
[[nodiscard]] Result<ReferencedFiles> read_referenced_files(SQLite::Database& copy);

// The files to keep: for every image its full-size file then its thumbnail,
// then the icon of every application whose icon name is one plain file name.
[[nodiscard]] std::vector<std::filesystem::path> partial_backup_resource_files(
    const ReferencedFiles& referenced, const std::filesystem::path& images_dir,
    const std::filesystem::path& app_icons_dir);

}  // namespace sv::core::backup
