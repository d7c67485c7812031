#pragma once

// How this copy of the program was installed, decided once at start: the
// rule is a plain function of what the file system and the registry tell,
// so that every case is tested on any system.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "updater/target.h"

namespace sv::app::update {

struct InstallFacts {
  // The executable's directory; none when the executable has no parent.
  std::optional<std::filesystem::path> directory;
  // A portable data directory beside the executable ("portable.txt").
  bool portable = false;
  // "uninstall.exe" in the executable's directory.
  bool uninstaller = false;
  // The default value of the install key under the current user and then
  // the machine, as stored; none where the key or the value is missing.
  std::vector<std::optional<std::string>> recorded_directories;
};

// Unmanaged without a directory; Portable before Nsis; Nsis for the
// uninstaller, or when a recorded directory (trimmed) names the directory
// with separators and letter case aside; Unmanaged otherwise.
[[nodiscard]] sv::updater::InstallKind install_kind_of(const InstallFacts& facts);

// This copy's install kind. A Linux build is always Unmanaged: it checks
// for updates and tells, and never installs one.
[[nodiscard]] sv::updater::InstallKind detect_install_kind(const std::filesystem::path& executable);

}  // namespace sv::app::update
