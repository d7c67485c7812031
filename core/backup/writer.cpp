/*
 * Writes a backup file, and holds the path, password and database file helpers that go with it.
 * write_backup renders the manifest, has a private folder made beside the target, fills a file
 * there, flushes it and renames it over the target. A plain backup is a ZIP archive written
 * straight to that file; a protected one is built in memory and sealed first. Both get their
 * content from add_entries. Exports in one process share a set of live folders behind a mutex, so
 * that none removes another's folder as stale.
 */
#include "core/backup/writer.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <array>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "core/backup/container.h"
#include "core/backup/staging_dir.h"
#include "core/fs/fd.h"
#include "core/fs/guarded_read.h"
#include "core/fs/path_text.h"
#include "core/log/log.h"
#include "core/process/kill_point.h"
#include "core/text/utf8.h"

namespace sv::core::backup {

namespace fs = std::filesystem;

namespace {

// The main file, then SQLite's write-ahead log and its shared index. The log may hold committed
// changes that the main file lacks, so the three have to be moved and removed together.
constexpr std::array<std::string_view, 3> kDatabaseSuffixes = {"", "-wal", "-shm"};
// ZIP entries are written without the large-file extension.
constexpr std::uintmax_t kMaxEntrySize = std::uintmax_t{1} << 32;
// The DOS date 1980-01-01, time 00:00:00.
constexpr zip_uint16_t kEntryDosDate = 0x21;

Error errno_error(std::string context) {
  return Error(core::fs::errno_text()).context(std::move(context));
}

Error zip_error(zip_t* archive, std::string context) {
  return Error(zip_strerror(archive)).context(std::move(context));
}

// Extends the name itself: "clipboard.db" and "-wal" give "clipboard.db-wal", where the / operator
// would name a child.
fs::path with_suffix(const fs::path& base, std::string_view suffix) {
  fs::path out = base;
  out += std::string(suffix);
  return out;
}

// Keeps entry names relative and free of upward steps. A trailing separator is refused too,
// because iterating "a/" yields an empty last component.
Result<void> check_plain_component(const fs::path& component) {
  if (component.empty() || component == "." || component == ".." || component.has_root_name() ||
      component.has_root_directory()) {
    return fail("backup path contains unsupported component");
  }
#ifndef _WIN32
  // A POSIX name is bytes; a Windows name is UTF-16 and always has a UTF-8 form.
  if (!text::is_valid_utf8(component.native())) return fail("backup path is not valid utf-8");
#endif
  return {};
}

struct ArchiveCloser {
  // Discarding drops the archive without writing it, so an early return never finishes a partial
  // archive. After a successful zip_close the handle is already freed, which is why the callers
  // release it then.
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

// Adds a source as the entry, compressed, with the fixed time.
Result<void> add_entry(zip_t* archive, zip_source_t* data, const std::string& entry) {
  // libzip answers null when it cannot make a source and keeps the reason in the archive, so
  // callers can pass the result on unchecked.
  if (data == nullptr)
    return fail(zip_error(archive, fmt::format("failed to start archive file {}", entry)));
  const zip_int64_t index = zip_file_add(archive, entry.c_str(), data, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    // The archive takes over the source only when adding succeeds; before that it is still ours to
    // free, and afterwards it must not be freed here.
    zip_source_free(data);
    return fail(zip_error(archive, fmt::format("failed to start archive file {}", entry)));
  }
  const auto at = static_cast<zip_uint64_t>(index);
  // The date packs the years since 1980, the month and the day: 0 * 512 + 1 * 32 + 1 = 0x21. The
  // files' real times do not enter the archive.
  if (zip_set_file_compression(archive, at, ZIP_CM_DEFLATE, 0) != 0 ||
      zip_file_set_dostime(archive, at, 0, kEntryDosDate, 0) != 0) {
    return fail(zip_error(archive, fmt::format("failed to start archive file {}", entry)));
  }
  return {};
}

// Adds one file: it must be readable now and stay below 4 GiB; its bytes
// are read when the archive is written.
Result<void> archive_file(zip_t* archive, const fs::path& source, const std::string& entry) {
  // Opened only as a test. libzip opens the file when the archive is closed, and a failure there
  // could no longer be tied to this path.
  const int fd = core::fs::open_fd(source, O_RDONLY);
  if (fd < 0)
    return fail(errno_error(fmt::format("failed to open {}", core::fs::path_utf8(source))));
  ::close(fd);
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(source, ec);
  if (ec)
    return fail(Error(ec.message())
                    .context(fmt::format("failed to archive {}", core::fs::path_utf8(source))));
  // The limit itself is refused: 4294967295 bytes pass, 4294967296 do not.
  if (size >= kMaxEntrySize) {
    return fail(Error("file too large for the archive")
                    .context(fmt::format("failed to archive {}", core::fs::path_utf8(source))));
  }
  // libzip takes names as UTF-8 on every platform.
  return add_entry(archive, zip_source_file(archive, core::fs::path_utf8(source).c_str(), 0, 0),
                   entry);
}

Result<void> archive_file_if_present(zip_t* archive, const fs::path& source, const fs::path& prefix,
                                     const fs::path& name, const fs::path& target) {
  std::error_code ec;
  // A missing file is no error and simply gets no entry. The second test keeps a backup from
  // including the very file it is about to replace.
  if (!fs::exists(source, ec) || is_same_path(source, target)) return {};
  SV_TRY(auto entry, backup_entry_name(prefix, name));
  return archive_file(archive, source, entry);
}

// Adds the settings file as it is now. The program may write it again while
// the archive is made, and a file read when the archive is written could
// then be one version's bytes cut at the other's length; each write replaces
// the whole file, so bytes read at once are one version.
Result<void> archive_settings_if_present(zip_t* archive, const fs::path& source,
                                         const fs::path& target) {
  if (is_same_path(source, target)) return {};
  // The bound is the largest size that archive_file would accept.
  SV_TRY(auto bytes, core::fs::read_guarded_file_if_present(source, kMaxEntrySize - 1));
  if (!bytes) return {};
  SV_TRY(auto entry, backup_entry_name("config", "settings.json"));
  // The archive frees the copy with free() once it is written.
  void* copy = std::malloc(std::max<std::size_t>(bytes->size(), 1));
  // At least one byte is requested because malloc(0) may answer null, which would make an empty
  // file look like exhausted memory.
  if (copy == nullptr) return fail(fmt::format("out of memory for {}", entry));
  std::memcpy(copy, bytes->data(), bytes->size());
  // The last argument hands the copy to libzip. That happens only if the source is created, hence
  // the free on the next line when it is not.
  zip_source_t* data = zip_source_buffer(archive, copy, bytes->size(), 1);
  if (data == nullptr) std::free(copy);
  return add_entry(archive, data, entry);
}

Result<void> archive_resources(zip_t* archive, const fs::path& root, const fs::path& target) {
  std::error_code ec;
  // No resource folder means a backup without resources, not a failure.
  if (!fs::is_directory(root, ec)) return {};
  fs::recursive_directory_iterator walk(root, fs::directory_options::skip_permission_denied, ec);
  if (ec) return {};
  for (; walk != fs::recursive_directory_iterator(); walk.increment(ec)) {
    if (ec) break;  // an unreadable listing ends the walk quietly
    const fs::path path = walk->path();
    std::error_code status_error;
    const fs::file_status status = walk->symlink_status(status_error);
    if (status_error) {
      return fail(
          Error(status_error.message())
              .context(fmt::format("failed to read metadata at {}", core::fs::path_utf8(path))));
    }
    // Folders get no entry of their own, so empty ones are not part of the backup. Links are
    // dropped here as well, because the status is that of the link itself.
    if (!fs::is_regular_file(status)) continue;
    // With the root "/data/res", the file "/data/res/a/b.png" becomes "a/b.png" and its entry
    // "resources/a/b.png".
    const fs::path relative = path.lexically_relative(root);
    if (relative.empty()) {
      return fail(fmt::format("failed to strip root {} from {}", core::fs::path_utf8(root),
                              core::fs::path_utf8(path)));
    }
    if (is_skipped_resource(relative)) continue;
    // The file names are compared first because is_same_path has to resolve both paths on disk,
    // which would be costly for each file of a large tree.
    if (path.filename() == target.filename() && is_same_path(path, target)) continue;
    SV_TRY(auto entry, backup_entry_name("resources", relative));
    SV_TRY(archive_file(archive, path, entry));
  }
  return {};
}

// The entries in their order. `manifest` must outlive the archive's close.
Result<void> add_entries(zip_t* archive, const BackupWriteRequest& request,
                         const std::string& manifest) {
  SV_TRY(add_entry(archive, zip_source_buffer(archive, manifest.data(), manifest.size(), 0),
                   "manifest.json"));
  // No "-wal" is added, so the database file has to be complete by itself, as snapshot_database
  // leaves it.
  SV_TRY(archive_file_if_present(archive, request.db_file, "db", "clipboard.db", request.target));
  SV_TRY(archive_resources(archive, request.resources_dir, request.target));
  return archive_settings_if_present(archive, request.settings_file, request.target);
}

// A plain backup: libzip writes the archive to the temporary output itself.
Result<void> write_plain_archive(const BackupWriteRequest& request, const std::string& manifest,
                                 const fs::path& output) {
  int error_code = 0;
  // ZIP_EXCL makes this fail if the output exists, so an existing file is never extended.
  Archive archive(
      zip_open(core::fs::path_utf8(output).c_str(), ZIP_CREATE | ZIP_EXCL, &error_code));
  if (!archive) {
    zip_error_t error;
    // There is no archive to ask for the message after a failed open, so it is built from the bare
    // code.
    zip_error_init_with_code(&error, error_code);
    Error cause(zip_error_strerror(&error));
    zip_error_fini(&error);
    return fail(std::move(cause).context(fmt::format("failed to create temporary file under {}",
                                                     core::fs::path_utf8(output.parent_path()))));
  }
  SV_TRY(add_entries(archive.get(), request, manifest));
  // Only here are the sources read and the archive written, so errors in reading files can surface
  // this late. On failure the handle stays valid, both for the message and for the discard that
  // follows.
  if (zip_close(archive.get()) != 0)
    return fail(zip_error(archive.get(), "failed to finish backup payload archive"));
  archive.release();
  return {};
}

// The payload of a protected backup, built in memory.
Result<std::string> build_archive_in_memory(const BackupWriteRequest& request,
                                            const std::string& manifest) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (buffer == nullptr) {
    Error cause(zip_error_strerror(&error));
    zip_error_fini(&error);
    return fail(std::move(cause).context("failed to create temporary backup payload"));
  }
  zip_source_keep(buffer);  // the bytes are read back after the close
  // Owns the reference added above. The archive gives up its own when it closes, and without this
  // second one the finished bytes would go with it.
  std::unique_ptr<zip_source_t, decltype(&zip_source_free)> held(buffer, &zip_source_free);
  Archive archive(zip_open_from_source(buffer, ZIP_TRUNCATE, &error));
  if (!archive) {
    Error cause(zip_error_strerror(&error));
    zip_error_fini(&error);
    return fail(std::move(cause).context("failed to create temporary backup payload"));
  }
  zip_error_fini(&error);
  SV_TRY(add_entries(archive.get(), request, manifest));
  if (zip_close(archive.get()) != 0)
    return fail(zip_error(archive.get(), "failed to finish backup payload archive"));
  archive.release();

