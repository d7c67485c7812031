#pragma once

// Icons of applications and files as PNG bytes. An application's icon
// comes from its desktop entry and the icon theme; any other file, and an
// executable without such an icon, gets the icon of its type from the
// shared MIME database and the icon theme. Outside an icon helper process,
// file-type icons are fetched through one (icon_helper.h) once the
// program's own executable is known.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/image/raster.h"
#include "os/x11/icon_theme.h"

namespace sv::os::x11 {

// Icon pixels: 4 bytes per pixel (red, green, blue, alpha), rows from top
// to bottom without padding.

// The most an icon file may hold to be read.
inline constexpr std::uint64_t kMaxIconFileBytes = std::uint64_t{16} * 1024 * 1024;

// An icon file (PNG, SVG, XPM...) fitted into `size` x `size` pixels, read
// guarded (core/fs/guarded_read.h): a FIFO, a device or a file over
// kMaxIconFileBytes fails at once.
[[nodiscard]] Result<core::image::RgbaImage> load_icon_file(const std::filesystem::path& file,
                                                            std::uint16_t size);

// The icon of the file's type at `size` pixels; fails for a missing path
// and for a size of 0.
[[nodiscard]] Result<core::image::RgbaImage> file_type_icon(const IconSearchPaths& paths,
                                                            const std::filesystem::path& path,
                                                            std::uint16_t size);

// file_type_icon with the environment's folders; nothing (and a warning)
// when it fails.
[[nodiscard]] std::optional<core::image::RgbaImage> file_icon_rgba(std::string_view path,
                                                                   std::uint16_t size);

// The pixels as a PNG (8-bit RGBA, chunks IHDR, IDAT and IEND only). `path`
// serves the warnings, `size` the first reservation of the output.
[[nodiscard]] std::optional<std::string> icon_png(const core::image::RgbaImage& icon,
                                                  std::string_view path, std::uint32_t size);

// The PNG of an application's or file's icon at 256 pixels.
[[nodiscard]] std::optional<std::string> app_icon_png(std::string_view path);

// The program's own executable, recorded once at start-up; while it is
// unset, file-type icons are made in this process.
void set_icon_helper_executable(std::filesystem::path executable);
[[nodiscard]] std::optional<std::filesystem::path> icon_helper_executable();

}  // namespace sv::os::x11
