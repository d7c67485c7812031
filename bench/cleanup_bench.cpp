// The history clean-up and the storage overview of a running core over
// 100,000 items of which 10,000 are images with their files:
// - CleanupRun: one clean-up now (retention 60 days, at most 50,000 items),
//   which deletes 50,000 items (13,600 expired, 36,400 over the count) and
//   5,000 image files; the run holds the store lock for its whole course;
// - CaptureWaitDuringCleanup: how long a capture that arrives as that run
//   starts waits for the store lock, i.e. how long the run holds it;
// - StorageOverview: the overview page's figures (usage, dry-run sweep,
//   totals, sources, categories, trend, groups);
// - CleanupPreview: what proposed history settings would remove (retention
//   30 days, an image rule of 7 days first), over 10,000 and 100,000 items;
//   the preferences' retention confirmation waits on it.
//
//   build-release/bench/cleanup_bench

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <filesystem>
#include <stdexcept>

#include "core/clipboard/image_files.h"
#include "core/db/pool.h"
#include "core/db/statement.h"
#include "core/json/node.h"
#include "core/ops/cleanup.h"
#include "core/ops/settings.h"
#include "core/ops/storage.h"
#include "core/paths/app_paths.h"
#include "core/root/core_root.h"
#include "core/root/startup.h"
#include "core/settings/history.h"
#include "testing/block_on.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace sv::core;
using Clock = std::chrono::steady_clock;

constexpr int kItems = 100'000;
constexpr int kImages = 10'000;

using sv::testing::block_on;

// A running core on a temporary data directory, its clean-up worker stopped
// so that only the benchmark runs clean-ups. It lives until the process ends.
struct Core {
  sv::testing::TempDir temp;
  std::unique_ptr<runtime::Runtime> runtime;
  std::shared_ptr<root::CoreRoot> root;
  std::unique_ptr<SQLite::Database> db;  // the filler's own connection

  Core() {
    paths::HostLocations host;
    host.local_app_data = temp.path();
    auto paths = *paths::resolve_app_paths("com.example.bench", false, host);
    runtime = std::move(*runtime::start_core_runtime());
    auto started =
        block_on(runtime->handle(), root::root_start(runtime->handle(), paths, {}, nullptr));
    if (!started) throw std::runtime_error(started.error().full());
    root = std::move(*started);
    if (auto abort = root->cleanup_worker_slot.take()) (*abort)();
    auto patch = json::parse_document(
        R"({"clipboard": {"history": {"retention": {"value": 60, "unit": "days"},
            "maxCount": 50000}}})");
    if (!block_on(runtime->handle(), ops::root_update_settings_task(root, std::move(*patch)))) {
      throw std::runtime_error("settings patch refused");
    }
    db = std::make_unique<SQLite::Database>(paths::db_file_path(paths)->string(),
                                            SQLite::OPEN_READWRITE);
    db->exec("PRAGMA busy_timeout = 5000");
  }
  // Items a minute apart in last use; every tenth an image with its file.
  void fill(int items = kItems) {
    db->exec("DELETE FROM clipboard_items");
    db->exec("BEGIN");
    const fs::path images = root->clipboard_images_dir.get();
    const time::UtcTime now = time::now_utc();
    SQLite::Statement insert(
        *db,
        "INSERT INTO clipboard_items (id, kind, content, content_hash, size, platform, created_at,"
        " updated_at, last_used_at) VALUES (?, ?, ?, ?, ?, 'linux', ?, ?, ?)");
    for (int i = 0; i < items; ++i) {
      const bool image = i % (kItems / kImages) == 0;
      const std::string id = fmt::format("item-{:06}", i);
      const std::string name = fmt::format("{:064x}.png", i);
      const std::string at = db::item_time_text(now - std::chrono::minutes(i));
      insert.reset();
      insert.bind(1, id);
      insert.bind(2, image ? "image" : "text");
      insert.bind(3, image ? name : id);
      insert.bind(4, id);
      insert.bind(5, image ? 0 : 100);
      insert.bind(6, at);
      insert.bind(7, at);
      insert.bind(8, at);
      insert.exec();
      if (image) sv::testing::write_file(clipboard::origin_image_path(images, name), "png");
    }
    db->exec("COMMIT");
  }
};