  zip_stat_t stat;
  zip_stat_init(&stat);
  // The size is known only after the close, and a source must be opened before it can be read.
  if (zip_source_stat(buffer, &stat) != 0 || zip_source_open(buffer) != 0) {
    return fail(Error(zip_error_strerror(zip_source_error(buffer)))
                    .context("failed to read backup payload"));
  }
  std::string payload(static_cast<std::size_t>(stat.size), '\0');
  const zip_int64_t read = zip_source_read(buffer, payload.data(), payload.size());
  zip_source_close(buffer);
  // A partial read is a failure: a truncated archive would otherwise be sealed as if it were
  // complete.
  if (read < 0 || static_cast<std::size_t>(read) != payload.size()) {
    return fail(Error("short read").context("failed to read backup payload"));
  }
  return payload;
}

Result<void> write_all(int fd, std::string_view bytes, std::string_view context) {
  auto written = core::fs::write_all(fd, bytes);
  if (!written) return fail(std::move(written.error()).context(std::string(context)));
  return {};
}

Result<void> write_sealed_container(const BackupWriteRequest& request, const std::string& manifest,
                                    const fs::path& output) {
  if (!request.password) return fail("missing backup password");
  SV_TRY(auto payload, build_archive_in_memory(request, manifest));
  SV_TRY(auto prefix, seal_backup_payload(payload, *request.password));
  // O_EXCL insists on a new file, and the mode keeps it to its owner from the first byte.
  const int fd = core::fs::open_fd(output, O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) {
    return fail(errno_error(fmt::format("failed to create temporary file under {}",
                                        core::fs::path_utf8(output.parent_path()))));
  }
  const std::string_view head(prefix);
  // The prefix consists of the magic, four bytes of header length and the header. It is written in
  // parts so that an error names the one that failed; after a failure the later writes are
  // skipped, and the descriptor is closed in either case.
  Result<void> written = write_all(fd, head.substr(0, kMagicSize), "failed to write backup magic");
  if (written)
    written = write_all(fd, head.substr(kMagicSize, 4), "failed to write backup header length");
  if (written)
    written = write_all(fd, head.substr(kMagicSize + 4), "failed to write backup header");
  if (written) written = write_all(fd, payload, "failed to write encrypted backup payload");
  ::close(fd);
  return written;
}

// Flushing through a newly opened descriptor also covers what was written through another one, so
// it works on a file libzip wrote. The caller picks the flags because a folder can only be opened
// for reading.
Result<void> sync_path(const fs::path& path, int flags) {
  const int fd = core::fs::open_fd(path, flags);
  if (fd < 0) return fail(errno_error("failed to sync backup file"));
  const bool synced = core::fs::sync_fd(fd);
  ::close(fd);
  if (!synced) return fail(errno_error("failed to sync backup file"));
  return {};
}

// The export folders of this process that are still being written.
struct LiveExportFolders {
  // Guards `paths`, and is held for the whole of create_export_staging_dir.
  std::mutex mutex;
  std::set<fs::path> paths;
};

LiveExportFolders& live_export_folders() {
  static LiveExportFolders folders;
  return folders;
}

}  // namespace

Result<core::fs::PrivateDir> create_export_staging_dir(const fs::path& parent) {
  LiveExportFolders& live = live_export_folders();
  // Covers the cleanup, the creation and the insertion. If it were released in between, a parallel
  // export could find the new folder unregistered and delete it as stale.
  std::lock_guard lock(live.mutex);
  // Exports do not sign off when they finish; their entries are dropped here once the folder is
  // gone, which keeps the set from growing.
  std::erase_if(live.paths, [](const fs::path& path) {
    std::error_code ec;
    return !fs::exists(path, ec);
  });
  core::fs::remove_stale_private_dirs(
      parent, kExportStagingPrefix, log::target::kBackup,
      [&live](const fs::path& path) { return live.paths.contains(path); });
  SV_TRY(auto created,
         core::fs::PrivateDir::create(parent, kExportStagingPrefix, log::target::kBackup));
  live.paths.insert(created.path());
  return created;
}

// A target without an extension, or with one that is not UTF-8, gets the backup extension. The
// right extension in any ASCII case is kept as typed, and a different one is refused rather than
// replaced.
Result<fs::path> backup_target_path(const fs::path& target) {
  if (target.empty()) return fail(std::string(kNoBackupTarget));
  const fs::path extension = target.extension();
  fs::path out = target;
  const std::string extension_text = core::fs::path_utf8(extension);
  if (!extension.empty() && text::is_valid_utf8(extension_text)) {
    // substr(1) skips the dot. For a name ending in a bare dot nothing remains to compare, and the
    // name is refused.
    if (!text::equals_ascii_ignore_case(std::string_view(extension_text).substr(1),
                                        kBackupExtension)) {
      return fail(std::string(kWrongBackupExtension));
    }
    return out;
  }
  out.replace_extension(fmt::format(".{}", kBackupExtension));
  return out;
}

Result<std::optional<std::string>> backup_password(const std::optional<std::string>& password,
                                                   bool plain) {
  // An empty password counts as none: fine for a plain backup, refused for a protected one.
  const bool given = password && !password->empty();
  if (plain) {
    if (given) return fail(std::string(kPlainBackupWithPassword));
    return std::optional<std::string>();
  }
  if (!given) return fail(std::string(kPasswordRequired));
  // Counts characters, not bytes: seven times "é" is 14 bytes in UTF-8 and still too short.
  if (text::count_scalars(*password) < 8) return fail(std::string(kPasswordTooShort));
  return password;
}

// Joins with "/" whatever the platform's separator is, as ZIP names require. A single bad
// component fails the whole name.
Result<std::string> backup_entry_name(const fs::path& prefix, const fs::path& relative) {
  std::string name;
  for (const fs::path* part : {&prefix, &relative}) {
    for (const fs::path& component : *part) {
      SV_TRY(check_plain_component(component));
      if (!name.empty()) name += '/';
      name += core::fs::path_utf8(component);
    }
  }
  return name;
}

// canonical needs an existing path; one that does not exist yet, such as a new target, is compared
// as it was given.
bool is_same_path(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  fs::path left = fs::canonical(a, ec);
  if (ec) left = a;
  fs::path right = fs::canonical(b, ec);
  if (ec) right = b;
  return left == right;
}

bool is_skipped_resource(const fs::path& relative) {
#ifndef _WIN32
  // Such a name cannot become an entry: backup_entry_name would refuse it and fail the whole
  // backup, so the file is left out instead.
  if (!text::is_valid_utf8(relative.native())) return true;
#endif
  const std::string name = core::fs::path_utf8(relative.filename());
  if (name.ends_with(".tmp") || name.ends_with(".temp") || name.starts_with(".tmp") ||
      name == ".DS_Store") {
    return true;
  }
  // Matches only from the start of the path: "clipboard-images/file-thumbnails/a.png" is skipped,
  // while "old/clipboard-images/file-thumbnails/a.png" is kept.
  auto component = relative.begin();
  if (component == relative.end() || *component != "clipboard-images") return false;
  ++component;
  return component != relative.end() && *component == "file-thumbnails";
}

Result<std::uint64_t> write_backup(const BackupWriteRequest& request) {
  // Stays alive until the function returns, which the archive relies on: it reads these bytes only
  // when it is closed.
  const std::string manifest = manifest_text(request.manifest);
  fs::path parent = request.target.parent_path();
  // A bare file name has an empty parent, which stands for the current folder.
  if (parent.empty()) parent = ".";
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec)
    return fail(Error(ec.message())
                    .context(fmt::format("failed to create {}", core::fs::path_utf8(parent))));

