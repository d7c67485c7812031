// The store side of a LAN-sync catch-up answer (epoch, counter, window bound
// and one page) on item databases of 100,000 and 1,000,000 captured items,
// one a minute, every 20th a file list and every 50th sensitive:
// - FirstPage: a peer that has seen nothing (after 0);
// - LastPage: a peer 20 items behind;
// - StaleHistory: a year later, when no item is within the 7-day age limit
//   and the window bound reads past every item above the peer's watermark.
//
// The files are seeded once into $SV_BENCH_DIR (default
// /tmp/skelvoran-catch-up-bench) and reused; delete the folder to seed again.
//
//   build-release/bench/catch_up_bench --benchmark_repetitions=5
//     --benchmark_report_aggregates_only=true
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>

#include "bench/seeded_database.h"
#include "core/db/statement.h"
#include "core/sync/catch_up.h"

namespace {

using namespace sv::core;

// Changing the seed data needs a new version, so cached files are not reused.
constexpr int kSeedVersion = 1;

// Item i (1 to count) has sequence number i and was last used count - i
// minutes ago, so the newest 10,080 are within the age limit.
void seed(SQLite::Database& db, int count) {
  // The catch-up reads no text index; seeding without its triggers is faster.
  for (const char* trigger : {"clipboard_items_ai", "clipboard_items_ad", "clipboard_items_au"}) {
    db.exec(fmt::format("DROP TRIGGER IF EXISTS {}", trigger));
  }
  const auto now = time::now_utc();
  SQLite::Statement insert(
      db,
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1)"
      " INSERT INTO clipboard_items (id, kind, content, content_hash, size, is_sensitive,"
      " platform, created_at, updated_at, last_used_at, sync_seq)"
      " SELECT printf('item-%07d', i), CASE WHEN i % 20 = 0 THEN 'files' ELSE 'text' END,"
      " printf('/tmp/text %d', i), printf('%064x', i), 12, i % 50 = 0, 'linux', ?2, ?2,"
      " strftime('%Y-%m-%dT%H:%M:%S+00:00', ?3, printf('-%d minutes', ?1 - i)), i FROM n");
  insert.bind(1, count);
  insert.bind(2, db::item_time_text(now - std::chrono::hours(24 * 365)));
  insert.bind(3, db::item_time_text(now));
  db.exec("BEGIN");
  insert.exec();
  db.exec(fmt::format("UPDATE sync_counter SET value = {} WHERE id = 1", count));
  db.exec("COMMIT");
  db.exec("ANALYZE");
}

SQLite::Database& database(int count) {
  static const sv::bench::SeededDatabase spec{"/tmp/skelvoran-catch-up-bench", kSeedVersion, seed};
  return sv::bench::seeded_item_database(spec, count);
}

std::string epoch_of(SQLite::Database& db) {
  SQLite::Statement statement(db, "SELECT created_at FROM sync_counter WHERE id = 1");
  statement.executeStep();
  return statement.getColumn(0).getString();
}

void run_catch_up(benchmark::State& state, std::uint64_t behind, std::chrono::hours later) {
  const int count = static_cast<int>(state.range(0));
  SQLite::Database& db = database(count);
  const auto epoch = epoch_of(db);
  const std::uint64_t after = behind == 0 ? 0 : static_cast<std::uint64_t>(count) - behind;
  std::size_t rows = 0;
  for (auto _ : state) {
    auto plan = sync::read_catch_up_page(db, after, epoch, time::now_utc() + later);
    if (!plan) {
      state.SkipWithError(plan.error().full().c_str());
      break;
    }
    rows = plan->ids.size();
    benchmark::DoNotOptimize(plan->until);
  }
  state.counters["rows"] = static_cast<double>(rows);
}

void BM_CatchUpFirstPage(benchmark::State& state) { run_catch_up(state, 0, {}); }
void BM_CatchUpLastPage(benchmark::State& state) { run_catch_up(state, 20, {}); }
void BM_CatchUpStaleHistory(benchmark::State& state) {
  run_catch_up(state, 0, std::chrono::hours(24 * 365));
}

BENCHMARK(BM_CatchUpFirstPage)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CatchUpLastPage)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CatchUpStaleHistory)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace
