#include "os/x11/file_icon.h"

#include <zlib.h>

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QMimeDatabase>
#include <QMimeType>
#include <algorithm>
#include <mutex>
#include <system_error>
#include <vector>

#include "core/log/log.h"
#include "os/x11/desktop_entry.h"
#include "os/x11/icon_helper.h"

namespace sv::os::x11 {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLogTarget = "skelvoran_core::clipboard::icon";
constexpr std::uint16_t kIconSize = 256;
constexpr std::size_t kLargestReservation = 16'777'216;

QString qt_path(const fs::path& path) {
  return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

void append_u32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xff);
}

void append_chunk(std::string& out, std::string_view type, std::string_view data) {
  append_u32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out += type;
  out += data;
  const auto* bytes = reinterpret_cast<const Bytef*>(out.data() + start);
  append_u32(out,
             static_cast<std::uint32_t>(crc32(0, bytes, static_cast<uInt>(out.size() - start))));
}

Result<std::string> encode_rgba_png(const IconPixels& icon, std::size_t reserve) {
  const std::size_t row = std::size_t{icon.width} * 4;
  std::string raw;
  raw.reserve((row + 1) * icon.height);
  for (std::uint32_t y = 0; y < icon.height; ++y) {
    raw += '\0';  // filter type None
    raw.append(icon.pixels, y * row, row);
  }
  uLongf compressed_size = compressBound(static_cast<uLong>(raw.size()));
  std::string compressed(compressed_size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(compressed.data()), &compressed_size,
                reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()),
                Z_BEST_COMPRESSION) != Z_OK) {
    return fail("zlib could not compress the pixels");
  }
  compressed.resize(compressed_size);

  std::string png;
  png.reserve(std::max(reserve, compressed.size() + 64));
  png += "\x89PNG\r\n\x1a\n";
  std::string header;
  append_u32(header, icon.width);
  append_u32(header, icon.height);
  header +=
      std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no filter, no interlace
  append_chunk(png, "IHDR", header);
  append_chunk(png, "IDAT", compressed);
  append_chunk(png, "IEND", {});
  return png;
}

std::string without_image_extension(std::string name) {
  for (const std::string_view extension : {".png", ".svg", ".xpm"}) {
    if (name.ends_with(extension)) return name.substr(0, name.size() - extension.size());
  }
  return name;
}

// The icon of an application's desktop entry.
std::optional<IconPixels> desktop_icon(const fs::path& executable) {
  const IconSearchPaths paths = default_icon_search_paths();
  const std::optional<DesktopEntry> entry = desktop_entry_for_executable(paths, executable);
  if (!entry || entry->icon.empty()) return std::nullopt;
  const std::optional<fs::path> file =
      entry->icon.front() == '/'
          ? std::optional<fs::path>(entry->icon)
          : find_icon(paths, without_image_extension(entry->icon), kIconSize);
  if (!file) return std::nullopt;
  Result<IconPixels> icon = load_icon_file(*file, kIconSize);
  if (!icon) return std::nullopt;
  return std::move(*icon);
}

std::mutex helper_executable_mutex;
std::optional<fs::path> helper_executable;

}  // namespace

Result<IconPixels> load_icon_file(const fs::path& file, std::uint16_t size) {
  if (size == 0) return fail("the icon size is 0");
  QImageReader reader(qt_path(file));
  const QSize natural = reader.size();
  // Vector icons are drawn at the wanted size rather than scaled afterwards.
  if (reader.format() == "svg" || reader.format() == "svgz") {
    reader.setScaledSize(natural.isValid() ? natural.scaled(size, size, Qt::KeepAspectRatio)
                                           : QSize(size, size));
  }
  QImage image;
  if (!reader.read(&image) || image.isNull()) {
    return fail("cannot read " + file.string() + ": " + reader.errorString().toStdString());
  }
  if (image.width() != size && image.height() != size) {
    image = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  image = image.convertToFormat(QImage::Format_RGBA8888);
  IconPixels icon{
      static_cast<std::uint32_t>(image.width()), static_cast<std::uint32_t>(image.height()), {}};
  const std::size_t row = std::size_t{icon.width} * 4;
  icon.pixels.reserve(row * icon.height);
  for (int y = 0; y < image.height(); ++y) {
    icon.pixels.append(reinterpret_cast<const char*>(image.constScanLine(y)), row);
  }
  return icon;
}

Result<IconPixels> file_type_icon(const IconSearchPaths& paths, const fs::path& path,
                                  std::uint16_t size) {
  if (size == 0) return fail("the icon size is 0");
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (error || !fs::exists(status)) return fail("the file does not exist");
  static const QMimeDatabase mime_database;
  const QMimeType type = mime_database.mimeTypeForFile(qt_path(path));
  std::vector<std::string> names{type.iconName().toStdString(),
                                 type.genericIconName().toStdString()};
  if (fs::is_directory(status)) names.emplace_back("folder");
  for (const std::string& name : names) {
    const std::optional<fs::path> file = find_icon(paths, name, size);
    if (!file) continue;
    if (Result<IconPixels> icon = load_icon_file(*file, size)) return icon;
  }
  return fail("the icon theme has no icon for " + type.name().toStdString());
}

std::optional<IconPixels> file_icon_rgba(std::string_view path, std::uint16_t size) {
  Result<IconPixels> icon = file_type_icon(default_icon_search_paths(), fs::path(path), size);
  if (!icon) {
    core::log::warn(kLogTarget, "icon_png: get_file_icon failed for {}: {}", path,
                    icon.error().full());
    return std::nullopt;
  }
  return std::move(*icon);
}

std::optional<std::string> icon_png(const IconPixels& icon, std::string_view path,
                                    std::uint32_t size) {
  if (icon.pixels.size() != std::uint64_t{icon.width} * 4 * icon.height) {
    core::log::warn(kLogTarget, "icon_png: {}x{} icon has {} bytes for {}", icon.width, icon.height,
                    icon.pixels.size(), path);
    return std::nullopt;
  }
  const std::size_t reserve = static_cast<std::size_t>(
      std::min<std::uint64_t>(std::uint64_t{2} * size * size, kLargestReservation));
  Result<std::string> png = encode_rgba_png(icon, reserve);
  if (!png) {
    core::log::warn(kLogTarget, "icon_png: encode PNG failed for {}: {}", path, png.error().full());
    return std::nullopt;
  }
  return std::move(*png);
}

std::optional<std::string> app_icon_png(std::string_view path) {
  if (std::optional<IconPixels> icon = desktop_icon(fs::path(path))) {
    return icon_png(*icon, path, kIconSize);
  }
  if (std::optional<fs::path> helper = icon_helper_executable()) {
    return icon_png_through_helper(*helper, path, kIconSize);
  }
  const std::optional<IconPixels> icon = file_icon_rgba(path, kIconSize);
  if (!icon) return std::nullopt;
  return icon_png(*icon, path, kIconSize);
}

void set_icon_helper_executable(fs::path executable) {
  std::lock_guard lock(helper_executable_mutex);
  if (!helper_executable) helper_executable = std::move(executable);
}

std::optional<fs::path> icon_helper_executable() {
  std::lock_guard lock(helper_executable_mutex);
  return helper_executable;
}

}  // namespace sv::os::x11
