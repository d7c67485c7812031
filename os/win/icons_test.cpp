#include "os/win/icons.h"

#include <cstdint>
#include <string>
#include <vector>

#include "core/clipboard/image_formats.h"
#include "os/win/testing/check.h"
#include "testing/captured_log.h"

using namespace sv::os::win;
using sv::Result;

namespace {

const std::filesystem::path kNotepad = L"C:\\windows\\notepad.exe";
const std::filesystem::path kIniFile = L"C:\\windows\\win.ini";

// A 32-bit top-down bitmap holding these blue-green-red-alpha pixels.
HBITMAP colour_bitmap(int width, int height, const std::string& bgra) {
  BITMAPINFO layout{};
  layout.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  layout.bmiHeader.biWidth = width;
  layout.bmiHeader.biHeight = -height;
  layout.bmiHeader.biPlanes = 1;
  layout.bmiHeader.biBitCount = 32;
  layout.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &layout, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap != nullptr) std::memcpy(bits, bgra.data(), bgra.size());
  return bitmap;
}

// A monochrome bitmap of 2 pixels per row: `rows` gives the two bits of each
// row (the high bit is the left pixel); set bits are white.
HBITMAP mask_bitmap(const std::vector<std::uint8_t>& rows) {
  std::vector<std::uint8_t> words;  // monochrome rows are padded to 16 bits
  for (const std::uint8_t row : rows) {
    words.push_back(static_cast<std::uint8_t>(row << 6));
    words.push_back(0);
  }
  return CreateBitmap(2, static_cast<int>(rows.size()), 1, 1, words.data());
}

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

std::uint32_t png_width(const std::string& png) {
  return sv::core::clipboard::png_dimensions(png).value_or(std::pair{0u, 0u}).first;
}

}  // namespace

SV_WIN_TEST(executables_are_told_by_their_extension) {
  const std::vector<std::pair<std::wstring, bool>> cases = {
      {L"C:\\a\\tool.exe", true},       {L"C:\\a\\TOOL.EXE", true},
      {L"C:\\a\\tool.Exe", true},       {L"C:\\a\\tool.exe.lnk", false},
      {L"C:\\a\\tool.ex", false},       {L"C:\\a\\tool.exec", false},
      {L"C:\\a.exe\\tool", false},      {L"C:\\a\\exe", false},
  };
  for (const auto& [path, executable] : cases) CHECK_EQ(is_executable_path(path), executable);
}

SV_WIN_TEST(bitmap_pixels_are_read_top_down) {
  const std::string bgra("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x10", 16);
  HBITMAP bitmap = colour_bitmap(2, 2, bgra);
  REQUIRE(bitmap != nullptr);
  const std::optional<BitmapPixels> pixels = bitmap_pixels(bitmap);
  DeleteObject(bitmap);
  REQUIRE(pixels.has_value());
  CHECK_EQ(pixels->width, 2);
  CHECK_EQ(pixels->height, 2);
  CHECK_EQ(pixels->bgra, bgra);
  CHECK(!bitmap_pixels(nullptr).has_value());
}

SV_WIN_TEST(icon_alpha_comes_from_colour_or_else_from_mask) {
  // Colour pixels with alpha keep it; red and blue swap places.
  HICON with_alpha = make_icon(colour_bitmap(2, 1, std::string("\x10\x20\x30\x80\x40\x50\x60\xFF", 8)),
                               mask_bitmap({0b00}));
  REQUIRE(with_alpha != nullptr);
  std::optional<RgbaImage> pixels = icon_rgba(with_alpha);
  DestroyIcon(with_alpha);
  REQUIRE(pixels.has_value());
  CHECK_EQ(pixels->pixels, std::string("\x30\x20\x10\x80\x60\x50\x40\xFF", 8));

  // No alpha at all: the black mask pixel (left) is opaque, the white one clear.
  HICON masked = make_icon(colour_bitmap(2, 1, std::string("\x10\x20\x30\x00\x40\x50\x60\x00", 8)),
                           mask_bitmap({0b01}));
  REQUIRE(masked != nullptr);
  pixels = icon_rgba(masked);
  DestroyIcon(masked);
  REQUIRE(pixels.has_value());
  CHECK_EQ(pixels->pixels.substr(0, 4), std::string("\x30\x20\x10\xFF", 4));
  CHECK_EQ(static_cast<int>(pixels->pixels[7]), 0);

  // A monochrome icon has no colour bitmap: its mask holds both halves.
  HICON monochrome = make_icon(nullptr, mask_bitmap({0b00, 0b11}));
  REQUIRE(monochrome != nullptr);
  CHECK(!icon_rgba(monochrome).has_value());
  DestroyIcon(monochrome);
}

