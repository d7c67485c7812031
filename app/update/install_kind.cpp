/*
 * Decides the install kind in two parts: detect_install_kind gathers facts from the file system
 * and the registry on Windows, and install_kind_of judges them without touching either. Elsewhere
 * no facts are gathered.
 */
#include "app/update/install_kind.h"

#include <algorithm>

#include "core/fs/path_text.h"
#include "core/text/utf8.h"

#ifdef _WIN32
#include <system_error>

#include "core/paths/app_paths.h"
#include "os/win/install_location.h"
#endif

namespace sv::app::update {

using sv::updater::InstallKind;

InstallKind install_kind_of(const InstallFacts& facts) {
  if (!facts.directory) return InstallKind::unmanaged();
  if (facts.portable) return InstallKind::portable();
  if (facts.uninstaller) return InstallKind::nsis();
  const std::string directory = sv::updater::normalize_install_path(*facts.directory);
  const auto names_directory = [&](const std::optional<std::string>& text) {
    if (!text) return false;
    const auto recorded = core::fs::path_from_utf8(core::text::trim_unicode_whitespace(*text));
    return sv::updater::normalize_install_path(recorded) == directory;
  };
  const bool recorded = std::any_of(facts.recorded_directories.begin(),
                                    facts.recorded_directories.end(), names_directory);
  return recorded ? InstallKind::nsis() : InstallKind::unmanaged();
}

InstallKind detect_install_kind([[maybe_unused]] const std::filesystem::path& executable) {
#ifdef _WIN32
  InstallFacts facts;
  // A bare "skelvoran.exe" has no parent path; the facts then keep their defaults and the answer
  // is unmanaged.
  if (executable.has_parent_path()) {
    const std::filesystem::path directory = executable.parent_path();
    std::error_code error;
    facts.directory = directory;
    facts.portable = core::paths::portable_data_dir(executable).has_value();
    // With the error_code overload a failed check counts as no uninstaller instead of throwing.
    facts.uninstaller = std::filesystem::exists(directory / "uninstall.exe", error);
    facts.recorded_directories = os::win::recorded_install_directories();
  }
  return install_kind_of(facts);
#else
  return InstallKind::unmanaged();
#endif
}

}  // namespace sv::app::update
