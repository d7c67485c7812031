#pragma once

// The Linux stand-ins of the feedback report's system information, with the
// readers of the system files that tests feed with their own texts.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/system_info.h"

namespace sv::os::x11 {

// PRETTY_NAME of an os-release file (NAME when it has none), unquoted.
[[nodiscard]] std::optional<std::string> os_release_name(std::string_view text);
// The first "model name" of /proc/cpuinfo.
[[nodiscard]] std::optional<std::string> cpuinfo_model(std::string_view text);
// MemTotal of /proc/meminfo in bytes.
[[nodiscard]] std::optional<std::uint64_t> meminfo_total_bytes(std::string_view text);
// The drivers of the DRM cards ("card0", "card1", ... in number order) under
// a /sys/class/drm folder, each once; none when no card names one.
[[nodiscard]] std::optional<std::vector<std::string>> drm_card_drivers(
    const std::filesystem::path& drm_dir);
// "vendor product" of a /sys/class/dmi/id folder, either alone when the
// other is missing.
[[nodiscard]] std::optional<std::string> dmi_model(const std::filesystem::path& dmi_dir);
// The foreground process of a process id as /proc shows it: its exe's file
// name, and "higher" when its effective uid is 0 and ours is not, "same"
// otherwise; "likely-higher" when its status cannot be read.
[[nodiscard]] ForegroundProcess foreground_process_of(const std::filesystem::path& proc_dir,
                                                      unsigned pid, unsigned own_euid);

}  // namespace sv::os::x11
