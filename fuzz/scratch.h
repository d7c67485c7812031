#pragma once

// Files of the fuzz targets: a folder of their own for the files a reader
// meets, and a file written with the input's bytes.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace sv::fuzz {

// A new folder (mode 0700) under the system's temporary folder, named after
// `name`; the process ends when it cannot be made.
inline std::filesystem::path scratch_folder(std::string_view name) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / ("fuzz-" + std::string(name) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

// Writes `bytes` as the whole file, creating its folders.
inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace sv::fuzz
