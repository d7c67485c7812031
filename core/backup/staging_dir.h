#pragma once

// A private working folder of the backup code: ".tmp" and six random letters
// and digits inside a given parent (the data directory, never the shared
// temporary folder, since decrypted payloads and database copies pass
// through it), readable by the user alone (mode 0700), and removed with
// everything in it when the handle goes away unless it was released after
// being moved into place.

#include <filesystem>

#include "core/error.h"

namespace sv::core::backup {

class StagingDir {
 public:
  // Creates the folder inside `parent` (created first when missing).
  [[nodiscard]] static Result<StagingDir> create(const std::filesystem::path& parent);

  StagingDir(StagingDir&& other) noexcept;
  StagingDir& operator=(StagingDir&& other) noexcept;
  StagingDir(const StagingDir&) = delete;
  StagingDir& operator=(const StagingDir&) = delete;
  ~StagingDir();

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] std::filesystem::path operator/(const std::filesystem::path& name) const {
    return path_ / name;
  }
  // The folder now lives elsewhere (it was renamed into place): nothing is
  // removed any more.
  void release() { path_.clear(); }

 private:
  explicit StagingDir(std::filesystem::path path) : path_(std::move(path)) {}
  void remove();
  std::filesystem::path path_;
};

// ".tmp" and six random letters and digits.
[[nodiscard]] std::string random_temporary_name();

}  // namespace sv::core::backup
