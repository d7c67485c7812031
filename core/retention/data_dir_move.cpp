/*
 * Moves a data directory in separate steps that a caller runs in order, with the file system as
 * the main shared state. check_data_dir_move judges the target without changing it, and
 * copy_data_directory fills it behind a marker file. ensure_storage_bootstrap then makes the
 * manifest name it, and finish_data_directory_copy drops the marker. After a failure
 * clean_partial_target undoes the copy; after a success delete_old_data_directory removes the
 * source. The marker has to outlive the copy, because the next check uses it to tell a cut-short
 * copy from real data.
 */
#include "core/retention/data_dir_move.h"

#include <system_error>

#include <fmt/format.h>

#include "core/errors/user_error.h"
#include "core/fs/atomic_file.h"
#include "core/fs/file_copy.h"
#include "core/fs/path_text.h"
#include "core/json/record.h"
#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/paths/environment.h"
#include "core/paths/storage_records.h"
#include "core/process/kill_point.h"
#include "core/retention/storage_usage.h"
#include "core/time/rfc3339.h"

namespace sv::core::retention {

namespace fs = std::filesystem;

namespace {

// Whether `inner` is `outer` or lies below it, by components alone.
bool path_within(const fs::path& inner, const fs::path& outer) {
  // Comparing whole components keeps "/data/ab" from counting as inside "/data/a", which a
  // comparison of text prefixes would accept.
  const fs::path a = inner.lexically_normal();
  const fs::path b = outer.lexically_normal();
  auto ai = a.begin();
  for (auto bi = b.begin(); bi != b.end(); ++bi) {
    if (bi->empty()) continue;  // a trailing separator
    if (ai == a.end() || *ai != *bi) return false;
    ++ai;
  }
  return true;
}

// Whether one of the two directories lies inside the other, by their names
// and by where they lead: a link into the other one counts as inside it.
bool directories_nested(const fs::path& a, const fs::path& b) {
  // The names are compared first, so a nesting visible in the paths is found even when resolving
  // them fails. Past this point a path that cannot be resolved counts as not nested.
  if (path_within(a, b) || path_within(b, a)) return true;
  std::error_code ec;
  const fs::path resolved_a = fs::weakly_canonical(fs::absolute(a, ec), ec);
  if (ec) return false;
  const fs::path resolved_b = fs::weakly_canonical(fs::absolute(b, ec), ec);
  if (ec) return false;
  return path_within(resolved_a, resolved_b) || path_within(resolved_b, resolved_a);
}

// A link counts as existing even when it leads nowhere, so leftovers of that kind are still found
// and removed. A path whose status cannot be read counts as absent.
bool exists_no_follow(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// An iterator that equals the end right after opening means an empty directory. A missing
// directory is an error here, not "no entries", so callers test for existence first.
Result<bool> has_entries(const fs::path& dir, std::string context) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return fail(io_error(ec, std::move(context)));
  return it != fs::directory_iterator();
}

}  // namespace

// delete_old_data_directory relies on this layout: it recognises the container by its name as the
// direct parent of the data directory.
fs::path custom_data_dir(const fs::path& picked, bool production) {
  return picked / kDataContainerName / paths::environment_text(production);
}

Result<void> check_outside_install_folder(const fs::path& picked, const fs::path& executable,
                                          InterfaceLanguage language) {
  std::error_code ec;
  const fs::path install = fs::canonical(executable, ec).parent_path();
  // An executable path that cannot be resolved leaves nothing to compare with, so the folder is
  // accepted rather than refused.
  if (ec) return {};
  // weakly_canonical resolves the part that exists and appends the rest, so
  // a folder that is still to be created is judged by where it will be.
  const fs::path target = fs::weakly_canonical(fs::absolute(picked, ec), ec);
  if (ec) return {};
  if (path_within(target, install)) {
    return fail(errors::user_error(language, errors::UserError::TargetInInstallFolder));
  }
  return {};
}

Result<std::uint64_t> available_disk_space(const fs::path& dir) {
  std::error_code ec;
  const fs::space_info space = fs::space(dir, ec);
  if (ec) return fail(io_error(ec, "failed to read free space of " + core::fs::path_utf8(dir)));
  return static_cast<std::uint64_t>(space.available);
}

// Every refusal comes before the first write, so a failed check leaves both directories as they
// were. The order decides which refusal the user sees: nesting, then identity, then existing data,
// then space.
Result<MoveCheck> check_data_dir_move(const fs::path& current, const fs::path& target,
                                      const fs::path& default_dir, bool production,
                                      InterfaceLanguage language,
                                      const FreeSpaceProbe& free_space) {
  MoveCheck check;
  // Has to come before the nesting test, since path_within holds for two equal paths and would
  // report the directory in use as nested in itself.
  if (!paths::paths_differ(current, target)) {
    check.same = true;
    return check;
  }
  if (directories_nested(target, current)) {
    return sv::fail(std::string(kDirectoriesNested));
  }
  check.target_existed = exists_no_follow(target);
  check.unfinished_copy = exists_no_follow(target / kUnfinishedCopyMarker);
  std::uint64_t reclaimable = 0;  // what the moved entries of a cut-short copy hold
  // A marked folder exists in any case, so its existence says nothing about the time before the
  // move. The identity is written after the last entry, so a new target cut short while copying
  // has none and a later clean-up may remove it whole.
  if (check.unfinished_copy) {
    // Its identity, when it has one, is the one it had before that move.
    check.target_existed = exists_no_follow(target / paths::kStorageIdentityFileName);
    for (std::string_view entry : kMovedEntries) {
      SV_TRY(auto size, dir_size(target / entry));
      // The sum sticks at UINT64_MAX instead of wrapping round to a small number.
      reclaimable = size > UINT64_MAX - reclaimable ? UINT64_MAX : reclaimable + size;
    }
  } else if (paths::paths_differ(target, default_dir)) {
    SV_TRY(auto identity, paths::read_storage_identity_file(target));
    if (identity) {
      if (!paths::identity_fits(*identity, production)) {
        return sv::fail(std::string(kTargetOfOtherEnvironment));
      }
    } else if (check.target_existed) {
      SV_TRY(auto any,
             has_entries(target, "failed to read storage target " + core::fs::path_utf8(target)));
      if (any) return sv::fail(std::string(kTargetNotADataDirectory));
    }
  }

  const fs::path target_db = target / "db";
  // A cut-short copy may hold a partly filled "db", which the next copy replaces, so it is not
  // treated as existing data. This test also covers the default directory, which skipped the
  // identity rule.
  if (!check.unfinished_copy && exists_no_follow(target_db)) {
    SV_TRY(auto any, has_entries(target_db, "failed to read storage database dir " +
                                                core::fs::path_utf8(target_db)));
    if (any) return fail(errors::user_error(language, errors::UserError::TargetHasData));
  }

  for (std::string_view entry : kMovedEntries) {
    SV_TRY(auto size, dir_size(current / entry));
    // Saturates like the sum above: a wrapped total would look small and pass the space check.
    check.needed_bytes =
        size > UINT64_MAX - check.needed_bytes ? UINT64_MAX : check.needed_bytes + size;
  }

  const std::string unreadable(
      errors::user_error_message(language, errors::UserError::TargetFreeSpaceUnreadable));
  std::optional<fs::path> probe_dir;
  // Free space can be asked only of something that exists, so the walk climbs to the nearest
  // existing directory. For "/a/new/deep" with only "/a" present it probes "/a".
  for (fs::path dir = target; !dir.empty(); dir = dir.parent_path()) {
    std::error_code ec;
    if (fs::is_directory(dir, ec)) {
      probe_dir = dir;
      break;
    }
    // The parent of a root is the root itself, so without this the loop would never end.
    if (dir == dir.parent_path()) break;
  }
  if (!probe_dir) return sv::fail(unreadable + ": no existing ancestor for storage target");
  auto available = free_space(*probe_dir);
  if (!available) return sv::fail(unreadable + ": " + available.error().full());
  // What a cut-short copy holds counts as room, because copy_data_directory removes each old entry
  // before copying its replacement. With 10 bytes needed and 4 free, 6 reclaimable bytes are
  // enough and 5 are refused.
  if (*available < check.needed_bytes && *available + reclaimable < check.needed_bytes) {
    return fail(errors::user_error(language, errors::UserError::TargetDiskFull));
  }
  return check;
}

// Replaces an identity that is already there, including its time, so the callers here test for the
// file first.
Result<void> write_storage_identity(bool production, const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(io_error(ec, "failed to create storage dir at " + core::fs::path_utf8(dir)));
  const paths::StorageIdentity identity{paths::kStorageFormatVersion,
                                        std::string(paths::environment_text(production)),
                                        time::now_utc()};
  const fs::path file = dir / paths::kStorageIdentityFileName;
  auto written = core::fs::write_file_atomically_or_error(file, json::write_text(identity));
  if (!written) {
    return fail(Error(written.error().full())
                    .context("failed to write storage identity " + core::fs::path_utf8(file)));
  }
  return {};
}

// The lock is held from the identity to the remembered value, so the manifest and the resolution
// change together for others that take this mutex.
Result<void> ensure_storage_bootstrap(const paths::AppPaths& paths, const fs::path& dir) {
  std::lock_guard lock(paths.resolution->mutex);
  const fs::path bootstrap = paths::environment_data_dir(paths);
  std::error_code ec;
  fs::create_directories(bootstrap, ec);
  if (ec)
    return fail(
        io_error(ec, "failed to create bootstrap dir at " + core::fs::path_utf8(bootstrap)));
  // The identity goes in before the manifest, so the manifest is not pointed at a directory that
  // lacks one. An existing identity keeps its original time.
  if (!exists_no_follow(dir / paths::kStorageIdentityFileName)) {
    SV_TRY(write_storage_identity(paths.production, dir));
  }
  SV_TRY(paths::write_storage_manifest(paths::storage_json_path(bootstrap),
                                       paths::new_storage_manifest(paths.production, dir)));
  // Assigned last: each failure above returns before it, which is what keeps the old resolution in
  // force.
  paths.resolution->value = paths::StorageResolution{dir, std::nullopt};
  return {};
}

Result<void> copy_storage_tree(const fs::path& source, const fs::path& destination) {
  std::error_code ec;
  fs::create_directories(destination, ec);
  if (ec) return fail(io_error(ec, "failed to create dir " + core::fs::path_utf8(destination)));
  fs::directory_iterator it(source, ec);
  if (ec) return fail(io_error(ec, "failed to read dir " + core::fs::path_utf8(source)));
  // A failed increment turns the iterator into the end iterator, so the loop may simply stop. The
  // test of ec after the loop tells that from a complete listing.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path from = it->path();
    const fs::path to = destination / from.filename();
    std::error_code type_ec;
    // symlink_status looks at the link itself, so a link to a folder is not a directory here and
    // the recursion cannot leave the tree or run in circles.
    if (fs::is_directory(it->symlink_status(type_ec))) {
      SV_TRY(copy_storage_tree(from, to));
      continue;
    }
    const std::error_code copy_ec = core::fs::copy_file_replacing(from, to);
    if (copy_ec) {
      return fail(io_error(copy_ec, "failed to copy " + core::fs::path_utf8(from) + " to " +
                                        core::fs::path_utf8(to)));
    }
  }
  if (ec) return fail(io_error(ec, "failed to read entry under " + core::fs::path_utf8(source)));
  return {};
}

