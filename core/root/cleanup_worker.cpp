/*
 * Runs the history clean-up in a background coroutine that decides what is due, takes the store
 * exclusively, cleans on a pool connection and publishes the outcome. Between runs it waits for a
 * wake-up or the period, without keeping the root alive. The abort handle and the worker share a
 * stop flag, which is looked at again after the waits, since the core may have begun to close
 * meanwhile.
 */
#include "core/root/cleanup_worker.h"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <chrono>

#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/root/core_root.h"
#include "core/root/store_hold.h"
#include "core/settings/store.h"

namespace sv::core::root {
namespace {

using namespace std::chrono_literals;

constexpr auto kWorkerPeriod = 60s;
constexpr auto kWakeSettleDelay = 1500ms;

// One iteration of the worker: decide, hold the store, run, publish.
asio::awaitable<void> worker_iteration(std::shared_ptr<CoreRoot> root,
                                       const std::atomic<bool>& stopped) {
  // Taken before the wait for the store. An item noted during that wait sets its marks again and
  // wakes the worker, so it gets a run of its own.
  retention::CleanupFlags flags = take_worker_run(root->cleanup, std::chrono::steady_clock::now());
  ExclusiveStoreHold hold = co_await hold_store_exclusively(*root);
  // The abort may have come while the worker waited for the store.
  if (stopped) co_return;
  flags.paused = settings::history_cleanup_paused(*root->settings);
  auto outcome = co_await run_cleanup_locked(root, flags);
  if (outcome) {
    publish_cleanup_status(*root, outcome->report, outcome->storage, flags.paused);
  } else if (!stopped) {
    // After the abort the store may already be closed: that is no failure.
    log::warn(log::target::kClipboardCleanup, "history cleanup failed: {}", outcome.error().full());
  }
}

// The worker keeps its own handle on the wake-up signal, so that it never
// needs the root while it waits.
asio::awaitable<Result<void>> cleanup_worker(std::weak_ptr<CoreRoot> weak, runtime::Notify wake,
                                             std::shared_ptr<std::atomic<bool>> stopped) {
  while (!*stopped) {
    if (auto root = weak.lock()) {
      // The strong reference is moved into the iteration and goes away with it, so none is held
      // during the wait below.
      co_await worker_iteration(std::move(root), *stopped);
    } else {
      break;
    }
    const bool woken = co_await wake.notified_within(kWorkerPeriod);
    if (*stopped) break;
    if (woken) {
      // Lets a burst of captures or edits settle into one run.
      asio::steady_timer settle(co_await asio::this_coro::executor, kWakeSettleDelay);
      // A wake that comes during this delay is remembered and leads to one more run.
      co_await settle.async_wait(asio::use_awaitable);
    }
  }
  co_return Result<void>{};
}

}  // namespace

retention::CleanupPlace cleanup_place(const CoreRoot& root) {
  return {root.paths, root.clipboard_images_dir.get()};
}

void announce_cleaned(const CoreRoot& root, std::uint64_t removed) {
  if (removed > 0) emit_core_event(root, core_event::ClipboardCleaned{removed});
}

void publish_cleanup_status(CoreRoot& root, const retention::CleanupReport& report,
                            const std::optional<retention::StorageCheck>& storage, bool paused) {
  // Works on the slot inside update. With nothing removed, no storage check and the same paused
  // flag, `after` equals `before` and no event is sent; an older last_run stays in place.
  auto publish = [&](std::optional<CleanupStatus>& slot) -> std::optional<CleanupStatus> {
    const CleanupStatus before = slot.value_or(CleanupStatus{});
    CleanupStatus after = before;
    if (report.removed > 0) after.last_run = report;
    if (storage) after.storage = storage;
    after.auto_cleanup_paused = paused;
    slot = after;
    if (after == before) return std::nullopt;
    return after;
  };
  // The event goes out after the slot's mutex is released.
  if (auto changed = root.cleanup_status_slot.update(publish)) {
    emit_core_event(root, core_event::CleanupStatus{std::move(*changed)});
  }
}

asio::awaitable<Result<retention::RunOutcome>> run_cleanup_locked(std::shared_ptr<CoreRoot> root,
                                                                  retention::CleanupFlags flags) {
  const settings::History history = settings_snapshot(*root).clipboard.history;
  db::Pool pool = co_await db_pool(*root);
  // Captures copies, so the work on the connection does not reach back into the root.
  auto work = [place = cleanup_place(*root), history, flags](SQLite::Database& db) {
    return retention::run_cleanup_body(db, place, history, flags);
  };
  auto outcome = co_await pool.run(std::move(work));
  if (outcome) announce_cleaned(*root, outcome->report.removed);
  co_return outcome;
}

void start_cleanup_worker(const std::shared_ptr<CoreRoot>& root) {
  auto stopped = std::make_shared<std::atomic<bool>>(false);
  // A copy that refers to the same signal as the root's own.
  runtime::Notify wake = root->cleanup.wake;
  (void)root->runtime.spawn(cleanup_worker(root, wake, stopped));
  root->cleanup_worker_slot.put([stopped, wake]() mutable {
    *stopped = true;
    // Must follow the flag: a worker woken first could still read false and go back to waiting for
    // up to 60 s.
    wake.notify_one();
  });
}

}  // namespace sv::core::root
