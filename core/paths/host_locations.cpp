// The places of the system on Linux: $XDG_DATA_HOME, else the home's
// ".local/share", and the executable from /proc/self/exe.

#include "core/paths/app_paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace sv::core::paths {

namespace {

std::optional<std::filesystem::path> env_path(const char* name) {
  const char* value = std::getenv(name);
  // An empty variable counts as unset, so an empty HOME leads to the password entry.
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::filesystem::path(value);
}

std::optional<std::filesystem::path> password_entry_home() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf() gives -1 when the system names no limit; 16384 bytes are used then.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A user without an entry is not an error for getpwuid_r(): it returns 0 and leaves `found`
  // null.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0') {
    return std::nullopt;
  }
  // pw_dir points into `buffer`, so the text must be copied into a path before returning.
  return std::filesystem::path(found->pw_dir);
}

std::optional<std::filesystem::path> running_executable() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return exe;
}

}  // namespace

HostLocations current_host_locations() {
  auto home = env_path("HOME");
  // Only a missing or empty HOME gets here. A relative HOME is kept and later refused by
  // local_app_data_dir().
  if (!home) home = password_entry_home();
  return HostLocations{
      .local_app_data = env_path("XDG_DATA_HOME"),
      .home = std::move(home),
      .executable = running_executable(),
  };
}

std::optional<std::filesystem::path> local_app_data_dir(const HostLocations& host) {
  // Relative values are not valid base folders and are ignored.
  if (host.local_app_data && host.local_app_data->is_absolute()) return *host.local_app_data;
  if (host.home && host.home->is_absolute()) return *host.home / ".local" / "share";
  return std::nullopt;
}

}  // namespace sv::core::paths
