// One history clean-up run over 100,000 items of which 10,000 are images with
// their files, and the storage measures of the overview (usage and the
// dry-run sweep) at the same size. The whole run holds the store lock, so its
// time is the time the lock is held.
//
//   build-release/bench/cleanup_bench --benchmark_min_time=1

#include <benchmark/benchmark.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>

#include <chrono>
#include <filesystem>

#include "core/clipboard/image_files.h"
#include "core/db/init.h"
#include "core/db/migrations.h"
#include "core/db/pool.h"
#include "core/db/statement.h"
#include "core/paths/app_paths.h"
#include "core/retention/cleanup.h"
#include "core/retention/storage_usage.h"
#include "core/retention/sweep.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace sv::core;

constexpr int kItems = 100'000;
constexpr int kImages = 10'000;

struct Store {
  sv::testing::TempDir temp;
  paths::AppPaths paths;
  fs::path resources;
  fs::path images;
  std::unique_ptr<SQLite::Database> db;
};

paths::AppPaths bench_paths(const fs::path& base) {
  paths::HostLocations host;
  host.xdg_data_home = base;
  host.home = base;
  host.executable = base / "skelvoran";
  return *paths::resolve_app_paths("com.example.bench", false, host);
}

// Items of one hour apart in last use; every tenth an image with its file.
void fill(Store& store) {
  auto& db = *store.db;
  db.exec("DELETE FROM clipboard_items");
  db.exec("BEGIN");
  const time::UtcTime now = time::now_utc();
  SQLite::Statement insert(
      db,
      "INSERT INTO clipboard_items (id, kind, content, content_hash, size, platform, created_at,"
      " updated_at, last_used_at) VALUES (?, ?, ?, ?, ?, 'linux', ?, ?, ?)");
  for (int i = 0; i < kItems; ++i) {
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
    if (image) sv::testing::write_file(clipboard::origin_image_path(store.images, name), "png");
  }
  db.exec("COMMIT");
}

Store& store() {
  static Store* s = [] {
    auto* made = new Store;
    made->paths = bench_paths(made->temp.path());
    made->resources = *paths::resources_dir_path(made->paths);
    made->images = made->resources / "clipboard-images";
    auto file = *paths::db_file_path(made->paths);
    made->db = std::move(*db::open_connection(db::item_database_connection_options(file)));
    (void)db::run_migrations(*made->db, db::item_database_migrations());
    return made;
  }();
  return *s;
}

// Keeps 30 days (720 items by last use) and at most 50,000 items, so the run
// deletes half the store and about 5,000 image files.
void BM_CleanupRun(benchmark::State& state) {
  Store& s = store();
  settings::History history;
  history.retention = {60, settings::RetentionUnit::Days};
  history.max_count = 50'000;
  const retention::CleanupPlace place{s.paths, s.images};
  for (auto _ : state) {
    state.PauseTiming();
    fill(s);
    state.ResumeTiming();
    auto run = retention::run_cleanup_body(*s.db, place, history, {});
    if (!run) state.SkipWithError(run.error().full().c_str());
    benchmark::DoNotOptimize(run);
  }
}
BENCHMARK(BM_CleanupRun)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_StorageMeasures(benchmark::State& state) {
  Store& s = store();
  fill(s);
  for (auto _ : state) {
    auto usage = retention::measure_storage_usage(s.paths, *s.db);
    auto sweep = retention::sweep_unreferenced_files(*s.db, s.resources, false);
    if (!usage || !sweep) state.SkipWithError("measure failed");
    benchmark::DoNotOptimize(usage);
    benchmark::DoNotOptimize(sweep);
  }
}
BENCHMARK(BM_StorageMeasures)->Unit(benchmark::kMillisecond);

}  // namespace
