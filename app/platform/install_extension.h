#pragma once

// Bringing extensions into the data folder without the catalogue.
//
// The executable's "--install-extension ID FILE" installs FILE as the
// executable of the extension ID, at this program's own version, unless ID
// is installed already. scripts/run brings the extensions built in this
// tree into place with it. It refuses to run while the program runs (the
// program owns "installed.json") and holds the single-instance lock until it
// is done; no core runs meanwhile, so only the file steps of an installation
// apply (core/extensions/operations.h). Like every installation it takes
// FILE over and deletes it.
//
// A copy of the program that ships an extension beside its executable (the
// portable zip and the installed folder hold "skelvoran-ext-ocr.exe") has
// it installed the same way by its start, before the core loads the
// registry, so that text recognition works from the first start.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace sv::app::platform {

inline constexpr std::string_view kInstallExtensionMode = "--install-extension";

// The mode's run with the arguments after the mode's name; answers the exit
// status: 0 when installed or installed already, 1 when the installation
// failed or the program is running, 2 for arguments of another form.
[[nodiscard]] int install_extension_mode(std::span<const std::string> arguments);

// Installs a copy of every known extension whose executable
// ("skelvoran-ext-<id>", with ".exe" on Windows) stands in `program_dir`,
// while `extensions_dir` has no registry ("installed.json") yet: after that,
// what the user installed or removed stands. The bundled file stays where
// it is. Runs while the single instance is held and no core runs; a failure
// is logged (WARN) and leaves the extension uninstalled.
void install_bundled_extensions(const std::filesystem::path& program_dir,
                                const std::filesystem::path& extensions_dir);

}  // namespace sv::app::platform
