// The readable export of a 100,000-item history to Markdown and to XLSX: the
// snapshot query, the rendering and the write of one file, with the process's
// peak memory during one export.
//
//   build/bench/export_bench --benchmark_filter=Markdown
//   build/bench/export_bench --benchmark_filter=Xlsx
//   SV_EXPORT_SETTLE_SECONDS=60 build/bench/export_bench --benchmark_filter=Core
//
// The Core benchmarks export through a running core (preview and confirmed
// run, as the preferences window does) and also report what stays resident
// afterwards.
//
// Counters: peak_rss_MiB is the resident-set high-water mark (VmHWM) of the
// last export, measured from a reset of the mark (clear_refs) just before
// it; base_rss_MiB is what was resident before it started; output_MiB is the
// size of the written file.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <fmt/format.h>

#include "bench/peak_memory.h"
#include "core/db/init.h"
#include "core/db/migrations.h"
#include "core/ops/readable_export.h"
#include "core/paths/app_paths.h"
#include "core/readable_export/publish.h"
#include "core/readable_export/snapshot.h"
#include "core/root/core_root.h"
#include "core/root/startup.h"
#include "core/runtime/runtime.h"
#include "testing/block_on.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using sv::core::readable_export::ExportFormat;
using sv::core::readable_export::ExportOptions;

constexpr int kItems = 100'000;
constexpr int kGroups = 10;
constexpr sv::core::InterfaceLanguage kLanguage = sv::core::InterfaceLanguage::EnUS;

// A kilobyte of words to cut item texts from.
std::string filler() {
  std::string text;
  while (text.size() < 1024) text += "the quick brown fox jumps over the lazy dog 0123456789 ";
  return text;
}

// The history: one item in ten without a group, the rest spread over the
// groups; texts of 64 to 1,087 bytes, every fifth with a note, a few
// favourites, links and images.
void fill_history(SQLite::Database& db) {
  const std::string words = filler();
  SQLite::Transaction transaction(db);
  for (int g = 0; g < kGroups; ++g) {
    SQLite::Statement group(db,
                            "INSERT INTO clipboard_groups (id, name, icon, sort_order, "
                            "created_at, updated_at) VALUES (?, ?, 'icon', ?, "
                            "'2024-05-01T09:00:00+00:00', '2024-05-01T09:00:00+00:00')");
    group.bind(1, fmt::format("group-{}", g));
    group.bind(2, fmt::format("Group {}", g));
    group.bind(3, g);
    group.exec();
  }
  SQLite::Statement item(db,
                         "INSERT INTO clipboard_items (id, kind, sub_kind, group_id, content, "
                         "content_hash, is_favorite, platform, note, created_at, updated_at) "
                         "VALUES (?, ?, ?, ?, ?, ?, ?, 'linux', ?, ?, ?)");
  for (int i = 0; i < kItems; ++i) {
    const bool image = i % 50 == 0;
    const bool link = i % 7 == 0;
    const std::string at = fmt::format("2024-{:02}-{:02}T{:02}:{:02}:{:02}+00:00", 1 + i % 12,
                                       1 + i % 28, i % 24, i % 60, (i / 60) % 60);
    item.bind(1, fmt::format("item-{:06}", i));
    item.bind(2, image ? "image" : "text");
    if (link && !image) item.bind(3, "url");
    if (i % 10 != 0) item.bind(4, fmt::format("group-{}", i % kGroups));
    item.bind(5, image ? fmt::format("ab/{:06}.png", i)
                       : fmt::format("item {} ", i) + words.substr(0, 64 + (i * 37) % 1024));
    item.bind(6, fmt::format("hash-{}", i));
    item.bind(7, i % 13 == 0 ? 1 : 0);
    if (i % 5 == 0) item.bind(8, fmt::format("note of item {}", i));
    item.bind(9, at);
    item.bind(10, at);
    item.exec();
    item.reset();
    item.clearBindings();
  }
  transaction.commit();
}

struct History {
  fs::path dir = fs::temp_directory_path() / fmt::format("sv-export-bench-{}", ::getpid());
  std::unique_ptr<SQLite::Database> db;

  History() {
    fs::create_directories(dir);
    auto opened = sv::core::db::open_connection(
        sv::core::db::item_database_connection_options(dir / "clipboard.db"));
    if (!opened) throw std::runtime_error(opened.error().full());
    db = std::move(*opened);
    auto migrated = sv::core::db::run_migrations(*db, sv::core::db::item_database_migrations());
    if (!migrated) throw std::runtime_error(migrated.error().full());
    fill_history(*db);
  }

