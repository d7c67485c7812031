#pragma once

// Files of the fuzz targets: a folder of their own for the files a reader
// meets, and a file written with the input's bytes. The folders go when the
// process ends normally (libFuzzer exits at the end of a run), so a run
// leaves nothing in the temporary folder.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace sv::fuzz {

namespace detail {

inline std::vector<std::filesystem::path>& scratch_folders() {
  static auto* folders = new std::vector<std::filesystem::path>;  // outlives the exit handler
  return *folders;
}

inline void remove_scratch_folders() {
  for (const auto& folder : scratch_folders()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
}

}  // namespace detail

// A new folder (mode 0700) under the system's temporary folder, named after
// `name`, removed with its content at exit; the process ends when it cannot
// be made.
inline std::filesystem::path scratch_folder(std::string_view name) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / ("fuzz-" + std::string(name) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  static std::once_flag registered;
  std::call_once(registered, [] { std::atexit(detail::remove_scratch_folders); });
  detail::scratch_folders().emplace_back(pattern);
  return pattern;
}

// Writes `bytes` as the whole file, creating its folders.
inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace sv::fuzz
