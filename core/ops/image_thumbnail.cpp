/*
 * Tries the cheap answers first: a thumbnail already on disk, then a failure remembered for the
 * name. Only after both does it wait for a permit and generate on the blocking pool.
 */
#include "core/ops/image_thumbnail.h"

#include <chrono>
#include <system_error>

#include "core/clipboard/image_files.h"
#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/root/core_root.h"

namespace sv::core::ops {

asio::awaitable<Result<std::filesystem::path>> ensure_image_thumbnail(
    std::shared_ptr<root::CoreRoot> root, std::string name) {
  const std::filesystem::path images_dir = root->clipboard_images_dir.get();
  std::filesystem::path thumbnail = clipboard::thumbnail_image_path(images_dir, name);
  std::error_code ec;
  // With the error code overload, a path that cannot be examined counts as missing instead of
  // throwing.
  if (std::filesystem::is_regular_file(thumbnail, ec)) co_return thumbnail;
  if (auto failed = root->failed_thumbnails.find(name)) co_return sv::fail(std::move(*failed));

  // The longest duration means waiting without a practical limit. The permit is a local, so it is
  // held until the generation is over.
  auto permit =
      co_await root->thumbnail_semaphore.acquire_within(std::chrono::steady_clock::duration::max());
  if (!permit) co_return sv::fail("thumbnail semaphore closed: the semaphore is closed");
  // The generation's own result inside the blocking task's, so that a task
  // that did not finish is told apart from a failed generation.
  auto make = [images_dir, name]() -> Result<Result<std::filesystem::path>> {
    return clipboard::make_image_thumbnail(images_dir, name);
  };
  auto made = co_await root->runtime.spawn_blocking(std::move(make));
  if (!made) co_return sv::fail(std::move(made.error()).context("thumbnail task join failed"));
  // Only a failed generation is remembered. A task that did not finish returned above, so a later
  // request tries again.
  if (!*made && root->failed_thumbnails.remember(name, made->error())) {
    log::warn(log::target::kClipboard, "thumbnail for {} cannot be made in this run: {}", name,
              made->error().full());
  }
  co_return std::move(*made);
}

}  // namespace sv::core::ops