  // The file is made in a private folder beside the target (removed at the
  // end, on every path, or by a later export when the process ends early) and is readable by its
  // owner alone, plain or sealed: it holds the whole history.
  auto work = create_export_staging_dir(parent);
  if (!work) {
    return fail(std::move(work.error())
                    .context(fmt::format("failed to create temporary file under {}",
                                         core::fs::path_utf8(parent))));
  }
  const fs::path output = *work / "backup";
  SV_TRY(request.plain ? write_plain_archive(request, manifest, output)
                       : write_sealed_container(request, manifest, output));
  // libzip creates its file with the process's default permissions, so they are narrowed before
  // the file leaves the private folder.
  fs::permissions(output, fs::perms::owner_read | fs::perms::owner_write, ec);
  if (ec) return fail(Error(ec.message()).context("failed to restrict the backup file"));
  // Must precede the rename: otherwise a power cut could leave the target's name on a file whose
  // bytes never reached the disk.
  SV_TRY(sync_path(output, O_WRONLY));  // Windows flushes only a file open for writing
  process::kill_point("backup-export:written");

  // The source lies in a folder beside the target, so this stays a rename and not a copy. An older
  // backup is replaced in one step, and it survives if any earlier step fails.
  fs::rename(output, request.target, ec);
  if (ec) {
    return fail(Error(ec.message())
                    .context(fmt::format("failed to persist backup to {}",
                                         core::fs::path_utf8(request.target))));
  }
#ifndef _WIN32
  // The rename itself; best effort. A Windows folder cannot be flushed.
  (void)sync_path(parent, O_RDONLY | O_DIRECTORY);
#endif
  const std::uintmax_t size = fs::file_size(request.target, ec);
  if (ec) {
    return fail(Error(ec.message())
                    .context(fmt::format("failed to read backup metadata {}",
                                         core::fs::path_utf8(request.target))));
  }
  return static_cast<std::uint64_t>(size);
}

