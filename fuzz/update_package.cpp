// The executable of a portable update package: any bytes give a Windows
// program of at most the entry limit or an error.
//
// The first byte's bit 0 set: the rest is the package as it stands;
// otherwise the rest describes the package's entries as
// fuzz/archive_writer.h reads them, and the harness writes the ZIP, so the
// entries' CRCs are right.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/archive_writer.h"
#include "updater/package.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string package = (data[0] & 1) != 0
                                  ? std::string(rest)
                                  : sv::fuzz::write_zip(sv::fuzz::read_archive_entries(rest));
  const auto executable = sv::updater::extract_portable_executable(package);
  if (executable &&
      (!executable->starts_with("MZ") || executable->size() > sv::updater::kPackageEntryLimit)) {
    std::abort();
  }
  return 0;
}