  ~History() {
    db.reset();
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
};

History& history() {
  static History instance;
  return instance;
}

void export_history(benchmark::State& state, ExportFormat format) {
  History& data = history();
  const ExportOptions options{.format = format};
  const fs::path target =
      data.dir / (format == ExportFormat::Markdown ? "history.md" : "history.xlsx");
  double base = 0;
  double peak = 0;
  for (auto _ : state) {
    sv::bench::reset_peak_rss();
    base = sv::bench::status_mib("VmRSS");
    auto snapshot = sv::core::readable_export::readable_export_query(*data.db, options, kLanguage);
    if (!snapshot) {
      state.SkipWithError(snapshot.error().full().c_str());
      return;
    }
    auto written =
        sv::core::readable_export::publish_readable_export(*snapshot, target, options, kLanguage);
    if (!written) {
      state.SkipWithError(written.error().full().c_str());
      return;
    }
    peak = sv::bench::status_mib("VmHWM");
  }
  state.counters["base_rss_MiB"] = base;
  state.counters["peak_rss_MiB"] = peak;
  state.counters["output_MiB"] = static_cast<double>(fs::file_size(target)) / (1024.0 * 1024.0);
  state.SetItemsProcessed(state.iterations() * kItems);
}

void BM_ExportMarkdown(benchmark::State& state) { export_history(state, ExportFormat::Markdown); }
void BM_ExportXlsx(benchmark::State& state) { export_history(state, ExportFormat::Xlsx); }

BENCHMARK(BM_ExportMarkdown)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExportXlsx)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same history in a running core on a temporary data directory, exported
// the way the preferences window does it: a preview, then the confirmed run.
struct RunningCore {
  sv::testing::TempDir temp;
  std::unique_ptr<sv::core::runtime::Runtime> runtime;
  std::shared_ptr<sv::core::root::CoreRoot> root;

  RunningCore() {
    using namespace sv::core;
    paths::HostLocations host;
    host.local_app_data = temp.path();
    auto paths = *paths::resolve_app_paths("com.example.bench", false, host);
    runtime = std::move(*runtime::start_core_runtime());
    auto started = sv::testing::block_on(runtime->handle(),
                                         root::root_start(runtime->handle(), paths, {}, nullptr));
    if (!started) throw std::runtime_error(started.error().full());
    root = std::move(*started);
    SQLite::Database db(paths::db_file_path(paths)->string(), SQLite::OPEN_READWRITE);
    db.exec("PRAGMA busy_timeout = 5000");
    fill_history(db);
  }
};

// Counters as above, and rss_after_MiB: what stays resident once the export
// has ended, read $SV_EXPORT_SETTLE_SECONDS seconds later (0 unless set).
void export_through_core(benchmark::State& state, ExportFormat format) {
  static RunningCore* core = new RunningCore;
  const ExportOptions options{.format = format};
  const fs::path target =
      core->temp / (format == ExportFormat::Markdown ? "history.md" : "history.xlsx");
  const char* settle = std::getenv("SV_EXPORT_SETTLE_SECONDS");
  double base = 0;
  double peak = 0;
  for (auto _ : state) {
    sv::bench::reset_peak_rss();
    base = sv::bench::status_mib("VmRSS");
    auto preview = sv::testing::block_on(
        core->runtime->handle(), sv::core::ops::preview_readable_export(core->root, options));
    if (!preview) {
      state.SkipWithError(preview.error().full().c_str());
      return;
    }
    auto written = sv::testing::block_on(
        core->runtime->handle(),
        sv::core::ops::run_readable_export(core->root, options, target, preview->fingerprint));
    if (!written) {
      state.SkipWithError(written.error().full().c_str());
      return;
    }
    peak = sv::bench::status_mib("VmHWM");
  }
  if (settle != nullptr) std::this_thread::sleep_for(std::chrono::seconds(std::atoi(settle)));
  state.counters["base_rss_MiB"] = base;
  state.counters["peak_rss_MiB"] = peak;
  state.counters["rss_after_MiB"] = sv::bench::status_mib("VmRSS");
  state.SetItemsProcessed(state.iterations() * kItems);
}

void BM_CoreExportMarkdown(benchmark::State& state) {
  export_through_core(state, ExportFormat::Markdown);
}
void BM_CoreExportXlsx(benchmark::State& state) { export_through_core(state, ExportFormat::Xlsx); }

BENCHMARK(BM_CoreExportMarkdown)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_CoreExportXlsx)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
