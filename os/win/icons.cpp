/*
 * Turns a file's icon into PNG bytes by way of raw pixels. app_icon_png tries the embedded icon
 * when the name ends in exe; every other path, and an executable whose icon cannot be read, goes
 * to the shell_icon callback. Both in-process sources obtain an HICON, which icon_rgba reads
 * through GDI as BGRA, completes with alpha where needed and reorders to RGBA. icon_png then
 * checks the buffer against its dimensions and encodes it. Each function releases the GDI objects
 * and icons it obtained, and no state is kept between calls.
 */
#include "os/win/icons.h"

#include <commctrl.h>
#include <commoncontrols.h>
#include <shellapi.h>
#include <shlobj.h>
#include <wrl/client.h>

#include <algorithm>
#include <utility>

#include "core/log/log.h"
#include "core/log/targets.h"
#include "os/win/com.h"
#include "os/win/text.h"

namespace sv::os::win {
namespace {

constexpr std::uint32_t kAppIconSize = 256;

std::string path_text(const std::filesystem::path& path) { return to_utf8(path.wstring()); }

// Deletes the bitmaps that GetIconInfo handed out.
struct IconBitmaps {
  // Zeroed, so the destructor skips both handles when no bitmap was ever stored here.
  ICONINFO info{};
  ~IconBitmaps() {
    if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
    if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
  }
};

// Alpha is the fourth byte of a pixel, so the scan visits offsets 3, 7, 11 and so on and stops at
// the first one that is not zero.
bool any_alpha(const std::string& bgra) {
  for (std::size_t i = 3; i < bgra.size(); i += 4) {
    if (bgra[i] != 0) return true;
  }
  return false;
}

// The system image list whose icons are at least `size` pixels, the
// largest when none is.
int image_list_for(std::uint16_t size) {
  // A size between two lists goes to the larger one: 32 still takes SHIL_LARGE, 33 takes
  // SHIL_EXTRALARGE, and 49 or more takes SHIL_JUMBO.
  if (size <= 16) return SHIL_SMALL;
  if (size <= 32) return SHIL_LARGE;
  if (size <= 48) return SHIL_EXTRALARGE;
  return SHIL_JUMBO;
}

}  // namespace

std::optional<BitmapPixels> bitmap_pixels(HBITMAP bitmap) {
  BITMAP description{};
  if (GetObjectW(bitmap, sizeof description, &description) == 0 || description.bmWidth < 1 ||
      description.bmHeight < 1) {
    return std::nullopt;
  }
  // Rows of 32-bit pixels need no padding, so the buffer is exactly width * height * 4 bytes: a 2
  // x 2 bitmap takes 16.
  BitmapPixels pixels{
      description.bmWidth, description.bmHeight,
      std::string(std::size_t(description.bmWidth) * description.bmHeight * 4, '\0')};
  BITMAPINFO layout{};
  layout.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  layout.bmiHeader.biWidth = pixels.width;
  layout.bmiHeader.biHeight = -pixels.height;  // top-down rows
  layout.bmiHeader.biPlanes = 1;
  layout.bmiHeader.biBitCount = 32;
  layout.bmiHeader.biCompression = BI_RGB;
  HDC context = CreateCompatibleDC(nullptr);
  if (context == nullptr) return std::nullopt;
  // GetDIBits converts from the bitmap's own depth, so a one-bit mask also arrives as four bytes
  // per pixel. icon_rgba relies on this to use one offset for both bitmaps.
  const int rows = GetDIBits(context, bitmap, 0, static_cast<UINT>(pixels.height),
                             pixels.bgra.data(), &layout, DIB_RGB_COLORS);
  DeleteDC(context);
  // The result is the number of rows copied; with fewer, the rest of the buffer would still hold
  // its initial zeros.
  if (rows != pixels.height) return std::nullopt;
  return pixels;
}

std::optional<RgbaImage> icon_rgba(HICON icon) {
  IconBitmaps bitmaps;
  if (!GetIconInfo(icon, &bitmaps.info) || bitmaps.info.hbmColor == nullptr) return std::nullopt;
  std::optional<BitmapPixels> colour = bitmap_pixels(bitmaps.info.hbmColor);
  if (!colour) return std::nullopt;
  // Icons drawn without an alpha channel read as alpha 0 everywhere and would come out fully
  // transparent if the mask were not applied.
  if (!any_alpha(colour->bgra)) {
    const std::optional<BitmapPixels> mask =
        bitmaps.info.hbmMask != nullptr ? bitmap_pixels(bitmaps.info.hbmMask) : std::nullopt;
    // The loop below indexes the mask with the colour bitmap's offsets, so both must have the same
    // dimensions.
    if (!mask || mask->width != colour->width || mask->height != colour->height) {
      return std::nullopt;
    }
    for (std::size_t i = 0; i < colour->bgra.size(); i += 4) {
      // Mask pixels are pure black or white, so their blue byte alone decides: 0 gives alpha 255,
      // 255 gives alpha 0.
      colour->bgra[i + 3] = mask->bgra[i] == 0 ? static_cast<char>(0xFF) : '\0';
    }
  }
  for (std::size_t i = 0; i < colour->bgra.size(); i += 4) {
    std::swap(colour->bgra[i], colour->bgra[i + 2]);
  }
  return RgbaImage{static_cast<std::uint32_t>(colour->width),
                   static_cast<std::uint32_t>(colour->height), std::move(colour->bgra)};
}

bool is_executable_path(const std::filesystem::path& path) {
  const std::wstring name = path.filename().wstring();
  const std::size_t dot = name.rfind(L'.');
  // Only the last dot of the file name counts, and exactly three characters must follow it:
  // "tool.exec" has four and fails. The length check also keeps std::equal within the three
  // letters of L"exe".
  if (dot == std::wstring::npos || name.size() - dot - 1 != 3) return false;
  const std::wstring_view extension = std::wstring_view(name).substr(dot + 1);
  return std::equal(extension.begin(), extension.end(), L"exe", [](wchar_t a, wchar_t b) {
    return (a >= L'A' && a <= L'Z' ? a - L'A' + L'a' : a) == b;
  });
}

std::optional<RgbaImage> embedded_icon_rgba(const std::filesystem::path& path) {
  HICON icon = nullptr;
  UINT icon_id = 0;
  const UINT count =
      PrivateExtractIconsW(path.c_str(), 0, kAppIconSize, kAppIconSize, &icon, &icon_id, 1, 0);
  // A missing file makes the count 0xFFFFFFFF rather than 0, hence the comparison with exactly 1.
  if (count != 1 || icon == nullptr) {
    if (icon != nullptr) DestroyIcon(icon);
    return std::nullopt;
  }
  std::optional<RgbaImage> pixels = icon_rgba(icon);
  DestroyIcon(icon);
  return pixels;
}

Result<RgbaImage> shell_file_icon(const std::filesystem::path& path, std::uint16_t size) {
  if (size == 0) return fail("icon size is 0");
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    return fail("path does not exist: " + windows_error_text(GetLastError()));
  }
  // Declared before `list`, so the image list interface is released before this scope ends.
  const ComScope com;
  if (!com.usable()) return fail("COM initialisation failed: " + hresult_text(com.result()));
  SHFILEINFOW info{};
  // This asks for an index only, so there is no icon handle in `info` to destroy. The same index
  // addresses the system image list of each size.
  if (SHGetFileInfoW(path.c_str(), 0, &info, sizeof info, SHGFI_SYSICONINDEX) == 0) {
    return fail("the shell has no icon for the file");
  }
  Microsoft::WRL::ComPtr<IImageList> list;
  HRESULT result = SHGetImageList(image_list_for(size), __uuidof(IImageList),
                                  reinterpret_cast<void**>(list.GetAddressOf()));
  if (FAILED(result)) return fail("system image list unavailable: " + hresult_text(result));
  HICON icon = nullptr;
  // GetIcon creates a new icon that belongs to this function, which is why it is destroyed once
  // its pixels are read, whether or not that worked.
  result = list->GetIcon(info.iIcon, ILD_TRANSPARENT, &icon);
  if (FAILED(result) || icon == nullptr)
    return fail("icon not in image list: " + hresult_text(result));
  std::optional<RgbaImage> pixels = icon_rgba(icon);
  DestroyIcon(icon);
  if (!pixels) return fail("the icon has no colour pixels");
  return std::move(*pixels);
}

