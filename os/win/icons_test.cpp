/*
 * Checks the icon functions on two kinds of input: hand-made bitmaps and icons, whose bytes are
 * known exactly, for pixel order and alpha, and real files for extraction and the shell.
 * colour_bitmap and mask_bitmap build the two halves of an icon, and make_icon joins them and
 * deletes both, so a test has only the finished HICON to destroy. Warnings are compared as text
 * through CapturedLog, so rewording them in the code under test breaks these tests.
 */
#include "os/win/icons.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/clipboard/image_formats.h"
#include "testing/captured_log.h"

using namespace sv::os::win;
using sv::Result;

namespace {

// The two files take different routes through app_icon_png: this one has an embedded icon, while
// win.ini is no executable and needs the shell. Both must exist on the machine that runs the
// tests.
const std::filesystem::path kNotepad = L"C:\\windows\\notepad.exe";
const std::filesystem::path kIniFile = L"C:\\windows\\win.ini";

// A 32-bit top-down bitmap holding these blue-green-red-alpha pixels.
HBITMAP colour_bitmap(int width, int height, const std::string& bgra) {
  BITMAPINFO layout{};
  layout.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  layout.bmiHeader.biWidth = width;
  // A negative height puts the top row first in memory, so the bytes copied below are in the same
  // order that bitmap_pixels returns.
  layout.bmiHeader.biHeight = -height;
  layout.bmiHeader.biPlanes = 1;
  layout.bmiHeader.biBitCount = 32;
  layout.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &layout, DIB_RGB_COLORS, &bits, nullptr, 0);
  // The memory belongs to the bitmap and goes away with DeleteObject. The copy takes its length
  // from the string, so `bgra` must hold no more than width * height * 4 bytes.
  if (bitmap != nullptr) std::memcpy(bits, bgra.data(), bgra.size());
  return bitmap;
}

// A monochrome bitmap of 2 pixels per row: `rows` gives the two bits of each
// row (the high bit is the left pixel); set bits are white.
HBITMAP mask_bitmap(const std::vector<std::uint8_t>& rows) {
  std::vector<std::uint8_t> words;  // monochrome rows are padded to 16 bits
  for (const std::uint8_t row : rows) {
    // The leftmost pixel is the highest bit of the first byte, so the two bits move up by six:
    // 0b01 becomes 0x40, a black pixel followed by a white one.
    words.push_back(static_cast<std::uint8_t>(row << 6));
    words.push_back(0);
  }
  return CreateBitmap(2, static_cast<int>(rows.size()), 1, 1, words.data());
}

// Takes over both bitmaps. CreateIconIndirect copies them into the icon, so they are deleted here
// even when the creation fails. A null colour bitmap yields a monochrome icon.
HICON make_icon(HBITMAP colour, HBITMAP mask) {
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = colour;
  info.hbmMask = mask;
  HICON icon = CreateIconIndirect(&info);
  if (colour != nullptr) DeleteObject(colour);
  DeleteObject(mask);
  return icon;
}

// Data without readable PNG dimensions gives width 0, so a comparison fails instead of reading an
// empty optional.
std::uint32_t png_width(const std::string& png) {
  return sv::core::clipboard::png_dimensions(png).value_or(std::pair{0u, 0u}).first;
}

}  // namespace

TEST(WinIcons, ExecutablesAreToldByTheirExtension) {
  // The last two cases place "exe" where it is no extension: in a directory's name, and as a whole
  // file name without a dot.
  const std::vector<std::pair<std::wstring, bool>> cases = {
      {L"C:\\a\\tool.exe", true},      {L"C:\\a\\TOOL.EXE", true}, {L"C:\\a\\tool.Exe", true},
      {L"C:\\a\\tool.exe.lnk", false}, {L"C:\\a\\tool.ex", false}, {L"C:\\a\\tool.exec", false},
      {L"C:\\a.exe\\tool", false},     {L"C:\\a\\exe", false},
  };
  for (const auto& [path, executable] : cases) EXPECT_EQ(is_executable_path(path), executable);
}

TEST(WinIcons, BitmapPixelsAreReadTopDown) {
  // All sixteen bytes differ, so a flipped row or an exchanged channel would show in the
  // comparison.
  const std::string bgra("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x10", 16);
  HBITMAP bitmap = colour_bitmap(2, 2, bgra);
  ASSERT_TRUE(bitmap != nullptr);
  const std::optional<BitmapPixels> pixels = bitmap_pixels(bitmap);
  DeleteObject(bitmap);
  ASSERT_TRUE(pixels.has_value());
  EXPECT_EQ(pixels->width, 2);
  EXPECT_EQ(pixels->height, 2);
  EXPECT_EQ(pixels->bgra, bgra);
  EXPECT_FALSE(bitmap_pixels(nullptr).has_value());
}

