/*
 * Turns the image names of deleted rows into freed disk space. The names are first narrowed to
 * those that no row holds any more, then each one is measured and its files are removed. The
 * narrowing has to run after the rows are deleted, because a row still in the table keeps its own
 * name in use. No state is kept between calls; every path is built from the images folder and a
 * name.
 */
#include "core/retention/image_removal.h"

#include <set>
#include <system_error>

#include <SQLiteCpp/Statement.h>

#include "core/clipboard/image_files.h"
#include "core/db/statement.h"
#include "core/fs/path_text.h"
#include "core/log/log.h"
#include "core/retention/storage_usage.h"

namespace sv::core::retention {

namespace fs = std::filesystem;

std::uint64_t image_files_size(const fs::path& images_dir, std::string_view name) {
  std::uint64_t total = 0;
  for (const fs::path& file : {clipboard::origin_image_path(images_dir, name),
                               clipboard::thumbnail_image_path(images_dir, name)}) {
    auto size = file_size_if_exists(file);
    if (size) total += *size;
  }
  return total;
}

Result<void> remove_image_files(const fs::path& images_dir, std::string_view name) {
  // An invalid name maps to a placeholder path that is never removed.
  if (!clipboard::is_valid_image_file_name(name)) return {};
  const fs::path files[] = {clipboard::origin_image_path(images_dir, name),
                            clipboard::thumbnail_image_path(images_dir, name)};
  for (const fs::path& file : files) {
    std::error_code ec;
    fs::remove(file, ec);
    // A missing file is no error, so a second run over half-removed files succeeds. Any other
    // error on the origin returns before the thumbnail and the folders are touched.
    if (ec && ec != std::errc::no_such_file_or_directory) {
      return fail(
          Error(ec.message()).context("failed to remove image " + core::fs::path_utf8(file)));
    }
  }
  for (const fs::path& file : files) {
    std::error_code ignored;
    fs::remove(file.parent_path(), ignored);  // only when empty
  }
  return {};
}

Result<std::vector<std::string>> unreferenced_image_names(SQLite::Database& db,
                                                          const std::vector<std::string>& names) {
  if (names.empty()) return std::vector<std::string>{};
  return db::with_context(
      "failed to query referenced image files", [&]() -> Result<std::vector<std::string>> {
        // One pass over the image items: a lookup per name would scan the
        // table once for each deleted image.
        std::set<std::string, std::less<>> still_used;
        SQLite::Statement images(db, "SELECT content FROM clipboard_items WHERE kind = 'image'");
        while (images.executeStep()) still_used.insert(images.getColumn(0).getString());
        std::vector<std::string> unreferenced;
        std::set<std::string_view> seen;
        for (const std::string& name : names) {
          // insert reports false for a name already met, so {a, b, a} with b still in use yields
          // {a}. The views in `seen` point into `names`, which outlives them.
          if (!seen.insert(name).second || still_used.contains(name)) continue;
          unreferenced.push_back(name);
        }
        return unreferenced;
      });
}

std::uint64_t delete_image_files_for_rows(const fs::path& images_dir,
                                          const std::vector<std::string>& names,
                                          std::string_view log_target,
                                          std::string_view log_prefix) {
  std::uint64_t bytes = 0;
  for (const std::string& name : names) {
    // Measured before the removal, since a file that is gone counts 0. The bytes stay in the total
    // even when the removal below fails.
    bytes += image_files_size(images_dir, name);
    if (auto removed = remove_image_files(images_dir, name); !removed) {
      log::warn(log_target, "{} {} failed: {}", log_prefix, name, removed.error().full());
    }
  }
  return bytes;
}

}  // namespace sv::core::retention
