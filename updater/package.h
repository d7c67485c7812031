#pragma once

// The form of an update package for each install kind, checked once its
// signature verified, and the executable inside a ZIP package.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/text/semver.h"
#include "updater/target.h"

namespace sv::updater {

// The largest executable read out of a package: 200 MiB.
inline constexpr std::uint64_t kPackageEntryLimit = 209'715'200;

// The SHA-256 digest of `bytes`.
[[nodiscard]] std::array<unsigned char, 32> sha256(std::string_view bytes);

struct CheckedPackage {
  std::filesystem::path file;
  std::array<unsigned char, 32> sha256{};  // of the bytes written to `file`
};

// The downloaded bytes in the form `kind` installs, written to the update
// directory, with their SHA-256:
//   Nsis: an installer ("MZ") as it is, or a ZIP ("PK") holding exactly one
//     executable, which must be a Windows program ("installer is neither an
//     exe nor a zip archive", "failed to read installer archive", "installer
//     archive contains no executable", "installer archive contains more than
//     one executable", "installer is not a Windows program"); written as
//     "Skelvoran-{version}-installer.exe".
//   Portable: a ZIP as it is ("portable update is not a zip archive"),
//     "Skelvoran-{version}-portable.zip".
//   MacApp: a gzip archive as it is ("macOS update is not a gzip archive"),
//     "Skelvoran-{version}.app.tar.gz".
//   Unmanaged: "this build does not install updates".
// A failed write is "failed to write {path}". The version names the file
// only as its parsed text, which holds letters, digits, ".", "-" and "+".
[[nodiscard]] Result<CheckedPackage> check_update_package(const std::filesystem::path& directory,
                                                          const core::text::SemVer& version,
                                                          const InstallKind& kind,
                                                          std::string_view data);

// The bytes of the one executable of a portable ZIP package. Errors: "failed
// to read portable package", "failed to read portable package entry",
// "portable package contains no executable", "portable package contains more
// than one executable", "failed to extract executable from portable package"
// (over the entry reader's error), "portable package executable is not a
// Windows program". An executable is a regular file entry (no folder, no
// link) whose name after its last "/" or "\" ends in ".exe", in any case.
[[nodiscard]] Result<std::string> extract_portable_executable(std::string_view package);

}  // namespace sv::updater
