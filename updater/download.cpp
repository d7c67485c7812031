/*
 * Brings one release package from the server to a verified file in a private directory.
 * download_to_file streams the body piece by piece, handing each blocking file operation to the
 * runtime's pool and waiting for it before going on. download_release_package makes the directory,
 * calls that function, then reads the file back and checks the signature before the package. The
 * directory object owns everything on disk until the last step releases it, so an early return
 * cleans up.
 */
#include "updater/download.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "core/fs/fd.h"
#include "core/fs/guarded_read.h"
#include "core/fs/private_dir.h"
#include "core/log/targets.h"
#include "updater/file_context.h"
#include "updater/package.h"
#include "updater/signature.h"

namespace sv::updater {
namespace {

// Has to be called right after the failed system call and on the same thread, since errno is per
// thread and later calls may overwrite it. The lambdas below therefore build their errors on the
// pool thread.
Error errno_error() { return Error(core::fs::errno_text()); }

// 600 of 1000 bytes gives 0.6. A total of zero gives no fraction, which avoids a division by zero,
// and the cap holds the value at 1.0 should more arrive than was announced.
UpdateProgress progress_at(std::optional<std::uint64_t> total, std::uint64_t done) {
  UpdateProgress progress{total, std::nullopt, done};
  if (total && *total > 0) {
    progress.fraction = std::min(1.0, static_cast<double>(done) / static_cast<double>(*total));
  }
  return progress;
}

}  // namespace

asio::awaitable<Result<std::uint64_t>> download_to_file(const HttpClient& client, std::string url,
                                                        std::filesystem::path file,
                                                        std::uint64_t limit,
                                                        UpdateProgressCallback progress) {
  const core::runtime::RuntimeHandle runtime = client.runtime();
  auto sent = co_await client.get(std::move(url));
  if (!sent) co_return fail(std::move(sent.error()).context("failed to download update"));
  HttpResponse response = std::move(*sent);
  if (response.status() < 200 || response.status() > 299) {
    co_return fail(fmt::format("download answered {}", http_status_text(response.status())));
  }
  const std::string too_large = fmt::format("update package is larger than {} bytes", limit);
  const std::optional<std::uint64_t> total = response.content_length();
  // Only a length above the limit is refused here: with a limit of 1000, 1000 goes on and 1001
  // fails before the file is made.
  if (total && *total > limit) co_return fail(too_large);

  // The descriptor is shared with the file work on the blocking pool, which
  // may outlive this coroutine should it be dropped.
  auto create = [file]() -> Result<std::shared_ptr<core::fs::UniqueFd>> {
    auto fd = std::make_shared<core::fs::UniqueFd>(
        core::fs::open_fd(file, O_WRONLY | O_CREAT | O_TRUNC | core::fs::kOpenNoFollow, 0600));
    if (!*fd) return fail(update_file_create_context(errno_error(), file));
    return fd;
  };
  SV_CO_TRY(std::shared_ptr<core::fs::UniqueFd> fd, co_await runtime.spawn_blocking(create));

  std::uint64_t done = 0;
  while (true) {
    auto piece = co_await response.next_piece();
    if (!piece) {
      // A server that closes early is told by the length check below.
      if (response.closed_before_declared_length()) break;
      co_return fail(std::move(piece.error()).context("failed to download update"));
    }
    if (!*piece) break;
    // Counted before writing: with a limit of 1000, a second piece of 600 makes 1200 and fails
    // while the file still holds 600. This also bounds bodies without an announced length.
    done += (*piece)->size();
    if (done > limit) co_return fail(too_large);
    // The lambda owns the bytes, the path and a share of the descriptor, so nothing it uses
    // depends on the coroutine's frame. Waiting for each write before asking for the next piece
    // keeps the pieces in order.
    auto write = [fd, file, bytes = std::move(**piece)]() -> Result<void> {
      if (!core::fs::write_all(fd->get(), bytes)) {
        return fail(update_file_write_context(errno_error(), file));
      }
      return {};
    };
    SV_CO_TRY(co_await runtime.spawn_blocking(std::move(write)));
    if (progress) progress(progress_at(total, done));
  }

  auto flush = [fd, file]() -> Result<void> {
    // The close is checked too, because a file system may report a failed write only then.
    if (!core::fs::sync_fd(fd->get()) || !fd->close()) {
      return fail(update_file_flush_context(errno_error(), file));
    }
    return {};
  };
  SV_CO_TRY(co_await runtime.spawn_blocking(std::move(flush)));
  if (total && done != *total) {
    co_return fail(fmt::format("download ended early: {} of {} bytes", done, *total));
  }
  co_return done;
}

asio::awaitable<Result<DownloadedUpdate>> download_release_package(const HttpClient& client,
                                                                   const SelectedRelease& release,
                                                                   const InstallKind& kind,
                                                                   std::string public_key,
                                                                   ReleaseDownload options) {
  // The version names files only as its parsed text.
  const std::string version = core::text::semver_text(release.version);
  // With an error_code, temp_directory_path reports a missing folder instead of throwing. The code
  // is tested before parent is used.
  std::error_code no_temporary;
  const std::filesystem::path parent = options.temporary_dir
                                           ? *options.temporary_dir
                                           : std::filesystem::temp_directory_path(no_temporary);
  auto created = no_temporary ? fail(no_temporary.message())
                              : core::fs::PrivateDir::create(
                                    parent, fmt::format("Skelvoran-{}-updater-", version),
                                    core::log::target::kUpdater);
  if (!created) {
    co_return fail(std::move(created.error()).context("failed to create the update directory"));
  }
  // Removed with everything in it unless the package is handed over.
  core::fs::PrivateDir update_dir = std::move(*created);
  const std::filesystem::path download = update_dir / fmt::format("Skelvoran-{}.download", version);
  SV_CO_TRY(co_await download_to_file(client, release.url.text(), download, options.limit,
                                      std::move(options.progress)));

  // Reading back, verifying and hashing up to 200 MiB is blocking work; it
  // takes the directory along, so a failure removes it there before the
  // answer leaves.
  auto check = [moved = std::move(update_dir), download, semver = release.version,
                binding = ReleaseBinding{version, release.target_key}, kind,
                signature = release.signature, public_key = std::move(public_key),
                limit = options.limit]() mutable -> Result<DownloadedUpdate> {
    // Moved into a local so that the directory's life ends when this body returns, not when the
    // lambda object is destroyed later.
    core::fs::PrivateDir directory = std::move(moved);
    // The signature and the package check below both work on this one buffer, so the bytes that
    // were verified are the bytes the package is checked from.
    auto bytes = core::fs::read_guarded_file(download, limit);
    if (!bytes) return fail(read_file_context(std::move(bytes.error()), download));
    SV_TRY(verify_update_signature(*bytes, signature, public_key, binding));
    SV_TRY(const CheckedPackage package,
           check_update_package(directory.path(), semver, kind, *bytes));
    std::error_code ignored;
    std::filesystem::remove(download, ignored);
    // release() ends the automatic removal, so it comes after every step that can return an error.
    // From here the receiver of the record has to remove the directory.
    return DownloadedUpdate{directory.release(), package.file, std::move(signature),
                            std::move(public_key), package.sha256};
  };
  co_return co_await client.runtime().spawn_blocking(std::move(check));
}

}  // namespace sv::updater
