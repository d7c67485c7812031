// Quorvane's database file as it comes out of an archive: any bytes give
// rows or an error, and every row read gives a snapshot, none, or an error.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/backup/quorvane.h"
#include "core/time/rfc3339.h"
#include "fuzz/scratch.h"

namespace backup = sv::core::backup;

namespace {

std::filesystem::path folder;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  folder = sv::fuzz::scratch_folder("quorvane");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto db_file = folder / "history.db";
  sv::fuzz::write_file(db_file, std::string_view(reinterpret_cast<const char*>(data), size));
  const auto found = backup::find_quorvane_database(folder);
  if (!found || *found != db_file) std::abort();
  if (const auto rows = backup::read_quorvane_history(db_file)) {
    for (const auto& row : *rows) {
      [[maybe_unused]] const auto snapshot = backup::quorvane_snapshot(row, folder);
      sv::core::db::ClipboardItem item;
      backup::apply_quorvane_fields(item, row, sv::core::time::now_utc());
    }
  }
  // Nothing is written beside the file but what SQLite itself keeps for a
  // file whose header says WAL, even when it opens it read-only; that goes
  // before the next input.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name == "history.db") continue;
    if (name != "history.db-wal" && name != "history.db-shm") std::abort();
    std::filesystem::remove(entry.path());
  }
  return 0;
}
