// Reports the portable data folder of the running executable, for the
// Windows tests of portable mode: its path as UTF-8, or "<none>".

#include <cstdio>

#include "core/fs/path_text.h"
#include "core/paths/app_paths.h"

int main() {
  const auto portable = sv::core::paths::portable_data_dir_from_exe();
  const std::string text = portable ? sv::core::fs::path_utf8(*portable) : "<none>";
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}
