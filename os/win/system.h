#pragma once

// Small system queries of the Windows layer: the build number (read once per
// process), the user's locale name, registry readers, the process token's integrity level and the
// monitors' scales, used by the window material and the diagnostics.

#include <windows.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "os/system_info.h"
#include "os/win_formats.h"

namespace sv::os::win {

inline constexpr std::wstring_view kCurrentVersionKey =
    L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// "CurrentBuildNumber" under HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion;
// 0 when it cannot be read. Read at the first call, then kept.
[[nodiscard]] std::uint32_t windows_build_number();

// The user's default locale name ("en-US", "zh-CN") as GetUserDefaultLocaleName
// reports it; nothing when the call fails or its text does not fit
// user_locale_name_text.
[[nodiscard]] std::optional<std::string> user_default_locale_name();
// A locale name from the system as the program takes it: 1 to
// LOCALE_NAME_MAX_LENGTH (85) characters of valid UTF-16, in UTF-8; else
// nothing.
[[nodiscard]] std::optional<std::string> user_locale_name_text(std::wstring_view name);

// A string value of `subkey` under `root`, read afresh and as it is stored;
// fails with the system's text ("RegGetValueW failed: ...").
[[nodiscard]] Result<std::string> read_registry_text(HKEY root, std::wstring_view subkey,
                                                     std::wstring_view name);

// A subkey of HKEY_LOCAL_MACHINE opened for reading; the caller closes it.
[[nodiscard]] std::optional<HKEY> open_local_machine_key(std::wstring_view subkey);
// A string value trimmed of white space; nothing when missing or blank.
[[nodiscard]] std::optional<std::string> registry_read_string(HKEY key, std::wstring_view name);
// The first of the values that reads as a non-blank string.
[[nodiscard]] std::optional<std::string> registry_read_values(
    HKEY key, std::span<const std::wstring_view> names);
// A REG_DWORD, or a REG_QWORD whose value fits in 32 bits; anything else is
// ERROR_INVALID_DATA.
[[nodiscard]] Result<std::uint32_t> read_registry_dword(HKEY key, std::wstring_view name);

// The process's token opened for queries; the caller closes it.
[[nodiscard]] std::optional<HANDLE> open_process_token(HANDLE process);
[[nodiscard]] Result<void> get_token_information(HANDLE token, TOKEN_INFORMATION_CLASS type,
                                                 void* buffer, DWORD length, DWORD* needed);
// The integrity RID of the token's label (0x2000 medium, 0x3000 high, ...).
[[nodiscard]] std::optional<std::uint32_t> token_integrity_level(HANDLE token);

// osName and osVersion from an open CurrentVersion key: "major.minor.build"
// with ".UBR" when that value is there (none without the build text and
// both numbers), and the product name as windows_os_name gives it.
struct WindowsVersion {
  std::optional<std::string> os_name;
  std::optional<std::string> os_version;
};
[[nodiscard]] WindowsVersion read_windows_version(HKEY current_version_key);

// The EnumDisplayMonitors callback that appends (query succeeded, DPI / 96)
// for each monitor to the std::vector<std::pair<bool, double>> in `data`.
BOOL CALLBACK collect_monitor_scale(HMONITOR monitor, HDC dc, LPRECT rect, LPARAM data);

}  // namespace sv::os::win
