/*
 * Looks up one entry of a file list: its metadata from the file system and the icon for its kind.
 * The path and its declared type give a cache key, the table gives the icon name stored under that
 * key, and the name is used if its file is still there. Otherwise the icon source is asked for PNG
 * bytes, which are stored under a name derived from their content before that name is recorded
 * under the key. SQLite exceptions from the two queries are logged and turned into failed results.
 */
#include "core/presenter/file_icons.h"

#include <SQLiteCpp/Statement.h>

#include <chrono>
#include <cstdint>
#include <system_error>

#include "core/clipboard/image_files.h"
#include "core/db/statement.h"
#include "core/fs/path_text.h"
#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/text/utf8.h"
#include "core/time/rfc3339.h"

namespace sv::core::presenter {

namespace {

namespace stdfs = std::filesystem;

// File-type icons are the Windows shell's; the cache is kept per platform.
constexpr std::string_view kIconPlatform = "windows";
constexpr std::string_view kDirKey = "<dir>";

struct FileMetadata {
  bool exists = false;
  bool is_dir = false;
  std::optional<std::int64_t> modified;
  std::optional<std::int64_t> size;  // bytes, files only
};

// Status follows symbolic links, so a link reports its target and a broken one counts as missing.
// A failure to get the time or the size leaves just that field empty, with exists still true.
FileMetadata read_metadata(const stdfs::path& path) {
  std::error_code error;
  const stdfs::file_status status = stdfs::status(path, error);
  if (error || !stdfs::exists(status)) return {};
  FileMetadata metadata{.exists = true, .is_dir = stdfs::is_directory(status), .modified = {}};
  const stdfs::file_time_type written = stdfs::last_write_time(path, error);
  if (!error) {
    const auto since_epoch = std::chrono::file_clock::to_sys(written).time_since_epoch();
    // floor, so that times before 1970 give the millisecond they fall in
    metadata.modified = std::chrono::floor<std::chrono::milliseconds>(since_epoch).count();
  }
  if (stdfs::is_regular_file(status)) {
    const std::uintmax_t bytes = stdfs::file_size(path, error);
    if (!error && bytes <= static_cast<std::uintmax_t>(INT64_MAX)) {
      metadata.size = static_cast<std::int64_t>(bytes);
    }
  }
  return metadata;
}

// Cuts entries off the front until the wanted one is first: for "f,d" and index 1 the first pass
// drops "f," and the second returns "d". Empty text comes back both for an empty entry and for an
// index past the end, and found tells the two apart.
std::string_view file_type_entry(const std::optional<std::string>& file_types, std::size_t index,
                                 bool& found) {
  found = false;
  if (!file_types) return {};
  std::string_view rest = *file_types;
  for (std::size_t i = 0;; ++i) {
    const std::size_t comma = rest.find(',');
    if (i == index) {
      found = true;
      return rest.substr(0, comma);
    }
    if (comma == std::string_view::npos) return {};
    rest.remove_prefix(comma + 1);
  }
}

// The order decides the key: folders first, so an existing "folder.d" gives "<dir>" and not ".d";
// then "exe" with the full path; then the lower-case extension, "report.DOCX" giving ".docx"; and
// last the whole file name, as for "Makefile" or ".bashrc", whose leading dot starts no extension.
std::string cache_key(std::string_view path, std::size_t index,
                      const std::optional<std::string>& file_types, bool is_existing_dir) {
  if (file_type_is_dir(file_types, index) || is_existing_dir) return std::string(kDirKey);
  const stdfs::path file(path);
  std::string extension = core::fs::path_utf8(file.extension());
  if (!extension.empty()) extension.erase(0, 1);  // the dot
  // Executables carry icons of their own; the comparison is exact.
  if (extension == "exe") return std::string(path);
  if (!extension.empty()) return "." + text::ascii_lower(extension);
  return core::fs::path_utf8(file.filename());
}

Result<std::optional<std::string>> read_cached_icon_file(SQLite::Database& db,
                                                         const std::string& key) {
  try {
    SQLite::Statement query(
        db, "SELECT icon_file FROM file_type_icons WHERE cache_key = ? AND platform = ?");
    query.bind(1, key);
    query.bind(2, std::string(kIconPlatform));
    if (!query.executeStep()) return std::optional<std::string>();
    return std::optional<std::string>(query.getColumn(0).getString());
  } catch (const std::exception& e) {
    log::error(log::target::kDbFileIcons, "query file_type_icons failed: {}", e.what());
    return fail(e.what());
  }
}

Result<void> upsert_icon_file(SQLite::Database& db, const std::string& key,
                              const std::string& icon_file) {
  try {
    // On a conflict only the icon name and updated_at change, so created_at keeps the time of the
    // first insert.
    SQLite::Statement upsert(
        db,
        "INSERT INTO file_type_icons (cache_key, platform, icon_file, created_at, updated_at)\n"
        "         VALUES (?, ?, ?, ?, ?)\n"
        "         ON CONFLICT (cache_key, platform) DO UPDATE SET\n"
        "             icon_file = excluded.icon_file,\n"
        "             updated_at = excluded.updated_at");
    const std::string now = db::item_time_text(time::now_utc());
    upsert.bind(1, key);
    upsert.bind(2, std::string(kIconPlatform));
    upsert.bind(3, icon_file);
    upsert.bind(4, now);
    upsert.bind(5, now);
    upsert.exec();
    return {};
  } catch (const std::exception& e) {
    log::error(log::target::kDbFileIcons, "upsert file_type_icons failed: {}", e.what());
    return fail(e.what());
  }
}

bool file_exists(const stdfs::path& path) {
  std::error_code error;
  return stdfs::exists(path, error);
}

// Writes the icon under its content-hash name unless it is already there.
Result<stdfs::path> store_icon(const stdfs::path& dir, const std::string& png, std::string& name) {
  name = clipboard::image_file_name(png);
  stdfs::path target = dir / name;
  // The name comes from the content, so a file already there under it holds the same icon and
  // needs no second write.
  if (file_exists(target)) return target;
  std::error_code error;
  stdfs::create_directories(dir, error);
  if (error) return fail("failed to create file-icons dir " + core::fs::path_utf8(dir));
  if (!clipboard::write_image_file(target, png)) {
    return fail("failed to write file icon " + core::fs::path_utf8(target));
  }
  return target;
}

}  // namespace

std::optional<std::filesystem::path> data_file_path(const std::filesystem::path& dir,
                                                    std::string_view stored_name) {
  // Joining an absolute path, or on Windows one with a drive such as "c:x", can discard dir, so
  // separators and colons are refused on every platform.
  const bool plain = !stored_name.empty() && stored_name != "." && stored_name != ".." &&
                     stored_name.find_first_of("/\\:") == std::string_view::npos &&
                     stored_name.find('\0') == std::string_view::npos;
  if (!plain) return std::nullopt;
  return dir / std::filesystem::path(stored_name);
}

bool file_type_is_dir(const std::optional<std::string>& file_types, std::size_t index) {
  bool found = false;
  return file_type_entry(file_types, index, found) == "d" && found;
}

Result<FileIconLookup> db_file_type_icon(SQLite::Database& db, const FileIconCache& cache,
                                         const FileIconRequest& request) {
  static const std::optional<std::string> kNoTypes;
  const std::optional<std::string>& file_types =
      request.file_types ? *request.file_types : kNoTypes;
  const stdfs::path path(request.path);
  const FileMetadata metadata = read_metadata(path);
  FileIconLookup result{.icon_path = {},
                        .exists = metadata.exists,
                        .modified = metadata.modified,
                        .size = metadata.size};
  const std::string key = cache_key(request.path, request.index, file_types, metadata.is_dir);

  // The cache is asked before existence is considered, so a missing file can still get the icon of
  // its type when another file has filled the cache.
  SV_TRY(auto cached, read_cached_icon_file(db, key));
  if (cached) {
    // A name that would leave the directory counts as a miss and is replaced.
    const std::optional<stdfs::path> icon = data_file_path(cache.dir, *cached);
    if (icon && file_exists(*icon)) {
      result.icon_path = text::utf8_with_replacements(core::fs::path_utf8(*icon));
      return result;
    }
  }
  if (!metadata.exists || !cache.source) return result;

  const std::optional<std::string> png = cache.source(path);
  // Nothing is cached here, so the next lookup asks the source again.
  if (!png) return result;
  std::string name;
  // The file is stored before the row, so a failed write leaves no new row naming a missing icon.
  SV_TRY(auto stored, store_icon(cache.dir, *png, name));
  SV_TRY(upsert_icon_file(db, key, name));
  result.icon_path = text::utf8_with_replacements(core::fs::path_utf8(stored));
  return result;
}

}  // namespace sv::core::presenter
