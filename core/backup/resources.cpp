/*
 * Copies resource files for backups in three ways: a staged copy of a whole tree, a copy of only
 * those files the target lacks, and a staged selection of listed files. Each keeps a file's path
 * relative to the source, so images/a.png stays images/a.png. File types are read without
 * following links, so a symbolic link found below the source is not copied.
 */
#include "core/backup/resources.h"

#include <set>
#include <system_error>

#include <fmt/format.h>

#include "core/fs/atomic_file.h"
#include "core/fs/file_copy.h"
#include "core/fs/path_text.h"

namespace sv::core::backup {

namespace fs = std::filesystem;

namespace {

Error fs_error(const std::error_code& ec, std::string context) {
  return Error(ec.message()).context(std::move(context));
}

// format takes one argument, the path; fmt::runtime moves the check of the format from compile
// time to run time. A directory that exists already is no error.
Result<void> create_dirs(const fs::path& dir, std::string_view format) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(fs_error(ec, fmt::format(fmt::runtime(format), core::fs::path_utf8(dir))));
  return {};
}

// Whether `path` lies below `root` by its components.
bool is_below(const fs::path& path, const fs::path& root) {
  // Compares text only and does not touch the disk. With root /a/b, the path /a/b/../c normalises
  // to /a/c, whose relative form ../c is refused; the root itself gives a single dot and is
  // refused too.
  const fs::path relative = path.lexically_normal().lexically_relative(root.lexically_normal());
  return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

}  // namespace

// Replaces a target that exists; a caller that must not overwrite checks beforehand, as
// copy_missing_resources does.
Result<void> copy_resource_file(const fs::path& source, const fs::path& target) {
  if (!target.has_parent_path()) return fail("target path has no parent");
  SV_TRY(create_dirs(target.parent_path(), "failed to create {}"));
  const std::error_code ec = core::fs::copy_file_replacing(source, target);
  if (ec)
    return fail(fs_error(ec, fmt::format("failed to copy {} to {}", core::fs::path_utf8(source),
                                         core::fs::path_utf8(target))));
  return {};
}

Result<core::fs::PrivateDir> stage_backup_resources(const fs::path& parent,
                                                    const fs::path& source) {
  auto staging = create_staging_dir(parent);
  if (!staging) return fail(std::move(staging.error()).context("failed to stage backup resources"));
  std::error_code ec;
  // A source that does not exist is no failure: the caller gets an empty staging folder.
  if (!fs::exists(source, ec)) return staging;
  fs::recursive_directory_iterator walk(source, ec);
  if (ec)
    return fail(fs_error(ec, fmt::format("failed to enumerate {}", core::fs::path_utf8(source))));
  for (; walk != fs::recursive_directory_iterator(); walk.increment(ec)) {
    if (ec)
      return fail(fs_error(ec, fmt::format("failed to enumerate {}", core::fs::path_utf8(source))));
    const fs::path relative = walk->path().lexically_relative(source);
    if (relative.empty()) {
      return fail(fmt::format("failed to strip {} from {}", core::fs::path_utf8(source),
                              core::fs::path_utf8(walk->path())));
    }
    const fs::file_status status = walk->symlink_status(ec);
    if (ec)
      return fail(fs_error(ec, fmt::format("failed to enumerate {}", core::fs::path_utf8(source))));
    const fs::path target = staging->path() / relative;
    if (fs::is_directory(status)) {
      // Folders are created in their own right so that empty ones are kept; copy_missing_resources
      // creates only those its files need.
      SV_TRY(create_dirs(target, "failed to create directory {}"));
    } else if (fs::is_regular_file(status)) {
      SV_TRY(copy_resource_file(walk->path(), target));
    }
  }
  return staging;
}

Result<std::uint64_t> copy_missing_resources(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  if (!fs::exists(source, ec)) return 0;
  std::uint64_t copied = 0;
  fs::recursive_directory_iterator walk(source, fs::directory_options::skip_permission_denied, ec);
  if (ec)
    return fail(fs_error(ec, fmt::format("failed to enumerate {}", core::fs::path_utf8(source))));
  for (; walk != fs::recursive_directory_iterator(); walk.increment(ec)) {
    if (ec) break;  // unreadable entries are passed over
    std::error_code status_error;
    if (!fs::is_regular_file(walk->symlink_status(status_error)) || status_error) continue;
    const fs::path relative = walk->path().lexically_relative(source);
    if (relative.empty()) {
      return fail(fmt::format("failed to strip {} from {}", core::fs::path_utf8(source),
                              core::fs::path_utf8(walk->path())));
    }
    const fs::path destination = target / relative;
    // symlink_status sees the link itself, so even a link to nothing counts as present and is not
    // replaced.
    if (fs::exists(fs::symlink_status(destination, status_error))) continue;
    // A failed copy ends the run with an error, while files copied before it stay in target; a
    // second run skips them.
    SV_TRY(copy_resource_file(walk->path(), destination));
    ++copied;
  }
  return copied;
}

Result<void> stage_partial_backup_resources(const fs::path& settings_file,
                                            const fs::path& target_dir,
                                            const std::vector<fs::path>& files,
                                            const fs::path& source_root) {
  auto written = core::fs::write_file_atomically_or_error(settings_file, "{}");
  if (!written)
    return fail(
        std::move(written.error())
            .context(fmt::format("failed to write {}", core::fs::path_utf8(settings_file))));
  SV_TRY(create_dirs(target_dir, "failed to create {}"));
  // A file named twice in the list is staged once.
  std::set<fs::path> staged;
  for (const fs::path& file : files) {
    std::error_code ec;
    // A listed file that is missing or outside source_root is left out without an error, so the
    // list may name a thumbnail that does not exist.
    if (!is_below(file, source_root) || !fs::is_regular_file(fs::symlink_status(file, ec)))
      continue;
    const fs::path target =
        target_dir / file.lexically_normal().lexically_relative(source_root.lexically_normal());
    // The target comes from the normalised path, so x/./a.png and x/a.png count as one file.
    if (!staged.insert(target).second) continue;
    SV_TRY(create_dirs(target.parent_path(), "failed to create {}"));
    // A hard link avoids copying the bytes but shares them with the original, so a staged file
    // must not be changed in place. Where linking fails, for example across file systems, the file
    // is copied.
    fs::create_hard_link(file, target, ec);
    if (!ec) continue;
    ec = core::fs::copy_file_replacing(file, target);
    if (ec)
      return fail(fs_error(ec, fmt::format("failed to copy {} to {}", core::fs::path_utf8(file),
                                           core::fs::path_utf8(target))));
  }
  return {};
}

}  // namespace sv::core::backup
