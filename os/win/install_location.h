#pragma once

// Where the installer recorded this program: the default value of its
// install key, under the current user's and the machine's registry.

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sv::os::win {

inline constexpr std::wstring_view kInstallKey = L"Software\\gwenlarch\\Skelvoran";

// The default value of `subkey` under HKEY_CURRENT_USER and then under
// HKEY_LOCAL_MACHINE, each as it is stored; none for a root whose key does
// not open or whose default value does not read as text.
[[nodiscard]] std::vector<std::optional<std::string>> recorded_install_directories(
    std::wstring_view subkey = kInstallKey);

}  // namespace sv::os::win
