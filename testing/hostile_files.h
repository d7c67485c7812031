#pragma once

// What someone else may put where the program expects a file: each of these
// hangs or exhausts a reader that opens it blocking, reads it without a
// limit or trusts it to be a file. Windows has no FIFOs in its file system
// and libstdc++ cannot create symbolic links there: it has the oversized file
// alone in kHostileFiles, and a test that names the others compiles there but
// skips itself first (SV_SKIP_WITHOUT_FIFOS in testing/platform_skips.h).

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

#include <gtest/gtest.h>

#include "testing/platform_skips.h"

namespace sv::testing {

enum class HostileFile {
  Fifo,       // open() waits for a writer that never comes
  DevZero,    // a link to /dev/zero: a read never ends
  Oversized,  // a sparse regular file of `oversized_bytes`
};

inline constexpr HostileFile kHostileFiles[] = {
#ifndef _WIN32
    HostileFile::Fifo, HostileFile::DevZero,
#endif
    HostileFile::Oversized};

[[nodiscard]] inline std::string_view hostile_file_name(HostileFile kind) {
  switch (kind) {
    case HostileFile::Fifo:
      return "fifo";
    case HostileFile::DevZero:
      return "link to /dev/zero";
    case HostileFile::Oversized:
      return "oversized file";
  }
  return "?";
}

// Puts `kind` at `path` (its folder created, anything there replaced).
inline void plant_hostile_file(const std::filesystem::path& path, HostileFile kind,
                               std::uint64_t oversized_bytes) {
  std::error_code ignored;
  std::filesystem::create_directories(path.parent_path(), ignored);
  std::filesystem::remove(path, ignored);
  switch (kind) {
#ifdef _WIN32
    case HostileFile::Fifo:
    case HostileFile::DevZero:
      FAIL() << "Windows has no " << hostile_file_name(kind) << ": the test skips itself first";
#else
    case HostileFile::Fifo:
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
      break;
    case HostileFile::DevZero:
      std::filesystem::create_symlink("/dev/zero", path);
      break;
#endif
    case HostileFile::Oversized: {
      // Sparse: no disk is used for it.
      {
        std::ofstream file(path, std::ios::binary);
        ASSERT_TRUE(file) << path;
      }
      std::filesystem::resize_file(path, oversized_bytes);
      break;
    }
  }
}

}  // namespace sv::testing
