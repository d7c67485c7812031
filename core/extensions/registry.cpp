/*
 * Keeps the record of installed extensions on disk and in memory and answers whether an extension
 * can be used. Data runs from the JSON file through load_installed_extensions into an
 * ExtensionRegistry, and later changes go back through write_installed_extensions, which replaces
 * the file first and the map second. The readiness tests work on a copy of the map, so the lock is
 * not held while they look at the disk. An id has to be in the table of known ids, which also
 * gives the protocol its entry must match.
 */
#include "core/extensions/registry.h"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <system_error>
#include <utility>

#include "core/fs/atomic_file.h"
#include "core/fs/guarded_read.h"
#include "core/fs/path_text.h"
#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/text/semver.h"

namespace sv::core::extensions {

Result<std::uint32_t> supported_protocol_version(std::string_view id) {
  for (const KnownExtension& known : kKnownExtensions) {
    if (known.id == id) return known.protocol;
  }
  return fail("unknown extension: " + std::string(id));
}

bool is_ocr_engine_id(std::string_view id) {
  return id == "ocr-tiny" || id == "ocr-small" || id == "ocr-medium";
}

bool is_ocr_family_id(std::string_view id) { return id == kOcrExtensionId || is_ocr_engine_id(id); }

Result<std::string> extension_exe_file_name(std::string_view id) {
  // An unknown id leaves here with the lookup's error, so a name is only built from an id of the
  // table.
  SV_TRY(supported_protocol_version(id));
#ifdef _WIN32
  return "skelvoran-ext-" + std::string(id) + ".exe";
#else
  return "skelvoran-ext-" + std::string(id);
#endif
}

Result<void> extension_version_check(std::string_view version) {
  SV_TRY(text::parse_semver(version));
  return {};
}

ExtensionRegistry::ExtensionRegistry(std::filesystem::path dir, InstalledMap installed)
    : dir_(std::move(dir)), installed_(std::move(installed)) {}

InstalledMap ExtensionRegistry::installed_map() const {
  // Readers share the lock and can copy at the same time; the copy stays valid when a later write
  // replaces the map.
  std::shared_lock lock(mutex_);
  return installed_;
}

InstalledMap load_installed_extensions(const std::filesystem::path& dir) {
  const std::filesystem::path file = dir / kInstalledFileName;
  auto text = fs::read_guarded_file_if_present(file, kMaxInstalledFileBytes);
  if (!text) {
    log::warn(log::target::kExtensions, "failed to read installed extensions: {}",
              text.error().message());
    return {};
  }
  // The read succeeded but found no file, which is a normal state, so nothing is logged.
  if (!*text) return {};
  auto parsed = json::read_text<InstalledMap>(**text);
  if (!parsed) {
    log::warn(log::target::kExtensions, "failed to load installed extensions: {}",
              parsed.error().full());
    return {};
  }
  InstalledMap installed = std::move(*parsed);
  // Entries are judged one by one, so a bad version costs only its own entry. A wrong protocol is
  // not tested here: the entry stays in the map and ready_entry refuses it.
  std::erase_if(installed, [](const auto& entry) {
    const auto& [id, extension] = entry;
    if (!supported_protocol_version(id)) return true;
    if (auto valid = extension_version_check(extension.version); !valid) {
      log::warn(log::target::kExtensions,
                "ignoring installed extension {} with invalid version: {}", id,
                valid.error().full());
      return true;
    }
    return false;
  });
  return installed;
}

std::string installed_extensions_text(const InstalledMap& installed) {
  return json::write_text(installed);
}

namespace {

// A file in place that the start could not use would be emptied by the
// write: it is kept under a free name beside it instead, for the user to
// mend. Only a regular file is moved; anything else stays for the write to
// fail on.
Result<void> keep_unreadable_file_aside(const std::filesystem::path& file) {
  std::error_code ec;
  // The status is that of the name itself, not of a link's target, so a symbolic link is not moved
  // either. A missing file also ends here, with success.
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file, ec))) return {};
  auto text = fs::read_guarded_file(file, kMaxInstalledFileBytes);
  if (text && json::read_text<InstalledMap>(*text)) return {};
  std::filesystem::path aside = file;
  aside += ".unreadable";
  // A dangling link counts as a taken name too. The names tried are ".unreadable",
  // ".unreadable-1", ".unreadable-2" and so on.
  for (int n = 1; std::filesystem::exists(std::filesystem::symlink_status(aside, ec)); ++n) {
    aside = file;
    aside += ".unreadable-" + std::to_string(n);
  }
  std::filesystem::rename(file, aside, ec);
  if (ec) {
    return fail(fmt::format("failed to keep the unreadable {} aside: {}", fs::path_utf8(file),
                            ec.message()));
  }
  log::warn(log::target::kExtensions, "kept the unreadable installed extensions file as {}",
            fs::path_utf8(aside));
  return {};
}

}  // namespace

