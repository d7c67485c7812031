/*
 * Reduces a copy of the clipboard database to a chosen scope and lists the files the result still
 * needs. The scope check comes first and touches no database. Pruning then deletes items and,
 * after them, the groups and applications left without one. The names of images and icons must be
 * read after the pruning, or files of removed items would be listed too. The last step only builds
 * paths and does not look at the disk.
 */
#include "core/backup/partial.h"

#include <array>
#include <exception>
#include <string_view>

#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>

#include "core/clipboard/image_files.h"
#include "core/errors/user_error.h"

namespace sv::core::backup {

namespace {

// Run in this order after the items are pruned. The IS NOT NULL filters matter: id NOT IN a set
// that contains NULL is never true, so one ungrouped item would keep every unused group. VACUUM
// cannot run inside a transaction, so none may be open on the copy.
constexpr std::array<std::string_view, 5> kPruneStatements = {
    "DELETE FROM clipboard_groups WHERE id NOT IN "
    "(SELECT group_id FROM clipboard_items WHERE group_id IS NOT NULL)",
    "DELETE FROM clipboard_apps WHERE id NOT IN "
    "(SELECT source_app_id FROM clipboard_items WHERE source_app_id IS NOT NULL)",
    "DELETE FROM file_type_icons",
    "INSERT INTO clipboard_items_fts(clipboard_items_fts) VALUES ('rebuild')",
    "VACUUM",
};

// The second VACUUM is needed because these deletions come after the first; it rewrites the file
// without the pages they freed.
constexpr std::array<std::string_view, 3> kStripRecognisedText = {
    "DELETE FROM image_texts",
    "INSERT INTO image_texts_fts(image_texts_fts) VALUES ('rebuild')",
    "VACUUM",
};

// Accepts exactly one path component: icon.png passes, while a/icon.png has two and / is a root
// directory.
bool is_plain_file_name(const std::string& name) {
  const std::filesystem::path path(name);
  auto first = path.begin();
  return !name.empty() && first != path.end() && std::next(first) == path.end() && name != "." &&
         name != ".." && !path.has_root_name() && !path.has_root_directory();
}

Result<std::vector<std::string>> read_texts(SQLite::Database& db, std::string_view sql,
                                            std::string_view context) {
  try {
    std::vector<std::string> out;
    SQLite::Statement query(db, std::string(sql));
    while (query.executeStep()) out.push_back(query.getColumn(0).getString());
    return out;
  } catch (const std::exception& e) {
    return fail(Error(e.what()).context(std::string(context)));
  }
}

}  // namespace

// An absent group list sets no limit on groups and passes; a scope that happens to match no item
// passes too.
Result<void> check_partial_scope(const BackupScope& scope, InterfaceLanguage language) {
  if (scope.group_ids && scope.group_ids->empty() && !scope.include_ungrouped) {
    return fail(errors::user_error(language, errors::UserError::ExportNoGroupSelected));
  }
  return {};
}

Result<void> prune_partial_copy(SQLite::Database& copy, const BackupScope& scope) {
  const std::string groups =
      json::write_document(scope.group_ids.value_or(std::vector<std::string>{})).dump();
  try {
    // With group_ids {a} and no ungrouped items, an item of group b fails the IN and is deleted,
    // and one without a group fails 0 = 1. The CASE is needed because NULL IN a filled list gives
    // NULL, and WHERE NOT NULL would leave the row in place. Without a group list the second
    // parameter is 0, so include_ungrouped has no effect.
    SQLite::Statement prune(
        copy,
        "DELETE FROM clipboard_items WHERE NOT ( (? = 0 OR is_favorite = 1) AND (? = 0 OR CASE "
        "WHEN group_id IS NULL THEN ? = 1 ELSE group_id IN (SELECT value FROM json_each(?)) END))");
    prune.bind(1, scope.favorites_only ? 1 : 0);
    prune.bind(2, scope.group_ids ? 1 : 0);
    prune.bind(3, scope.include_ungrouped ? 1 : 0);
    prune.bind(4, groups);
    prune.exec();
  } catch (const std::exception& e) {
    return fail(Error(e.what()).context("failed to prune partial backup items"));
  }
  for (std::string_view statement : kPruneStatements) {
    try {
      copy.exec(std::string(statement));
    } catch (const std::exception& e) {
      return fail(
          Error(e.what()).context(fmt::format("failed to prune partial backup: {}", statement)));
    }
  }
  try {
    for (std::string_view statement : kStripRecognisedText) copy.exec(std::string(statement));
  } catch (const std::exception& e) {
    return fail(Error(e.what()).context("failed to strip derived OCR data from backup"));
  }
  return {};
}

Result<ReferencedFiles> read_referenced_files(SQLite::Database& copy) {
  SV_TRY(auto images,
         read_texts(copy, "SELECT DISTINCT content FROM clipboard_items WHERE kind = 'image'",
                    "failed to read partial backup images"));
  // Applications without an icon of their own share one file: each name once.
  SV_TRY(
      auto icons,
      read_texts(copy, "SELECT DISTINCT icon_file FROM clipboard_apps WHERE icon_file IS NOT NULL",
                 "failed to read partial backup app icons"));
  return ReferencedFiles{std::move(images), std::move(icons)};
}

std::vector<std::filesystem::path> partial_backup_resource_files(
    const ReferencedFiles& referenced, const std::filesystem::path& images_dir,
    const std::filesystem::path& app_icons_dir) {
  std::vector<std::filesystem::path> files;
  for (const std::string& image : referenced.images) {
    files.push_back(clipboard::origin_image_path(images_dir, image));
    files.push_back(clipboard::thumbnail_image_path(images_dir, image));
  }
  for (const std::string& icon : referenced.app_icons) {
    if (is_plain_file_name(icon)) files.push_back(app_icons_dir / icon);
  }
  return files;
}

}  // namespace sv::core::backup