Result<json::Document> read_json_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  // Streaming a buffer that yields no characters sets the fail bit, so an empty file is already
  // rejected here and not by the parser.
  if (!file || !(text << file.rdbuf())) {
    return fail(errno_error(fmt::format("failed to read {}", core::fs::path_utf8(path))));
  }
  auto document = json::parse_document(text.str());
  if (!document)
    return fail(std::move(document.error())
                    .context(fmt::format("failed to parse {}", core::fs::path_utf8(path))));
  return std::move(*document);
}

// Stops at the first failure and leaves the files moved so far at `to`; the rollback of
// swap_in_backup brings them back by calling this with the paths exchanged.
Result<void> move_database_files(const fs::path& from, const fs::path& to) {
  for (std::string_view suffix : kDatabaseSuffixes) {
    const fs::path source = with_suffix(from, suffix);
    const fs::path target = with_suffix(to, suffix);
    std::error_code ec;
    // A skipped file leaves whatever lies at its target untouched, so the caller has to clear the
    // destination beforehand.
    if (!fs::exists(fs::symlink_status(source, ec))) continue;
    fs::rename(source, target, ec);
    if (ec) {
      return fail(Error(ec.message())
                      .context(fmt::format("failed to move {} to {}", core::fs::path_utf8(source),
                                           core::fs::path_utf8(target))));
    }
  }
  return {};
}

Result<void> remove_database_files(const fs::path& base) {
  for (std::string_view suffix : kDatabaseSuffixes) {
    const fs::path path = with_suffix(base, suffix);
    std::error_code ec;
    // Removing an absent file is not an error, so this can be called on a path that may hold none
    // or only some of the three.
    fs::remove(path, ec);
    if (ec)
      return fail(Error(ec.message())
                      .context(fmt::format("failed to remove {}", core::fs::path_utf8(path))));
  }
  return {};
}

}  // namespace sv::core::backup
