#pragma once

// Finding icons by name the freedesktop way: the icon themes under the XDG
// data folders (the preferred theme, the themes it inherits, then
// "hicolor"), then the plain pixmap folders.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sv::os::x11 {

// The most a theme's index.theme or a GTK settings file may hold to be read
// (core/fs/guarded_read.h); the largest themes' indexes hold some tens of
// kilobytes. One that is no regular file or is larger counts as empty.
inline constexpr std::uint64_t kMaxIconThemeFileBytes = std::uint64_t{1024} * 1024;

// Where icons and desktop entries are looked for.
struct IconSearchPaths {
  std::vector<std::filesystem::path> icon_dirs;         // each holds theme folders
  std::vector<std::filesystem::path> pixmap_dirs;       // icons outside any theme
  std::vector<std::filesystem::path> application_dirs;  // desktop entries
  std::vector<std::string> themes;  // preferred first; "hicolor" is implied last
};

// The folders of the environment: $XDG_DATA_HOME (else ~/.local/share),
// ~/.icons and $XDG_DATA_DIRS (else /usr/local/share:/usr/share); the theme
// GTK is set to, then "Adwaita".
[[nodiscard]] IconSearchPaths default_icon_search_paths();

// The icon file of `name` whose size is closest to `size` pixels (scalable
// icons match any size within their range); PNG, SVG and XPM files count.
// A theme that has the icon in any size wins over the themes after it.
[[nodiscard]] std::optional<std::filesystem::path> find_icon(const IconSearchPaths& paths,
                                                             std::string_view name, int size);

}  // namespace sv::os::x11
