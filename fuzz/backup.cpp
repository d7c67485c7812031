// Backup identification and extraction: any file is identified or refused,
// and whatever an archive holds is extracted into the staging folder and
// nowhere else. Sealed containers are tried without a password, so the
// key derivation is not run on every input.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "core/backup/container.h"
#include "core/backup/extract.h"

namespace backup = sv::core::backup;
namespace fs = std::filesystem;

namespace {

// Nothing but the staging parent may appear in the sandbox, and the staged
// folder may hold no links.
void expect_confined(const fs::path& sandbox, const fs::path& staging_parent) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(sandbox, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::path& path = it->path();
    const auto relative = path.lexically_relative(staging_parent);
    if (relative.empty() || *relative.begin() == "..") {
      std::fprintf(stderr, "written outside the staging folder: %s\n", path.c_str());
      std::abort();
    }
    if (it->is_symlink()) {
      std::fprintf(stderr, "a link in the staging folder: %s\n", path.c_str());
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fs::path sandbox =
      fs::temp_directory_path() / ("sv-fuzz-backup-" + std::to_string(::getpid()));
  static const fs::path staging_parent = sandbox / "staging";
  fs::create_directories(staging_parent);

  const std::string_view file(reinterpret_cast<const char*>(data), size);
  const auto identified = backup::identify_backup(file);
  if (!identified) return 0;
  const backup::ExtractLimits limits{.max_total_bytes = 4u << 20, .max_entries = 256};
  {
    const auto staged =
        backup::extract_backup(file, *identified, std::nullopt, staging_parent, limits);
    expect_confined(sandbox, staging_parent);
  }
  // The staged folder goes with its handle; a failed extraction leaves none.
  std::error_code ec;
  if (!fs::is_empty(staging_parent, ec)) {
    std::fprintf(stderr, "the staging folder was not removed\n");
    std::abort();
  }
  return 0;
}
