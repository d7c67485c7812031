#pragma once

// The desktop entry (.desktop file) of an installed application, found by
// the executable it starts.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "os/x11/icon_theme.h"

namespace sv::os::x11 {

// The most a desktop file may hold to be read; real ones, with all their
// translations, hold some tens of kilobytes.
inline constexpr std::uint64_t kMaxDesktopFileBytes = std::uint64_t{1024} * 1024;

// What the [Desktop Entry] group of an application's file says.
struct DesktopEntry {
  std::string program;   // the first word of Exec, unquoted
  std::string try_exec;  // TryExec, when given
  std::string icon;      // Icon: a theme icon name or an absolute file path
};

// The application entry of a desktop file's text; nothing for other entry
// types and for entries marked Hidden.
[[nodiscard]] std::optional<DesktopEntry> parse_desktop_entry(std::string_view text);

// The entry of the first desktop file, in the order of the application
// folders, whose Exec or TryExec program is `executable` (both resolved
// through PATH and symbolic links); failing that, the entry whose file is
// named after the executable. Files that are no regular files or are larger
// than kMaxDesktopFileBytes are passed over.
[[nodiscard]] std::optional<DesktopEntry> desktop_entry_for_executable(
    const IconSearchPaths& paths, const std::filesystem::path& executable);

}  // namespace sv::os::x11