// A path that does not exist is a success, since remove_all then removes nothing and reports no
// error.
Result<void> remove_storage_path(const fs::path& path) {
  // remove_all removes links themselves and never descends through them.
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec) return fail(io_error(ec, "failed to remove " + core::fs::path_utf8(path)));
  return {};
}

// On failure the partly filled target stays, still marked if the marker was written; clearing it
// is left to clean_partial_target or to the next move.
Result<void> copy_data_directory(const fs::path& current, const fs::path& target, bool production) {
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) return fail(io_error(ec, "failed to create storage dir " + core::fs::path_utf8(target)));
  const fs::path marker = target / kUnfinishedCopyMarker;
  // Written before any entry is touched, so an interruption at any later point leaves a target
  // that the next check recognises.
  auto marked = core::fs::write_file_atomically_or_error(marker, "");
  if (!marked) {
    return fail(Error(marked.error().full())
                    .context("failed to mark storage target " + core::fs::path_utf8(target)));
  }
  for (std::string_view entry : kMovedEntries) {
    process::kill_point(fmt::format("data-dir-move:before-{}", entry));
    const fs::path from = current / entry;
    const fs::path to = target / entry;
    // Removal comes before the look at the source, so an entry that the current directory lacks
    // also disappears from the target. Otherwise files of an earlier attempt would mix with the
    // new copy.
    if (exists_no_follow(to)) {
      SV_TRY(remove_storage_path(to));
    }
    std::error_code type_ec;
    const fs::file_status status = fs::symlink_status(from, type_ec);
    if (!fs::exists(status)) continue;
    if (fs::is_directory(status)) {
      SV_TRY(copy_storage_tree(from, to));
      continue;
    }
    fs::create_directories(to.parent_path(), ec);
    if (ec)
      return fail(
          io_error(ec, "failed to create parent dir " + core::fs::path_utf8(to.parent_path())));
    ec = core::fs::copy_file_replacing(from, to);
    if (ec)
      return fail(io_error(
          ec, "failed to copy " + core::fs::path_utf8(from) + " to " + core::fs::path_utf8(to)));
  }
  // Comes after the loop, so an identity created here stands for entries that were all copied. One
  // that was there before is kept.
  if (!exists_no_follow(target / paths::kStorageIdentityFileName)) {
    return write_storage_identity(production, target);
  }
  return {};
}