Result<void> write_installed_extensions(ExtensionRegistry& registry, InstalledMap installed) {
  const std::filesystem::path& dir = registry.dir();
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail(fmt::format("failed to create {}: {}", fs::path_utf8(dir), ec.message()));

  const std::filesystem::path file = dir / kInstalledFileName;
  // This has to come before the write, which replaces the file; when it fails, the call ends with
  // the map unchanged.
  SV_TRY(keep_unreadable_file_aside(file));
  if (auto written = fs::write_file_atomically_or_error(file, installed_extensions_text(installed));
      !written) {
    return fail(
        std::move(written.error()).context(fmt::format("failed to write {}", fs::path_utf8(file))));
  }

  // The exclusive lock is taken only after the disk work, so readers wait for a move of the map
  // and not for the file.
  std::unique_lock lock(registry.mutex_);
  registry.installed_ = std::move(installed);
  return {};
}

namespace {

// The entry of a ready id: installed, enabled, with the supported protocol.
std::optional<InstalledExtension> ready_entry(const ExtensionRegistry& registry,
                                              std::string_view id) {
  auto protocol = supported_protocol_version(id);
  if (!protocol) return std::nullopt;
  InstalledMap installed = registry.installed_map();
  const auto entry = installed.find(std::string(id));
  // An "ocr" entry with protocol 3 fails here, because the table says 2.
  if (entry == installed.end() || !entry->second.enabled || entry->second.protocol != *protocol) {
    return std::nullopt;
  }
  // The map is a local copy, so moving the entry out of it leaves the registry intact.
  return std::move(entry->second);
}

}  // namespace

bool extension_is_ready(const ExtensionRegistry& registry, std::string_view id) {
  return ready_entry(registry, id).has_value();
}

std::optional<std::filesystem::path> installed_extension_exe(const ExtensionRegistry& registry,
                                                             std::string_view id) {
  const std::optional<InstalledExtension> entry = ready_entry(registry, id);
  // The version names a folder: only a semantic version, which cannot leave
  // the extension's folder, is used as one.
  if (!entry || !extension_version_check(entry->version)) return std::nullopt;
  const std::filesystem::path version_dir = registry.dir() / std::string(id) / entry->version;
  std::error_code ec;
  // ready_entry accepted the id, so the name lookup cannot fail for want of a known id and its
  // result is read without a test.
  if (std::filesystem::path exe = version_dir / *extension_exe_file_name(id);
      std::filesystem::is_regular_file(exe, ec)) {
    return exe;
  }
#ifndef _WIN32
  // Earlier releases named the executable with ".exe" on Linux too; an
  // extension they installed stays usable.
  if (std::filesystem::path legacy = version_dir / (*extension_exe_file_name(id) + ".exe");
      std::filesystem::is_regular_file(legacy, ec)) {
    return legacy;
  }
#endif
  return std::nullopt;
}

bool ocr_extension_installed(const ExtensionRegistry& registry) {
  return installed_extension_exe(registry, kOcrExtensionId).has_value();
}

}  // namespace sv::core::extensions
