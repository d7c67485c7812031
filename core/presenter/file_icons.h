#pragma once

// File entries of a file list: whether each file exists, when it changed,
// and the icon of its type. Icons are cached as one PNG per kind of file in
// the file-icons directory, found through the file_type_icons table by a
// cache key: the lower-case extension for most files, "<dir>" for folders,
// the full path for executables (whose icons differ per file).
//
// Everything here blocks (file system, database, icon extraction): callers
// run it on the blocking pool, for instance inside one db::Pool::run.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <SQLiteCpp/Database.h>

#include "core/error.h"

namespace sv::core::presenter {

// The platform's icon of a file as PNG bytes, none when it has none.
using IconSource = std::function<std::optional<std::string>(const std::filesystem::path&)>;

// A file name stored in the database (an application or file-type icon)
// joined with its directory; none for a name that is not one plain file
// name, so that no stored text reaches outside the directory.
[[nodiscard]] std::optional<std::filesystem::path> data_file_path(const std::filesystem::path& dir,
                                                                  std::string_view stored_name);

// Whether entry `index` of the comma-separated file types is "d".
[[nodiscard]] bool file_type_is_dir(const std::optional<std::string>& file_types,
                                    std::size_t index);

struct FileIconRequest {
  std::string_view path;
  std::size_t index = 0;                                   // in the item's file list
  const std::optional<std::string>* file_types = nullptr;  // parallel to the paths
};

struct FileIconLookup {
  std::optional<std::string> icon_path;
  bool exists = false;                   // the file's metadata could be read
  std::optional<std::int64_t> modified;  // ms since the Unix epoch, when it exists
  std::optional<std::int64_t> size;      // bytes, for a file that exists
  friend bool operator==(const FileIconLookup&, const FileIconLookup&) = default;
};

// Where the file-type icon cache lives and how icons are made.
struct FileIconCache {
  std::filesystem::path dir;  // the file-icons directory
  IconSource source;
};

// Reads the file's metadata and its type's icon, extracting and caching the
// icon on a miss. Database and file-writing failures are errors.
[[nodiscard]] Result<FileIconLookup> db_file_type_icon(SQLite::Database& db,
                                                       const FileIconCache& cache,
                                                       const FileIconRequest& request);

}  // namespace sv::core::presenter
