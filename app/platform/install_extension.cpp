#include "app/platform/install_extension.h"

#include <fmt/format.h>

#include <cstdio>
#include <system_error>

#include "app/probe/switches.h"
#include "core/extensions/operations.h"
#include "core/extensions/registry.h"
#include "core/fs/file_copy.h"
#include "core/fs/path_text.h"
#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/paths/app_paths.h"
#include "core/paths/environment.h"
#include "core/version.h"
#include "os/single_instance.h"

namespace sv::app::platform {

namespace extensions = core::extensions;

namespace {

enum class Installed { Now, Already };

// Installs `file` (taken over) as `id` at this program's version into the
// extensions folder `dir`, unless `id` is installed there already.
Result<Installed> install_unless_installed(const std::filesystem::path& dir, std::string_view id,
                                           const std::filesystem::path& file) {
  SV_TRY(const std::uint32_t protocol, extensions::supported_protocol_version(id));
  extensions::ExtensionRegistry registry(dir, extensions::load_installed_extensions(dir));
  if (registry.installed_map().contains(std::string(id))) return Installed::Already;
  SV_TRY(
      extensions::install_extension_files(registry, id, core::program_version(), file, protocol));
  return Installed::Now;
}

}  // namespace

int install_extension_mode(std::span<const std::string> arguments) {
  if (arguments.size() != 2) {
    std::fprintf(stderr, "usage: skelvoran %s ID FILE\n", kInstallExtensionMode.data());
    return 2;
  }
  const std::string& id = arguments[0];
  const auto report_failure = [&id](const Error& error) {
    std::fprintf(stderr, "installing extension %s failed: %s\n", id.c_str(), error.full().c_str());
    return 1;
  };
  if (auto protocol = extensions::supported_protocol_version(id); !protocol) {
    return report_failure(protocol.error());
  }
  // A running program owns "installed.json" and would write its own view
  // of it over this change; the single-instance lock, held until the
  // installation is done, keeps the two apart.
  const auto names = os::single_instance_names(probe::app_identifier());
  auto instance_lock = os::create_single_instance_mutex(names.mutex_name);
  if (!instance_lock) return report_failure(instance_lock.error());
  if (instance_lock->already_exists) {
    std::fprintf(stderr, "installing extension %s failed: Skelvoran is running; quit it first\n",
                 id.c_str());
    return 1;
  }
  auto paths =
      core::paths::resolve_app_paths(probe::app_identifier(), core::paths::production_build());
  if (!paths) return report_failure(paths.error());

  const std::filesystem::path dir = core::paths::extensions_dir_path(*paths);
  auto installed = install_unless_installed(dir, id, core::fs::path_from_utf8(arguments[1]));
  if (!installed) return report_failure(installed.error());
  if (*installed == Installed::Already) {
    std::printf("extension %s is installed already\n", id.c_str());
    return 0;
  }
  std::printf("installed extension %s %s in %s\n", id.c_str(),
              std::string(core::program_version()).c_str(), core::fs::path_utf8(dir).c_str());
  return 0;
}

void install_bundled_extensions(const std::filesystem::path& program_dir,
                                const std::filesystem::path& extensions_dir) {
  // Once the folder has a registry, the user's own installs and uninstalls
  // decide: an extension removed by hand is not brought back.
  std::error_code exists_error;
  if (std::filesystem::exists(extensions_dir / extensions::kInstalledFileName, exists_error)) {
    return;
  }
  const extensions::InstalledMap installed = extensions::load_installed_extensions(extensions_dir);
  for (const extensions::KnownExtension& known : extensions::kKnownExtensions) {
    auto name = extensions::extension_exe_file_name(known.id);
    std::error_code error;
    if (!name || installed.contains(std::string(known.id)) ||
        !std::filesystem::is_regular_file(program_dir / *name, error)) {
      continue;
    }
    // The installation takes its file over, so it gets a copy, made in the
    // extensions folder, where the installation's own copy goes too.
    const std::filesystem::path bundled = program_dir / *name;
    const std::filesystem::path staged = extensions_dir / (*name + ".bundled");
    std::filesystem::create_directories(extensions_dir, error);
    if (!error) error = core::fs::copy_file_replacing(bundled, staged);
    Result<Installed> result =
        fail(fmt::format("failed to copy {}: {}", core::fs::path_utf8(bundled), error.message()));
    if (!error) result = install_unless_installed(extensions_dir, known.id, staged);
    // An installation that took place took the copy away; any other outcome
    // leaves it.
    if (!result || *result == Installed::Already) std::filesystem::remove(staged, error);
    if (!result) {
      core::log::warn(core::log::target::kExtensions,
                      "the bundled extension {} could not be installed: {}", known.id,
                      result.error().full());
    } else if (*result == Installed::Now) {
      core::log::info(core::log::target::kExtensions, "installed the bundled extension {} {}",
                      known.id, core::program_version());
    }
  }
}

}  // namespace sv::app::platform