// A failure is only logged, because by now the manifest already names the target. A marker that is
// already gone is no error.
void finish_data_directory_copy(const fs::path& target) {
  std::error_code ec;
  fs::remove(target / kUnfinishedCopyMarker, ec);
  if (ec) {
    log::warn(log::target::kStorage, "failed to unmark storage target {}: {}",
              core::fs::path_utf8(target), ec.message());
  }
}

void clean_partial_target(const fs::path& target, bool target_existed) {
  Result<void> cleaned;
  if (target_existed) {
    for (std::string_view entry : kMovedEntries) {
      if (!exists_no_follow(target / entry)) continue;
      cleaned = remove_storage_path(target / entry);
      if (!cleaned) break;
    }
    // The marker goes last and only when every entry is gone, so a clean-up that stops half-way
    // leaves the target recognisable as an unfinished copy.
    if (cleaned) cleaned = remove_storage_path(target / kUnfinishedCopyMarker);
  } else {
    cleaned = remove_storage_path(target);
  }
  if (!cleaned) {
    log::warn(log::target::kStorage, "failed to clean partial storage target {}: {}",
              core::fs::path_utf8(target), cleaned.error().full());
  }
}

Result<void> delete_old_data_directory(const fs::path& old_dir, const fs::path& default_dir) {
  if (!paths::paths_differ(old_dir, default_dir)) {
    std::error_code ec;
    fs::directory_iterator it(old_dir, ec);
    if (ec)
      return fail(io_error(ec, "failed to read old data dir " + core::fs::path_utf8(old_dir)));
    // Names are collected before anything is deleted, because removing entries while iterating
    // leaves it unspecified whether the iterator sees them. A read error thus also surfaces before
    // the first deletion.
    std::vector<fs::path> doomed;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const std::string name = core::fs::path_utf8(it->path().filename());
      if (name == paths::kStorageManifestFileName || name == "sync" || name == "extensions") {
        continue;
      }
      doomed.push_back(it->path());
    }
    if (ec) return fail(io_error(ec, "failed to read entry under " + core::fs::path_utf8(old_dir)));
    for (const fs::path& path : doomed) {
      SV_TRY(remove_storage_path(path));
    }
    return {};
  }

  if (exists_no_follow(old_dir)) {
    std::error_code ec;
    fs::remove_all(old_dir, ec);
    if (ec)
      return fail(io_error(ec, "failed to remove old data dir " + core::fs::path_utf8(old_dir)));
  }
  const fs::path container = old_dir.lexically_normal().parent_path();
  if (container.filename() == kDataContainerName) {
    std::error_code ec;
    // A non-recursive remove refuses a filled directory, so a container that still holds the other
    // environment's data survives, and that outcome is accepted below.
    fs::remove(container, ec);  // only when empty
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::directory_not_empty) {
      return fail(
          io_error(ec, "failed to remove old data container " + core::fs::path_utf8(container)));
    }
  }
  return {};
}

}  // namespace sv::core::retention