std::optional<RgbaImage> file_icon_rgba(const std::filesystem::path& path, std::uint16_t size) {
  Result<RgbaImage> pixels = shell_file_icon(path, size);
  if (!pixels) {
    core::log::warn(core::log::target::kClipboardIcon, "icon_png: get_file_icon failed for {}: {}",
                    path_text(path), pixels.error().full());
    return std::nullopt;
  }
  return std::move(*pixels);
}

std::optional<std::string> icon_png(const RgbaImage& pixels, const std::filesystem::path& path,
                                    std::uint32_t size) {
  // The product is taken in 64 bits, because width * 4 * height could wrap in 32 bits and match a
  // buffer that is too short.
  if (pixels.pixels.size() != std::uint64_t{pixels.width} * 4 * pixels.height) {
    core::log::warn(core::log::target::kClipboardIcon, "icon_png: {}x{} icon has {} bytes for {}",
                    pixels.width, pixels.height, pixels.pixels.size(), path_text(path));
    return std::nullopt;
  }
  constexpr std::uint64_t kMaxReserve = 16 * 1024 * 1024;
  // The estimate follows the requested size, not the pixels: 256 reserves 2 * 256 * 256 = 131072
  // bytes, and the cap takes over from 2897 on.
  const auto reserve = static_cast<std::size_t>(
      std::min<std::uint64_t>(2 * std::uint64_t{size} * size, kMaxReserve));
  Result<std::string> png = core::image::encode_rgba_png(pixels, reserve);
  if (!png) {
    core::log::warn(core::log::target::kClipboardIcon, "icon_png: encode PNG failed for {}: {}",
                    path_text(path), png.error().full());
    return std::nullopt;
  }
  return std::move(*png);
}

std::optional<std::string> shell_icon_png_in_process(const std::filesystem::path& path,
                                                     std::uint32_t size) {
  const std::optional<RgbaImage> pixels = file_icon_rgba(path, static_cast<std::uint16_t>(size));
  if (!pixels) return std::nullopt;
  return icon_png(*pixels, path, size);
}

std::optional<std::string> app_icon_png(const std::filesystem::path& path,
                                        const ShellIconPng& shell_icon) {
  if (is_executable_path(path)) {
    if (const std::optional<RgbaImage> pixels = embedded_icon_rgba(path)) {
      return icon_png(*pixels, path, kAppIconSize);
    }
  }
  return shell_icon(path, kAppIconSize);
}

}  // namespace sv::os::win
