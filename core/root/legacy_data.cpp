/*
 * Deletes a leftover web view folder once per data directory. A marker file records that the work
 * is done; later calls see it and return at once.
 */
#include "core/root/legacy_data.h"

#include <system_error>

#include "core/fs/atomic_file.h"
#include "core/fs/path_text.h"
#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/time/rfc3339.h"

namespace sv::core::root {
namespace {

// Whether the legacy folder was there and is now gone.
Result<bool> remove_once(const paths::AppPaths& paths) {
  const std::filesystem::path environment_dir = paths::environment_data_dir(paths);
  const std::filesystem::path marker = environment_dir / kLegacyWebViewMarker;
  std::error_code ec;
  if (std::filesystem::exists(marker, ec)) return false;

  // The portable folder takes precedence over the application folder when it is set.
  const std::filesystem::path legacy =
      paths.portable_dir.value_or(paths.app_dir) / kLegacyWebViewDir;
  bool removed = false;
  // symlink_status does not follow links, so even a link whose target is missing counts as
  // present.
  if (std::filesystem::symlink_status(legacy, ec).type() != std::filesystem::file_type::not_found &&
      !ec) {
    // A link is removed itself; nothing it points to is touched.
    std::filesystem::remove_all(legacy, ec);
    if (ec)
      return fail(Error(ec.message()).context("failed to remove " + core::fs::path_utf8(legacy)));
    removed = true;
  }
  std::filesystem::create_directories(environment_dir, ec);
  if (ec)
    return fail(
        Error(ec.message()).context("failed to create " + core::fs::path_utf8(environment_dir)));
  // Written last, and also when there was nothing to remove: a failed removal has returned earlier
  // without a marker, so the next call tries again.
  if (auto written =
          fs::write_file_atomically_or_error(marker, time::format_rfc3339(time::now_utc()));
      !written) {
    return fail(
        std::move(written.error()).context("failed to write " + core::fs::path_utf8(marker)));
  }
  return removed;
}

}  // namespace

// Failures are only logged, so they never reach the caller; finding nothing to remove logs
// nothing.
void remove_legacy_webview_data(const paths::AppPaths& paths) {
  auto removed = remove_once(paths);
  if (!removed) {
    log::warn(log::target::kRoot, "the WebView2 data left by 1.x was not removed: {}",
              removed.error().full());
  } else if (*removed) {
    log::info(log::target::kRoot, "removed the WebView2 data left by 1.x");
  }
}

}  // namespace sv::core::root
