// The rows of Quorvane's history: its time text and the snapshot of a row
// (type, value and search text from the input). A time that reads is one that
// the nanosecond clock holds.
#include "core/backup/quorvane.h"
#include "fuzz/scratch.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

namespace backup = sv::core::backup;

namespace {

// Splits off the text up to the next NUL.
std::string take_field(std::string_view& rest) {
  const std::size_t end = rest.find('\0');
  std::string field(rest.substr(0, end));
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return field;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::setenv("TZ", "Europe/Berlin", 1);  // a zone with daylight-saving gaps and overlaps
  ::tzset();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  backup::QuorvaneHistoryRow row;
  row.create_time = take_field(rest);
  row.type = take_field(rest);
  row.search = take_field(rest);
  row.value = std::string(rest);

  if (const auto time = backup::parse_quorvane_time(*row.create_time)) {
    const std::time_t seconds =
        std::chrono::duration_cast<std::chrono::seconds>(time->time_since_epoch()).count();
    std::tm back{};
    if (localtime_r(&seconds, &back) == nullptr || back.tm_year + 1900 < 1677 ||
        back.tm_year + 1900 > 2262) {
      std::abort();
    }
  }
  // Images are looked up in the folder; an empty one has none.
  static const std::filesystem::path dir = sv::fuzz::scratch_folder("quorvane");
  (void)backup::quorvane_snapshot(row, dir);
  return 0;
}
