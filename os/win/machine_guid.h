#pragma once

// The text that stands for this Windows installation in the LAN-sync
// identity (core/sync/identity.h): the registry value "MachineGuid" under
// HKEY_LOCAL_MACHINE "SOFTWARE\Microsoft\Cryptography", read from the
// 64-bit view of the registry also from a 32-bit process.

#include <windows.h>

#include <string>

#include "core/error.h"

namespace sv::os::win {

// A REG_SZ value as UTF-8; fails when the key cannot be opened or the value
// is missing or not a string.
[[nodiscard]] Result<std::string> read_registry_string(HKEY root, const wchar_t* key,
                                                       const wchar_t* value);

[[nodiscard]] Result<std::string> read_machine_guid();

}  // namespace sv::os::win
