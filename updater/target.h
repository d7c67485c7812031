#pragma once

// How this copy of the program installs updates, which manifest entries can
// serve it, whether a silent update could write where it lives, and where the
// update manifest is published.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/error.h"
#include "updater/config.h"
#include "updater/url.h"

namespace sv::updater {

// The install kind, fixed for the life of the process; the update status
// carries it as its update target.
struct InstallKind {
  enum class Variant {
    Nsis,       // installed by the setup program: the package is an installer
    Portable,   // "portable.txt" beside the executable: the package is a ZIP
    MacApp,     // a macOS application bundle: the package is a gzip tar archive
    Unmanaged,  // cannot install updates
  };

  Variant variant = Variant::Unmanaged;
  std::filesystem::path bundle;  // MacApp only

  [[nodiscard]] static InstallKind nsis() { return {Variant::Nsis, {}}; }
  [[nodiscard]] static InstallKind portable() { return {Variant::Portable, {}}; }
  [[nodiscard]] static InstallKind mac_app(std::filesystem::path bundle) {
    return {Variant::MacApp, std::move(bundle)};
  }
  [[nodiscard]] static InstallKind unmanaged() { return {Variant::Unmanaged, {}}; }

  // The same variant and, for MacApp, bundle paths equal component by
  // component (separators and a trailing one do not matter).
  friend bool operator==(const InstallKind& a, const InstallKind& b);
};

using UpdateTarget = InstallKind;

// The debug form: the variant's name, MacApp with its bundle
// (MacApp { bundle: "/Applications/Skelvoran.app" }).
[[nodiscard]] std::string debug_text(const InstallKind& kind);

// The only architecture name of this build.
inline constexpr std::string_view kArchitecture = "x86_64";

// The manifest platform keys of the install kind, most specific first.
[[nodiscard]] std::vector<std::string> update_target_keys(const InstallKind& kind);

// The extension catalogue's target: "windows-x86_64", on Linux
// "linux-x86_64".
[[nodiscard]] std::string platform_target_key();

// Whether a silent update can write beside the program: creates and removes a
// probe file ".skelvoran-update-probe-" + six random letters and digits in
// the directory of the executable (MacApp: of the bundle). Unmanaged and a
// path without a parent answer false silently; a failure to create or remove
// the file answers false with the INFO line "silent update is unavailable in
// {directory}: {error}".
[[nodiscard]] bool probe_update_dir_writable(const InstallKind& kind,
                                             const std::filesystem::path& executable);

// The comparable text of an installation directory: lower case, "\" for
// every separator, no trailing separator.
[[nodiscard]] std::string normalize_install_path(const std::filesystem::path& directory);

// Parses every endpoint text as an absolute URL, in order; the first that
// does not parse fails the whole list with "invalid update endpoint" over the
// parser's message.
[[nodiscard]] Result<std::vector<Url>> parse_update_endpoints(
    const std::vector<std::string>& texts);

// Gives the endpoints afresh at every check.
using UpdateEndpointsProvider = std::function<Result<std::vector<Url>>()>;

// The provider over the configured endpoint texts.
[[nodiscard]] UpdateEndpointsProvider update_endpoints_provider(const UpdaterConfig& config);

}  // namespace sv::updater
