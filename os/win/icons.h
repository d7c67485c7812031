#pragma once

// Icons of executables and files as PNG: an executable's own embedded icon
// (PrivateExtractIconsW at 256 x 256), or the shell's icon of any file.

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/error.h"
#include "os/win/image_codec.h"

namespace sv::os::win {

// The pixels of a GDI bitmap: blue, green, red, alpha; rows top to bottom.
struct BitmapPixels {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::string bgra;
};

// GetDIBits of every row as 32-bit top-down pixels; nothing when the bitmap
// cannot be read or has no pixels.
[[nodiscard]] std::optional<BitmapPixels> bitmap_pixels(HBITMAP bitmap);

// The RGBA pixels of an icon. The colour bitmap's alpha is kept when any
// pixel has some; otherwise the mask decides (black = opaque). Nothing for
// an icon without colour bitmap, or whose mask is missing or of another
// size. The icon stays the caller's.
[[nodiscard]] std::optional<RgbaImage> icon_rgba(HICON icon);

// Whether the file name's extension is "exe" in any letter case.
[[nodiscard]] bool is_executable_path(const std::filesystem::path& path);

// The first icon embedded in an executable, at 256 x 256.
[[nodiscard]] std::optional<RgbaImage> embedded_icon_rgba(const std::filesystem::path& path);

// The shell's icon of an existing file at a size in pixels (from the
// system image list that fits the size); the pixels come at the list's own
// size. Refuses a missing path and a size of 0.
[[nodiscard]] Result<RgbaImage> shell_file_icon(const std::filesystem::path& path,
                                                std::uint16_t size);

// shell_file_icon, logging a failure as a warning.
[[nodiscard]] std::optional<RgbaImage> file_icon_rgba(const std::filesystem::path& path,
                                                      std::uint16_t size);

// The PNG of icon pixels; nothing (with a warning) when the buffer does not
// match the size or the encoder fails. `path` serves the log lines, `size`
// the capacity taken up front.
[[nodiscard]] std::optional<std::string> icon_png(const RgbaImage& pixels,
                                                  const std::filesystem::path& path,
                                                  std::uint32_t size);

// Where app_icon_png gets the PNG of a shell icon (path, size): in this
// process by default; the icon helper client of the main process instead.
using ShellIconPng =
    std::function<std::optional<std::string>(const std::filesystem::path&, std::uint32_t)>;

// file_icon_rgba and icon_png in this process.
[[nodiscard]] std::optional<std::string> shell_icon_png_in_process(
    const std::filesystem::path& path, std::uint32_t size);

// The PNG of a file's icon at 256 pixels: an executable's embedded icon when
// it can be read (its encoding is then final), else the shell's icon.
[[nodiscard]] std::optional<std::string> app_icon_png(
    const std::filesystem::path& path, const ShellIconPng& shell_icon = shell_icon_png_in_process);

}  // namespace sv::os::win
