#pragma once

// What the updater asks of the operating system.

#include <cstdint>
#include <optional>

#ifdef _WIN32
#include <windows.h>

#include <string_view>
#endif

namespace sv::updater {

// The running Windows build (the value "CurrentBuildNumber" of the key
// SOFTWARE\Microsoft\Windows NT\CurrentVersion of HKEY_LOCAL_MACHINE), read
// afresh at every call; nothing when it is
// unknown, which it always is on other systems. A failed read logs the WARN
// line "read Windows build number failed: {error}"; a text that is no number
// gives nothing silently.
[[nodiscard]] std::optional<std::uint64_t> windows_build_number();

#ifdef _WIN32
// The same from another registry value.
[[nodiscard]] std::optional<std::uint64_t> windows_build_number_at(HKEY root,
                                                                   std::wstring_view subkey,
                                                                   std::wstring_view value);
#endif

}  // namespace sv::updater
