#pragma once

// The item database of a store benchmark: seeded once into a folder that
// outlives the run ($SV_BENCH_DIR, or the benchmark's own default) and
// reused by later runs; deleting the folder seeds it again.

#include <SQLiteCpp/Database.h>
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/db/init.h"
#include "core/db/migrations.h"
#include "core/db/pool.h"
#include "core/db/query_indexes.h"
#include "core/error.h"

namespace sv::bench {

// The value of a step that cannot fail in a working benchmark.
template <class T>
T must(Result<T> result) {
  if (!result) throw std::runtime_error(result.error().full());
  return std::move(*result);
}
inline void must(Result<void> result) {
  if (!result) throw std::runtime_error(result.error().full());
}

struct SeededDatabase {
  const char* default_dir;  // without $SV_BENCH_DIR
  int version;              // a new version when the seed data changes
  // Fills a migrated, empty database with `count` items.
  std::function<void(SQLite::Database&, int)> seed;
};

// The database of `count` items, seeded on first use and opened with the
// item database's connection settings and the list query indexes that the
// store creates when it opens the file; one connection per file per run.
inline SQLite::Database& seeded_item_database(const SeededDatabase& spec, int count) {
  const char* given = std::getenv("SV_BENCH_DIR");
  const std::filesystem::path dir = given && *given ? given : spec.default_dir;
  const auto file = dir / fmt::format("items-{}-v{}.db", count, spec.version);
  static std::map<std::filesystem::path, std::unique_ptr<SQLite::Database>> open;
  auto& db = open[file];
  if (db) return *db;

  std::filesystem::create_directories(dir);
  const auto marker = std::filesystem::path(file).concat(".seeded");
  if (!std::filesystem::exists(marker)) {
    for (const char* suffix : {"", "-wal", "-shm"}) {
      std::filesystem::remove(std::filesystem::path(file).concat(suffix));
    }
    auto seeding =
        must(core::db::open_connection(core::db::item_database_connection_options(file)));
    must(core::db::run_migrations(*seeding, core::db::item_database_migrations()));
    spec.seed(*seeding, count);
    seeding->exec("PRAGMA wal_checkpoint(TRUNCATE)");
    if (std::FILE* done = std::fopen(marker.c_str(), "w")) std::fclose(done);
  }
  db = must(core::db::open_connection(core::db::item_database_connection_options(file)));
  must(core::db::ensure_item_query_indexes(*db));
  return *db;
}

}  // namespace sv::bench
