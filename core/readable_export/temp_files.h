#pragma once

// Temporary files and folders of the readable export: new names of a prefix
// and six random letters and digits, created so that an existing name is
// never reused, and a guard that removes a folder unless it is kept.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"

namespace sv::core::readable_export {

// Six random ASCII letters and digits.
[[nodiscard]] std::string random_name_suffix();

// A new folder `parent / (prefix + random suffix)` with the permission bits
// `mode` (less the umask). A name that exists is retried with new
// characters; when no free name is found the error is "too many temporary
// files exist".
[[nodiscard]] Result<std::filesystem::path> create_unique_directory(
    const std::filesystem::path& parent, std::string_view prefix, unsigned mode = 0777);

// A new empty file, opened for writing; the caller closes `fd`.
struct UniqueFile {
  std::filesystem::path path;
  int fd = -1;
};

// A new file `parent / (prefix + random suffix)`, retried like the folders.
[[nodiscard]] Result<UniqueFile> create_unique_file(const std::filesystem::path& parent,
                                                    std::string_view prefix);

// Removes the folder with everything in it when it goes away, unless keep()
// was called.
class DirectoryRemover {
 public:
  explicit DirectoryRemover(std::filesystem::path dir) : dir_(std::move(dir)) {}
  ~DirectoryRemover();
  DirectoryRemover(const DirectoryRemover&) = delete;
  DirectoryRemover& operator=(const DirectoryRemover&) = delete;

  void keep() { dir_.clear(); }

 private:
  std::filesystem::path dir_;
};

}  // namespace sv::core::readable_export
