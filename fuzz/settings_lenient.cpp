// The tolerant load of "settings.json": any file gives a record, and that
// record always reads strictly once written back.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "core/settings/lenient.h"
#include "core/settings/settings.h"

namespace settings = sv::core::settings;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path file =
      std::filesystem::temp_directory_path() /
      ("sv-fuzz-settings-" + std::to_string(::getpid()) + ".json");
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const auto loaded = settings::settings_load_file(file);
  if (!loaded) std::abort();  // the file is there
  const auto again = settings::settings_from_text(settings::settings_to_text(loaded->settings));
  if (!again || !(*again == loaded->settings)) std::abort();
  return 0;
}