SV_WIN_TEST(executable_icons_are_extracted_at_256) {
  const std::optional<RgbaImage> pixels = embedded_icon_rgba(kNotepad);
  REQUIRE(pixels.has_value());
  CHECK_EQ(pixels->width, 256u);
  CHECK_EQ(pixels->height, 256u);
  bool some_visible = false;
  for (std::size_t i = 3; i < pixels->pixels.size(); i += 4) some_visible |= pixels->pixels[i] != 0;
  CHECK(some_visible);
  CHECK(!embedded_icon_rgba(L"C:\\no\\such\\tool.exe").has_value());
}

SV_WIN_TEST(app_icons_use_the_shell_only_without_embedded_icon) {
  std::vector<std::pair<std::wstring, std::uint32_t>> shell_requests;
  const ShellIconPng recording_shell = [&](const std::filesystem::path& path, std::uint32_t size) {
    shell_requests.emplace_back(path.wstring(), size);
    return std::optional<std::string>("shell icon");
  };
  const std::optional<std::string> notepad = app_icon_png(kNotepad, recording_shell);
  REQUIRE(notepad.has_value());
  CHECK_EQ(png_width(*notepad), 256u);
  CHECK(shell_requests.empty());

  CHECK_EQ(app_icon_png(kIniFile, recording_shell).value_or(""), std::string("shell icon"));
  // The test program itself carries no icon.
  wchar_t own[1024];
  GetModuleFileNameW(nullptr, own, 1024);
  CHECK_EQ(app_icon_png(own, recording_shell).value_or(""), std::string("shell icon"));
  using Request = std::pair<std::wstring, std::uint32_t>;
  CHECK(shell_requests == std::vector<Request>({{kIniFile.wstring(), 256}, {own, 256}}));
}

SV_WIN_TEST(shell_icons_of_files_are_read_in_process) {
  Result<RgbaImage> icon = shell_file_icon(kIniFile, 256);
  REQUIRE(icon.has_value());
  CHECK(icon->width >= 48);
  CHECK_EQ(icon->pixels.size(), std::size_t{icon->width} * 4 * icon->height);
  const std::optional<std::string> png = shell_icon_png_in_process(kIniFile, 256);
  REQUIRE(png.has_value());
  CHECK_EQ(png_width(*png), icon->width);

  CHECK(!shell_file_icon(kIniFile, 0).has_value());
  sv::testing::CapturedLog log;
  CHECK(!file_icon_rgba(L"C:\\no\\such\\file.txt", 256).has_value());
  const std::vector<std::string> warnings = log.warnings();
  REQUIRE_EQ(warnings.size(), std::size_t{1});
  CHECK(warnings[0].starts_with("icon_png: get_file_icon failed for C:\\no\\such\\file.txt: "));
}

SV_WIN_TEST(icon_png_checks_the_buffer_and_encodes_tiny_icons) {
  sv::testing::CapturedLog log;
  CHECK(!icon_png(RgbaImage{2, 2, std::string(15, '\0')}, L"C:\\x.exe", 256).has_value());
  CHECK(log.warnings() == std::vector<std::string>{"icon_png: 2x2 icon has 15 bytes for C:\\x.exe"});
  const std::optional<std::string> png = icon_png(RgbaImage{1, 1, "\x01\x02\x03\x04"}, L"C:\\x.exe", 256);
  REQUIRE(png.has_value());
  CHECK(sv::core::clipboard::png_dimensions(*png) == std::optional(std::pair{1u, 1u}));
}
