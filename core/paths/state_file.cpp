/*
 * Wraps guarded reads and atomic writes for small state files, turning their failures into
 * messages with the system error as cause.
 */
#include "core/paths/state_file.h"

#include <fmt/format.h>

#include "core/fs/atomic_file.h"
#include "core/fs/guarded_read.h"
#include "core/fs/path_text.h"
#include "core/text/utf8.h"

namespace sv::core::paths {

std::string display_path(const std::filesystem::path& path) {
  return text::utf8_with_replacements(fs::path_utf8(path));
}

bool entry_exists(const std::filesystem::path& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  // A failed query, for example one refused for lack of rights, counts as no entry.
  return !ec && std::filesystem::exists(status);
}

Error system_error(std::string outer, const std::error_code& cause) {
  return Error(cause.message()).context(std::move(outer));
}

Result<std::string> read_text_file(const std::filesystem::path& path) {
  SV_TRY(std::string bytes, fs::read_guarded_file(path, fs::kMaxStateFileBytes));
  // Checked here, so callers can parse the text without meeting broken UTF-8.
  if (!text::is_valid_utf8(bytes)) return fail("stream did not contain valid UTF-8");
  return bytes;
}

Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes) {
  auto written = fs::write_file_atomically(path, bytes);
  if (written) return {};
  const auto& e = written.error();
  // Only a failed rename involves both names; a failure at another stage is reported against the
  // temporary file alone.
  if (e.stage == fs::AtomicWriteStage::Promote) {
    return fail(system_error(
        fmt::format("failed to promote {} to {}", display_path(e.tmp_path), display_path(path)),
        e.cause));
  }
  return fail(system_error(fmt::format("failed to write {}", display_path(e.tmp_path)), e.cause));
}

}  // namespace sv::core::paths
