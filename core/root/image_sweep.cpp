/*
 * Removes image files whose names no database row uses. A detached task waits out the start delay,
 * then one pass lists the folders on the blocking pool and works through the names batch by batch.
 * Each batch asks the database which names are unused and deletes their files under a single
 * exclusive hold of the store lock. The list is taken without that lock, so it only proposes
 * candidates; the database query decides.
 */
#include "core/root/image_sweep.h"

#include <algorithm>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "core/clipboard/image_files.h"
#include "core/fs/path_text.h"
#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/retention/image_removal.h"
#include "core/root/core_root.h"

namespace sv::core::root {
namespace {

// The valid image names under the origin and thumbnail folders, each once;
// links are not followed.
std::vector<std::string> image_file_names(const std::filesystem::path& images_dir) {
  // A name found in both folders is kept once, so the outcome counts images, not files.
  std::set<std::string> names;
  for (const std::string_view variant : {clipboard::kOriginVariant, clipboard::kThumbnailVariant}) {
    std::error_code ec;
    std::filesystem::recursive_directory_iterator it(images_dir / variant, ec);
    // A folder that cannot be opened sets ec and is skipped; an error on the way ends the walk of
    // that folder but keeps the names found so far.
    for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      std::error_code type_ec;
      // is_regular_file looks through a link, so a link to a file needs the second test to be left
      // out.
      if (!it->is_regular_file(type_ec) || it->is_symlink(type_ec)) continue;
      std::string name = core::fs::path_utf8(it->path().filename());
      if (clipboard::is_valid_image_file_name(name)) names.insert(std::move(name));
    }
  }
  return {names.begin(), names.end()};
}

asio::awaitable<void> pause_for(std::chrono::milliseconds duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  std::error_code ignored;
  co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
}

asio::awaitable<Result<void>> sweep_later(std::weak_ptr<CoreRoot> weak, ImageSweepTimings timings) {
  co_await pause_for(timings.delay);
  // The root is locked only after the delay, so a waiting sweep does not keep it alive; from here
  // on the sweep holds it until it ends.
  auto root = weak.lock();
  if (!root) co_return Result<void>{};
  auto outcome = co_await sweep_unnamed_image_files(std::move(root), timings);
  if (!outcome) {
    log::warn(log::target::kRoot, "image file sweep failed: {}", outcome.error().full());
  } else if (outcome->files > 0 || !outcome->finished) {
    log::info(log::target::kRoot,
              "image file sweep removed the files of {} images no item names ({} bytes){}",
              outcome->files, outcome->bytes,
              outcome->finished ? ""
                                : "; stopped at its time budget, the rest waits for the next "
                                  "start");
  }
  co_return Result<void>{};
}

}  // namespace

asio::awaitable<Result<ImageSweepOutcome>> sweep_unnamed_image_files(std::shared_ptr<CoreRoot> root,
                                                                     ImageSweepTimings timings) {
  // The clock starts before the listing, so a slow listing uses up budget too.
  const auto deadline = std::chrono::steady_clock::now() + timings.budget;
  auto list = [images_dir =
                   root->clipboard_images_dir.get()]() -> Result<std::vector<std::string>> {
    return image_file_names(images_dir);
  };
  SV_CO_TRY(std::vector<std::string> names, co_await root->runtime.spawn_blocking(std::move(list)));

  ImageSweepOutcome outcome;
  // A batch of 0 would never advance the loop, so it counts as 1.
  const std::size_t batch = std::max<std::size_t>(timings.batch, 1);
  for (std::size_t start = 0; start < names.size(); start += batch) {
    if (start > 0) {
      // The budget is tested only between batches, before the pause: the first batch runs even
      // with a budget of 0. With a budget of 60,000 ms and a pause of 100 ms, no further batch
      // starts once 59,900 ms have passed.
      if (std::chrono::steady_clock::now() + timings.pause >= deadline) {
        outcome.finished = false;
        break;
      }
      co_await pause_for(timings.pause);
    }
    // The last batch may be short: 150 names in batches of 64 give 0-63, 64-127 and 128-149.
    std::vector<std::string> part(
        names.begin() + static_cast<std::ptrdiff_t>(start),
        names.begin() + static_cast<std::ptrdiff_t>(std::min(start + batch, names.size())));
    // Held from the query until the files are gone, so no capture can store a row for a name
    // already judged unused. The guard ends with each pass of the loop, which leaves the pause
    // above outside the hold.
    auto guard = co_await root->store_lock.lock_exclusive();
    db::Pool pool = co_await db_pool(*root);
    auto judge = [part = std::move(part)](SQLite::Database& db) {
      return retention::unreferenced_image_names(db, part);
    };
    SV_CO_TRY(std::vector<std::string> unnamed, co_await pool.run(std::move(judge)));
    if (unnamed.empty()) continue;
    outcome.files += unnamed.size();
    // The folder is read under the hold: a data-directory move repoints it.
    auto remove = [images_dir = root->clipboard_images_dir.get(),
                   unnamed = std::move(unnamed)]() -> Result<std::uint64_t> {
      return retention::delete_image_files_for_rows(images_dir, unnamed, log::target::kRoot,
                                                    "image file sweep: removing");
    };
    SV_CO_TRY(std::uint64_t bytes, co_await root->runtime.spawn_blocking(std::move(remove)));
    outcome.bytes += bytes;
  }
  co_return outcome;
}

void start_image_sweep(const std::shared_ptr<CoreRoot>& root, ImageSweepTimings timings) {
  (void)root->runtime.spawn(sweep_later(root, timings));
}

}  // namespace sv::core::root
