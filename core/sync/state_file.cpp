/*
 * Writes a sync file through the atomic writer and turns a failure into an error with context.
 */
#include "core/sync/state_file.h"

#include <string>
#include <utility>

#include "core/fs/path_text.h"

namespace sv::core::sync {

Result<void> write_sync_file(const std::filesystem::path& path, std::string_view bytes,
                             fs::FileAccess access) {
  auto written = fs::write_file_atomically(path, bytes, access);
  if (written) return {};
  const auto& error = written.error();
  // A failed promotion names the target file, a failure at another stage the temporary one.
  std::string what = error.stage == fs::AtomicWriteStage::Promote
                         ? "failed to replace " + fs::path_utf8(path)
                         : "failed to write " + fs::path_utf8(error.tmp_path);
  return fail(Error(error.cause.message()).context(std::move(what)));
}

}  // namespace sv::core::sync
