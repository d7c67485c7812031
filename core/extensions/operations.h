#pragma once

// Installing, switching and removing extensions on the running core. Every
// operation holds the core's extension operation lock for its whole run.
// For the text-recognition family it also holds the probe lock and keeps
// recognition paused while the files change; for the WeType companion it
// stops the companion first. Afterwards, whether the change worked or not,
// ExtensionsChanged is posted and what the extension runs is started again
// (recognition, or the companion when it is still ready).
//
// Errors are returned to the caller, which tells the user; nothing here
// logs them.

#include <asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/extensions/registry.h"

namespace sv::core::root {
class CoreRoot;
}  // namespace sv::core::root

namespace sv::core::extensions {

// The largest extension executable an installation takes.
inline constexpr std::uint64_t kMaxExtensionBytes = std::uint64_t{512} << 20;

// The file steps of an installation, on the registry alone. `staged`, the
// extension's executable (a regular, non-empty file of at most
// kMaxExtensionBytes that starts like a program: ELF or "#!"), is copied into <id>/<version>/ under
// its executable name with mode 0755 (through a temporary file that gets the name only by a rename)
// and <id>/state is made. The registry then records {version, protocol, enabled}, with the enabled
// flag of the build it replaces (on for a first installation); an engine drops any other engine
// from the registry and its folder from the disk. Last the staged file is
// deleted and the folder of a replaced version removed; these last steps
// only tidy up after the installation took effect, so their failure is
// logged (WARN) and the installation succeeds. Fails with "unknown extension:
// <id>", the version check's reason, "staged extension is not a file", "...
// is empty", "... is larger than 512 MiB", "... is not an executable" or the
// reason of a failed file step; a failure leaves the staged file in place.
[[nodiscard]] Result<void> install_extension_files(ExtensionRegistry& registry, std::string_view id,
                                                   std::string_view version,
                                                   const std::filesystem::path& staged,
                                                   std::uint32_t protocol);

// install_extension_files on the running core, inside the operation frame.
// The id and the version are checked before anything else happens.
[[nodiscard]] asio::awaitable<Result<void>> install_extension(std::shared_ptr<root::CoreRoot> root,
                                                              std::string id, std::string version,
                                                              std::filesystem::path staged,
                                                              std::uint32_t protocol);

// Switches an installed extension on or off ("extension is not installed:
// <id>" when it is not).
[[nodiscard]] asio::awaitable<Result<void>> set_extension_enabled(
    std::shared_ptr<root::CoreRoot> root, std::string id, bool enabled);

// Removes an extension from the registry and its folder (every version and
// its "state") from the disk; an id that is not installed is no error. For
// the WeType companion the device cache, the status and the echo markers
// start afresh.
[[nodiscard]] asio::awaitable<Result<void>> uninstall_extension(
    std::shared_ptr<root::CoreRoot> root, std::string id);

}  // namespace sv::core::extensions
