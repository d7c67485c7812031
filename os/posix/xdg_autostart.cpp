/*
 * Turns start at log-on on or off by writing or removing one desktop entry file per entry name.
 * The calls that enable, disable and query an entry first resolve its path through entry_path, so
 * an unknown folder fails them before the disk is touched. Nothing is cached: the file is the only
 * record of the setting.
 */
#include "os/posix/xdg_autostart.h"

#include <fmt/format.h>

#include <cstdlib>
#include <system_error>

#include "core/fs/atomic_file.h"
#include "core/fs/guarded_read.h"

namespace sv::os::posix {

std::optional<std::filesystem::path> xdg_autostart_dir() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // An empty or relative value is skipped like an unset one: cfg with HOME=/home/u gives
  // /home/u/.config/autostart.
  if (config != nullptr && *config == '/') return std::filesystem::path(config) / "autostart";
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home == '/') {
    return std::filesystem::path(home) / ".config" / "autostart";
  }
  return std::nullopt;
}

Result<std::filesystem::path> XdgAutostart::entry_path(const AutostartEntry& entry) const {
  if (!dir_)
    return fail("the autostart folder is unknown: neither XDG_CONFIG_HOME nor HOME is set");
  return *dir_ / xdg_autostart_file_name(entry.name);
}

Result<void> XdgAutostart::enable(const AutostartEntry& entry) {
  SV_TRY(const auto path, entry_path(entry));
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  if (error) {
    return fail(
        fmt::format("failed to create {}: {}", path.parent_path().string(), error.message()));
  }
  SV_TRY(core::fs::write_file_atomically_or_error(path, xdg_autostart_entry(entry)));
  return {};
}

Result<void> XdgAutostart::disable(const AutostartEntry& entry) {
  SV_TRY(const auto path, entry_path(entry));
  std::error_code error;
  // Removing a missing file returns false without setting the error, so disabling twice succeeds.
  std::filesystem::remove(path, error);
  if (error) return fail(fmt::format("failed to remove {}: {}", path.string(), error.message()));
  return {};
}

Result<bool> XdgAutostart::is_enabled(const AutostartEntry& entry) {
  SV_TRY(const auto path, entry_path(entry));
  std::error_code error;
  // A missing file leaves the error clear and means off; a set error means the state could not be
  // determined.
  if (!std::filesystem::exists(path, error)) {
    if (error) return fail(fmt::format("failed to read {}: {}", path.string(), error.message()));
    return false;
  }
  SV_TRY(const std::string contents, core::fs::read_guarded_file(path, 64 * 1024));
  return xdg_autostart_entry_enabled(contents);
}

Result<void> NoElevation::create_admin_task(std::string_view, const std::filesystem::path&) {
  return fail(elevation_not_available());
}

Result<void> NoElevation::remove_admin_task(std::string_view) {
  return fail(elevation_not_available());
}

}  // namespace sv::os::posix