TEST(WinIcons, IconAlphaComesFromColourOrElseFromMask) {
  // Colour pixels with alpha keep it; red and blue swap places.
  HICON with_alpha = make_icon(
      colour_bitmap(2, 1, std::string("\x10\x20\x30\x80\x40\x50\x60\xFF", 8)), mask_bitmap({0b00}));
  ASSERT_TRUE(with_alpha != nullptr);
  std::optional<RgbaImage> pixels = icon_rgba(with_alpha);
  DestroyIcon(with_alpha);
  ASSERT_TRUE(pixels.has_value());
  // The mask is all black and would have made both pixels opaque; the surviving 0x80 shows that it
  // was not consulted.
  EXPECT_EQ(pixels->pixels, std::string("\x30\x20\x10\x80\x60\x50\x40\xFF", 8));

  // No alpha at all: the black mask pixel (left) is opaque, the white one clear.
  HICON masked = make_icon(colour_bitmap(2, 1, std::string("\x10\x20\x30\x00\x40\x50\x60\x00", 8)),
                           mask_bitmap({0b01}));
  ASSERT_TRUE(masked != nullptr);
  pixels = icon_rgba(masked);
  DestroyIcon(masked);
  ASSERT_TRUE(pixels.has_value());
  EXPECT_EQ(pixels->pixels.substr(0, 4), std::string("\x30\x20\x10\xFF", 4));
  // Offset 7 is the alpha of the second pixel, the one under the white mask bit.
  EXPECT_EQ(static_cast<int>(pixels->pixels[7]), 0);

  // A monochrome icon has no colour bitmap: its mask holds both halves.
  HICON monochrome = make_icon(nullptr, mask_bitmap({0b00, 0b11}));
  ASSERT_TRUE(monochrome != nullptr);
  EXPECT_FALSE(icon_rgba(monochrome).has_value());
  DestroyIcon(monochrome);
}

TEST(WinIcons, ExecutableIconsAreExtractedAt256) {
  const std::optional<RgbaImage> pixels = embedded_icon_rgba(kNotepad);
  ASSERT_TRUE(pixels.has_value());
  EXPECT_EQ(pixels->width, 256u);
  EXPECT_EQ(pixels->height, 256u);
  bool some_visible = false;
  // The dimensions alone would also fit a fully transparent result, so at least one pixel must
  // have some alpha.
  for (std::size_t i = 3; i < pixels->pixels.size(); i += 4) some_visible |= pixels->pixels[i] != 0;
  EXPECT_TRUE(some_visible);
  EXPECT_FALSE(embedded_icon_rgba(L"C:\\no\\such\\tool.exe").has_value());
}

TEST(WinIcons, AppIconsUseTheShellOnlyWithoutEmbeddedIcon) {
  // Each call of the fake shell is recorded, which shows both that notepad's icon never asks for
  // it and which paths and sizes the others pass.
  std::vector<std::pair<std::wstring, std::uint32_t>> shell_requests;
  const ShellIconPng recording_shell = [&](const std::filesystem::path& path, std::uint32_t size) {
    shell_requests.emplace_back(path.wstring(), size);
    return std::optional<std::string>("shell icon");
  };
  const std::optional<std::string> notepad = app_icon_png(kNotepad, recording_shell);
  ASSERT_TRUE(notepad.has_value());
  EXPECT_EQ(png_width(*notepad), 256u);
  EXPECT_TRUE(shell_requests.empty());

  EXPECT_EQ(app_icon_png(kIniFile, recording_shell).value_or(""), std::string("shell icon"));
  // The test program itself carries no icon.
  wchar_t own[1024];
  GetModuleFileNameW(nullptr, own, 1024);
  // Covers the second way to the callback, an extraction that yields nothing, where win.ini above
  // skips extraction because of its extension.
  EXPECT_EQ(app_icon_png(own, recording_shell).value_or(""), std::string("shell icon"));
  using Request = std::pair<std::wstring, std::uint32_t>;
  EXPECT_TRUE(shell_requests == std::vector<Request>({{kIniFile.wstring(), 256}, {own, 256}}));
}

TEST(WinIcons, ShellIconsOfFilesAreReadInProcess) {
  Result<RgbaImage> icon = shell_file_icon(kIniFile, 256);
  ASSERT_TRUE(icon.has_value());
  // Only a lower bound is checked, because the pixels keep the image list's own size whatever size
  // was requested.
  EXPECT_TRUE(icon->width >= 48);
  EXPECT_EQ(icon->pixels.size(), std::size_t{icon->width} * 4 * icon->height);
  const std::optional<std::string> png = shell_icon_png_in_process(kIniFile, 256);
  ASSERT_TRUE(png.has_value());
  EXPECT_EQ(png_width(*png), icon->width);

  EXPECT_FALSE(shell_file_icon(kIniFile, 0).has_value());
  sv::testing::CapturedLog log;
  // shell_file_icon just returns its error; file_icon_rgba is the layer that logs, and it must do
  // so exactly once per failure.
  EXPECT_FALSE(file_icon_rgba(L"C:\\no\\such\\file.txt", 256).has_value());
  const std::vector<std::string> warnings = log.warnings();
  ASSERT_EQ(warnings.size(), std::size_t{1});
  EXPECT_TRUE(
      warnings[0].starts_with("icon_png: get_file_icon failed for C:\\no\\such\\file.txt: "));
}

TEST(WinIcons, IconPngChecksTheBufferAndEncodesTinyIcons) {
  sv::testing::CapturedLog log;
  // A 2 x 2 image needs 2 * 4 * 2 = 16 bytes, so 15 is one short.
  EXPECT_FALSE(icon_png(RgbaImage{2, 2, std::string(15, '\0')}, L"C:\\x.exe", 256).has_value());
  EXPECT_TRUE(log.warnings() ==
              std::vector<std::string>{"icon_png: 2x2 icon has 15 bytes for C:\\x.exe"});
  const std::optional<std::string> png =
      icon_png(RgbaImage{1, 1, "\x01\x02\x03\x04"}, L"C:\\x.exe", 256);
  ASSERT_TRUE(png.has_value());
  // The PNG takes its dimensions from the pixels, 1 x 1; the 256 passed in only sets the reserved
  // capacity.
  EXPECT_TRUE(sv::core::clipboard::png_dimensions(*png) == std::optional(std::pair{1u, 1u}));
}
