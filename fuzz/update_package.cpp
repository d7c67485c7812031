// The executable of a portable update package: any bytes give a Windows
// program of at most the entry limit or an error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "updater/package.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view package(reinterpret_cast<const char*>(data), size);
  const auto executable = sv::updater::extract_portable_executable(package);
  if (executable &&
      (!executable->starts_with("MZ") || executable->size() > sv::updater::kPackageEntryLimit)) {
    std::abort();
  }
  return 0;
}
