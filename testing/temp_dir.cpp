/*
 * Gives each test a uniquely named folder that is deleted on destruction, and helpers that write
 * and read whole files in binary mode, so line endings pass unchanged.
 */
#include "testing/temp_dir.h"

#include <stdlib.h>

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "core/fs/path_text.h"

namespace sv::testing {

TempDir::TempDir() {
#ifdef _WIN32
  // The C runtime of Windows has no mkdtemp: a random name, created
  // exclusively.
  std::random_device random;
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    auto candidate =
        std::filesystem::temp_directory_path() / ("skelvoran-test-" + std::to_string(random()));
    // False means that the name is taken, so a folder that already exists is not adopted and the
    // loop tries another number.
    if (std::filesystem::create_directory(candidate)) path_ = std::move(candidate);
  }
  if (path_.empty()) throw std::runtime_error("no free temporary folder name");
#else
  std::string pattern =
      core::fs::path_utf8(std::filesystem::temp_directory_path() / "skelvoran-test-XXXXXX");
  // mkdtemp writes the chosen name over the six X characters, which is why it gets a mutable
  // string.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
#endif
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may take write permission away from folders to provoke failures.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Added before the iterator advances, since only then does it open this folder to descend into
    // it.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  // A bare file name has an empty parent, for which there is nothing to create.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  // Missing and empty files both insert nothing, so they look the same to the caller.
  s << in.rdbuf();
  return s.str();
}

void write_program_stub(const std::filesystem::path& path) {
#ifdef _WIN32
  write_file(path, "MZ");
#else
  write_file(path, "#!/bin/sh\n");
#endif
}

}  // namespace sv::testing
