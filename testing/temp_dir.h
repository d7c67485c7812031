#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/fs/path_text.h"

namespace sv::testing {

// A fresh directory under the system's temporary folder, removed with its
// contents when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  // `name` is UTF-8 text, on every platform.
  [[nodiscard]] std::filesystem::path operator/(std::string_view name) const {
    return path_ / core::fs::path_from_utf8(name);
  }

 private:
  std::filesystem::path path_;
};

// Writes `bytes` to `path`, creating parent folders.
void write_file(const std::filesystem::path& path, std::string_view bytes);
// The whole content of `path`, or an empty text when it cannot be read.
[[nodiscard]] std::string read_file(const std::filesystem::path& path);
// Writes at `path` the least that an extension's installation takes for a
// program of the platform (a script on Linux, a Windows program's start on
// Windows); it is never run.
void write_program_stub(const std::filesystem::path& path);

}  // namespace sv::testing
