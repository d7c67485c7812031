// The places of the system on Windows: the known folder for local
// application data and the path of the running executable, both taken as
// UTF-16 from the system, so that any character of a user's name or an
// install folder survives.

#include "core/paths/app_paths.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <string>

namespace sv::core::paths {

namespace {

std::optional<std::filesystem::path> known_local_app_data() {
  wchar_t* folder = nullptr;
  const HRESULT result =
      ::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &folder);
  std::optional<std::filesystem::path> out;
  if (SUCCEEDED(result) && folder != nullptr && *folder != L'\0') out.emplace(folder);
  ::CoTaskMemFree(folder);
  return out;
}

std::optional<std::filesystem::path> running_executable() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::nullopt;
    // A path that filled the buffer may have been cut short.
    if (length < buffer.size()) {
      buffer.resize(length);
      return std::filesystem::path(buffer);
    }
    if (buffer.size() >= 32768) return std::nullopt;  // the longest path Windows has
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

HostLocations current_host_locations() {
  return HostLocations{
      .local_app_data = known_local_app_data(),
      .executable = running_executable(),
  };
}

std::optional<std::filesystem::path> local_app_data_dir(const HostLocations& host) {
  // Relative values are not valid base folders and are ignored.
  if (host.local_app_data && host.local_app_data->is_absolute()) return *host.local_app_data;
  return std::nullopt;
}

}  // namespace sv::core::paths
