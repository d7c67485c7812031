#include "os/x11/file_icon.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QMimeDatabase>
#include <QMimeType>
#include <algorithm>
#include <mutex>
#include <system_error>
#include <vector>

#include "core/fs/guarded_read.h"
#include "core/fs/path_text.h"
#include "core/log/log.h"
#include "core/log/targets.h"
#include "os/x11/desktop_entry.h"
#include "os/x11/icon_helper.h"

namespace sv::os::x11 {
namespace fs = std::filesystem;

namespace {

constexpr std::uint16_t kIconSize = 256;
constexpr std::size_t kLargestReservation = 16'777'216;

QString qt_path(const fs::path& path) {
  return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

std::string without_image_extension(std::string name) {
  for (const std::string_view extension : {".png", ".svg", ".xpm"}) {
    if (name.ends_with(extension)) return name.substr(0, name.size() - extension.size());
  }
  return name;
}

// The icon of an application's desktop entry.
std::optional<core::image::RgbaImage> desktop_icon(const fs::path& executable) {
  const IconSearchPaths paths = default_icon_search_paths();
  const std::optional<DesktopEntry> entry = desktop_entry_for_executable(paths, executable);
  if (!entry || entry->icon.empty()) return std::nullopt;
  const std::optional<fs::path> file =
      entry->icon.front() == '/'
          ? std::optional<fs::path>(entry->icon)
          : find_icon(paths, without_image_extension(entry->icon), kIconSize);
  if (!file) return std::nullopt;
  Result<core::image::RgbaImage> icon = load_icon_file(*file, kIconSize);
  if (!icon) return std::nullopt;
  return std::move(*icon);
}

std::mutex helper_executable_mutex;
std::optional<fs::path> helper_executable;

}  // namespace

Result<core::image::RgbaImage> load_icon_file(const fs::path& file, std::uint16_t size) {
  if (size == 0) return fail("the icon size is 0");
  auto bytes = core::fs::read_guarded_file(file, kMaxIconFileBytes);
  if (!bytes)
    return fail(std::move(bytes).error().context("cannot read " + core::fs::path_utf8(file)));
  QByteArray data = QByteArray::fromStdString(*bytes);
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  // The format from the name, then from the content, as a reader of the file
  // itself would choose it.
  QImageReader reader(&buffer, QFileInfo(qt_path(file)).suffix().toLatin1());
  reader.setDecideFormatFromContent(true);
  const QSize natural = reader.size();
  // Vector icons are drawn at the wanted size rather than scaled afterwards.
  if (reader.format() == "svg" || reader.format() == "svgz") {
    reader.setScaledSize(natural.isValid() ? natural.scaled(size, size, Qt::KeepAspectRatio)
                                           : QSize(size, size));
  }
  QImage image;
  if (!reader.read(&image) || image.isNull()) {
    return fail("cannot read " + core::fs::path_utf8(file) + ": " +
                reader.errorString().toStdString());
  }
  if (image.width() != size && image.height() != size) {
    image = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  image = image.convertToFormat(QImage::Format_RGBA8888);
  core::image::RgbaImage icon{
      static_cast<std::uint32_t>(image.width()), static_cast<std::uint32_t>(image.height()), {}};
  const std::size_t row = std::size_t{icon.width} * 4;
  icon.pixels.reserve(row * icon.height);
  for (int y = 0; y < image.height(); ++y) {
    icon.pixels.append(reinterpret_cast<const char*>(image.constScanLine(y)), row);
  }
  return icon;
}

Result<core::image::RgbaImage> file_type_icon(const IconSearchPaths& paths, const fs::path& path,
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
    if (Result<core::image::RgbaImage> icon = load_icon_file(*file, size)) return icon;
  }
  return fail("the icon theme has no icon for " + type.name().toStdString());
}

std::optional<core::image::RgbaImage> file_icon_rgba(std::string_view path, std::uint16_t size) {
  Result<core::image::RgbaImage> icon =
      file_type_icon(default_icon_search_paths(), fs::path(path), size);
  if (!icon) {
    core::log::warn(core::log::target::kClipboardIcon, "icon_png: get_file_icon failed for {}: {}",
                    path, icon.error().full());
    return std::nullopt;
  }
  return std::move(*icon);
}

std::optional<std::string> icon_png(const core::image::RgbaImage& icon, std::string_view path,
                                    std::uint32_t size) {
  if (icon.pixels.size() != std::uint64_t{icon.width} * 4 * icon.height) {
    core::log::warn(core::log::target::kClipboardIcon, "icon_png: {}x{} icon has {} bytes for {}",
                    icon.width, icon.height, icon.pixels.size(), path);
    return std::nullopt;
  }
  const std::size_t reserve = static_cast<std::size_t>(
      std::min<std::uint64_t>(std::uint64_t{2} * size * size, kLargestReservation));
  Result<std::string> png = core::image::encode_rgba_png(icon, reserve);
  if (!png) {
    core::log::warn(core::log::target::kClipboardIcon, "icon_png: encode PNG failed for {}: {}",
                    path, png.error().full());
    return std::nullopt;
  }
  return std::move(*png);
}

std::optional<std::string> app_icon_png(std::string_view path) {
  if (std::optional<core::image::RgbaImage> icon = desktop_icon(fs::path(path))) {
    return icon_png(*icon, path, kIconSize);
  }
  if (std::optional<fs::path> helper = icon_helper_executable()) {
    return icon_png_through_helper(*helper, path, kIconSize);
  }
  const std::optional<core::image::RgbaImage> icon = file_icon_rgba(path, kIconSize);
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
