#pragma once

// What a feedback report tells about the machine, the user's session and
// the window in front. Every value is optional: what the system cannot tell
// stays empty and becomes null in the report.
//
// Windows: the CurrentVersion, BIOS and processor keys of the registry,
// GetSystemInfo, GlobalMemoryStatusEx, EnumDisplayDevicesW without mirroring
// drivers, the monitors' effective DPI, the own token's elevation and the
// foreground process with its integrity level against ours.
// Linux: /etc/os-release, the kernel release, /sys/class/dmi/id,
// /proc/cpuinfo, MemTotal of /proc/meminfo, the DRM cards' drivers, euid 0,
// and the foreground window's _NET_WM_PID with /proc (privilege by
// effective uids); the display scales are the UI's to fill in (QScreen).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sv::os {

struct ForegroundProcess {
  // The executable's file name.
  std::optional<std::string> exe;
  // "same", "higher" or "likely-higher" (the process could not be opened).
  std::optional<std::string> privilege;
  friend bool operator==(const ForegroundProcess&, const ForegroundProcess&) = default;
};

struct SystemInfo {
  std::optional<std::string> os_name;
  std::optional<std::string> os_version;
  std::optional<std::string> model;
  std::optional<std::string> cpu;
  std::optional<std::uint32_t> cpu_threads;
  std::optional<std::uint64_t> memory_bytes;
  std::optional<std::vector<std::string>> gpus;
  // Each monitor's scale (DPI / 96), null for one that cannot be read.
  std::optional<std::vector<std::optional<double>>> display_scales;
  std::optional<bool> elevated;
  ForegroundProcess foreground;
};

// The user whose texts a report masks: the profile directory (Windows: the
// known folder, else USERPROFILE; Linux: $HOME) and the user name
// (USERNAME; Linux: $USER).
struct UserIdentity {
  std::optional<std::string> profile_dir;
  std::optional<std::string> user_name;
};

// "windows" or "linux".
[[nodiscard]] std::string_view system_platform_name();

[[nodiscard]] SystemInfo read_system_info();
[[nodiscard]] UserIdentity read_user_identity();

// The Windows product name as a report gives it: from build 22000 on every
// "Windows 10" in it becomes "Windows 11"; a display version follows after
// one blank. None without a product name.
[[nodiscard]] std::optional<std::string> windows_os_name(
    std::optional<std::string> product_name, std::optional<std::string_view> build_text,
    std::optional<std::string> display_version);

}  // namespace sv::os
