#include "os/win/install_location.h"

#include "os/win/system.h"

namespace sv::os::win {

std::vector<std::optional<std::string>> recorded_install_directories(std::wstring_view subkey) {
  std::vector<std::optional<std::string>> directories;
  for (const HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    // The empty value name is the key's default value.
    auto text = read_registry_text(root, subkey, L"");
    directories.push_back(text ? std::optional(std::move(*text)) : std::nullopt);
  }
  return directories;
}

}  // namespace sv::os::win
