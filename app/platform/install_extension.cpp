#include "app/platform/install_extension.h"

#include <cstdio>
#include <filesystem>

#include "app/selftest/switches.h"
#include "core/extensions/operations.h"
#include "core/extensions/registry.h"
#include "core/fs/path_text.h"
#include "core/paths/app_paths.h"
#include "core/paths/environment.h"
#include "core/version.h"
#include "os/single_instance.h"

namespace sv::app::platform {

namespace extensions = core::extensions;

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
  auto protocol = extensions::supported_protocol_version(id);
  if (!protocol) return report_failure(protocol.error());
  // A running program owns "installed.json" and would write its own view
  // of it over this change; the single-instance lock, held until the
  // installation is done, keeps the two apart.
  const auto names = os::single_instance_names(selftest::app_identifier());
  auto instance_lock = os::create_single_instance_mutex(names.mutex_name);
  if (!instance_lock) return report_failure(instance_lock.error());
  if (instance_lock->already_exists) {
    std::fprintf(stderr, "installing extension %s failed: Skelvoran is running; quit it first\n",
                 id.c_str());
    return 1;
  }
  auto paths =
      core::paths::resolve_app_paths(selftest::app_identifier(), core::paths::production_build());
  if (!paths) return report_failure(paths.error());

  const std::filesystem::path dir = core::paths::extensions_dir_path(*paths);
  extensions::ExtensionRegistry registry(dir, extensions::load_installed_extensions(dir));
  if (registry.installed_map().contains(id)) {
    std::printf("extension %s is installed already\n", id.c_str());
    return 0;
  }
  if (auto installed =
          extensions::install_extension_files(registry, id, std::string(core::program_version()),
                                              core::fs::path_from_utf8(arguments[1]), *protocol);
      !installed) {
    return report_failure(installed.error());
  }
  std::printf("installed extension %s %s in %s\n", id.c_str(),
              std::string(core::program_version()).c_str(), core::fs::path_utf8(dir).c_str());
  return 0;
}

}  // namespace sv::app::platform