Core& core() {
  static Core* made = new Core;
  return *made;
}

void BM_CleanupRun(benchmark::State& state) {
  Core& c = core();
  for (auto _ : state) {
    state.PauseTiming();
    c.fill();
    state.ResumeTiming();
    auto report = block_on(c.runtime->handle(), ops::run_history_cleanup(c.root));
    if (!report) {
      state.SkipWithError(report.error().full().c_str());
      break;
    }
    state.counters["removed"] = static_cast<double>(report->removed);
  }
}
BENCHMARK(BM_CleanupRun)->Unit(benchmark::kMillisecond)->Iterations(3);

// The benchmark holds the store lock itself, queues the clean-up and then a
// capture behind it (the lock is granted in arrival order), and releases: the
// capture gets the lock when the clean-up lets it go.
asio::awaitable<void> pause_briefly() {
  asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(100));
  co_await timer.async_wait(asio::use_awaitable);
}

asio::awaitable<sv::Result<double>> capture_wait(std::shared_ptr<root::CoreRoot> root) {
  auto gate = co_await root->store_lock.lock_exclusive();
  auto cleanup = root->runtime.spawn(ops::run_history_cleanup(root));
  co_await pause_briefly();
  auto capture =
      [](std::shared_ptr<root::CoreRoot> on) -> asio::awaitable<sv::Result<Clock::time_point>> {
    auto shared = co_await on->store_lock.lock_shared();
    co_return Clock::now();
  };
  auto captured = root->runtime.spawn(capture(root));
  co_await pause_briefly();
  const Clock::time_point released = Clock::now();
  { auto drop = std::move(gate); }
  auto got = co_await captured.join();
  SV_CO_TRY(co_await cleanup.join());
  SV_CO_TRY(got);
  co_return std::chrono::duration<double>(*got - released).count();
}

void BM_CaptureWaitDuringCleanup(benchmark::State& state) {
  Core& c = core();
  for (auto _ : state) {
    c.fill();
    auto waited = block_on(c.runtime->handle(), capture_wait(c.root));
    if (!waited) {
      state.SkipWithError(waited.error().full().c_str());
      break;
    }
    state.SetIterationTime(*waited);
  }
}
BENCHMARK(BM_CaptureWaitDuringCleanup)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

void BM_StorageOverview(benchmark::State& state) {
  Core& c = core();
  c.fill();
  for (auto _ : state) {
    auto overview = block_on(c.runtime->handle(), ops::db_storage_overview_task(c.root));
    if (!overview) {
      state.SkipWithError(overview.error().full().c_str());
      break;
    }
    benchmark::DoNotOptimize(overview);
  }
}
BENCHMARK(BM_StorageOverview)->Unit(benchmark::kMillisecond);

void BM_CleanupPreview(benchmark::State& state) {
  Core& c = core();
  c.fill(static_cast<int>(state.range(0)));
  settings::History proposed = root::settings_snapshot(*c.root).clipboard.history;
  proposed.retention = {.value = 30, .unit = settings::RetentionUnit::Days};
  proposed.rules = {settings::RetentionRule{.id = "images",
                                            .enabled = true,
                                            .categories = {settings::RetentionCategory::Image},
                                            .min_size_kb = 0,
                                            .source_app_ids = {},
                                            .sensitive_only = false,
                                            .unused_only = false,
                                            .keep = {7, settings::RetentionUnit::Days}}};
  for (auto _ : state) {
    auto preview = block_on(c.runtime->handle(), ops::root_cleanup_preview_task(c.root, proposed));
    if (!preview) {
      state.SkipWithError(preview.error().full().c_str());
      break;
    }
    state.counters["removed"] = static_cast<double>(preview->would_remove.removed);
  }
}
BENCHMARK(BM_CleanupPreview)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace
