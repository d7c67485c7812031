/*
 * Stores image bytes in sharded folders and makes thumbnails from them. A name is checked and
 * turned into a path by image_variant_path, which both path helpers go through. Writes land in a
 * fresh temporary file that is synced, closed and then renamed over the target, and reads go
 * through a size-capped guard. make_image_thumbnail joins these steps: it reads the origin,
 * decodes, scales and encodes it, and hands the result to write_image_file. The state kept between
 * calls is the failure map, held under its mutex, and a per-thread random generator for temporary
 * names.
 */
#include "core/clipboard/image_files.h"

#include <fcntl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <random>
#include <system_error>

#include <unistd.h>

#include "core/clipboard/content_hash.h"
#include "core/clipboard/image_codec.h"
#include "core/fs/fd.h"
#include "core/fs/guarded_read.h"
#include "core/fs/path_text.h"

namespace sv::core::clipboard {
namespace {

constexpr std::uint32_t kThumbnailSide = 300;

// The system's text for the code becomes the innermost cause and `message` the context around it,
// so callers see what failed first and why further down the chain.
Error system_error(int code, std::string message) {
  return Error(std::error_code(code, std::generic_category()).message())
      .context(std::move(message));
}

// An open file descriptor, closed when it goes away.
class FileHandle {
 public:
  explicit FileHandle(int fd) : fd_(fd) {}
  ~FileHandle() { close(); }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  [[nodiscard]] int get() const { return fd_; }
  // Closes now; answers the failure code or 0.
  int close() {
    // A second close does nothing and answers 0, so an explicit close followed by the destructor
    // cannot close a descriptor number that was reused in between.
    if (fd_ < 0) return 0;
    const int result = ::close(fd_);
    fd_ = -1;
    return result == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

// O_EXCL makes the open fail with EEXIST when the name is taken, so a file belonging to another
// writer is never opened or truncated here.
int open_new_file(const std::filesystem::path& path) {
  return fs::open_fd(path, O_CREAT | O_EXCL | O_WRONLY, 0644);
}

// Writes every byte and flushes them to the disk; answers the failure code or 0.
int write_and_sync(int fd, std::string_view bytes) {
  // One write may take only part of the bytes, so the loop drops what was accepted and goes on
  // with the rest. Each request is capped at 1 GiB, which keeps the count within `unsigned`.
  while (!bytes.empty()) {
    const auto written = ::write(
        fd, bytes.data(), static_cast<unsigned>(std::min<std::size_t>(bytes.size(), 1u << 30)));
    if (written < 0) {
      // A signal that arrives before anything was written is no failure; the same bytes are
      // offered again.
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return fs::sync_fd(fd) ? 0 : errno;
}

// A temporary name in the target's folder. It starts with "." and ends with
// ".tmp", so it is never a valid image name.
std::filesystem::path temporary_sibling(const std::filesystem::path& path) {
  // One generator per thread needs no lock, as the engine itself is not safe to share between
  // threads.
  static thread_local std::mt19937_64 random{std::random_device{}()};
  return path.parent_path() /
         fmt::format(".{}.{:016x}.tmp", core::fs::path_utf8(path.filename()), random());
}

}  // namespace

std::string image_file_name(std::string_view png) { return blake3_hex(png) + ".png"; }

std::string_view image_name_stem(std::string_view name) { return name.substr(0, name.find('.')); }

bool is_valid_image_file_name(std::string_view name) {
  if (!name.ends_with(".png")) return false;
  const std::string_view stem = name.substr(0, name.size() - 4);
  // Explicit ASCII ranges keep the answer independent of the locale and of the sign of `char`.
  // Separators and further dots fail here, so "../x.png" and "a.b.png" are both refused.
  return !stem.empty() && std::all_of(stem.begin(), stem.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
}

std::filesystem::path image_variant_path(const std::filesystem::path& images_dir,
                                         std::string_view variant, std::string_view name) {
  if (!is_valid_image_file_name(name))
    return images_dir / variant / "00" / "invalid-image-name.png";
  const std::string_view stem = image_name_stem(name);
  // A one-character stem has no two characters to shard by and goes to "00": "a.png" becomes
  // <variant>/00/a.png, while "Ab1.png" becomes <variant>/Ab/Ab1.png.
  const std::string_view shard = stem.size() >= 2 ? stem.substr(0, 2) : std::string_view("00");
  return images_dir / variant / shard / name;
}

std::filesystem::path origin_image_path(const std::filesystem::path& images_dir,
                                        std::string_view name) {
  return image_variant_path(images_dir, kOriginVariant, name);
}

std::filesystem::path thumbnail_image_path(const std::filesystem::path& images_dir,
                                           std::string_view name) {
  return image_variant_path(images_dir, kThumbnailVariant, name);
}

Result<std::string> read_image_file(const std::filesystem::path& path) {
  return fs::read_guarded_file(path, kMaxImageFileBytes);
}

Result<void> write_image_file(const std::filesystem::path& path, std::string_view bytes) {
  std::error_code ec;
  // When the file is missing, file_size sets `ec`, and the write goes ahead. Only the length is
  // compared, never the content.
  if (std::filesystem::file_size(path, ec) == bytes.size() && !ec) return {};

  const std::filesystem::path parent = path.parent_path();
  if (!parent.empty()) {
    std::filesystem::create_directories(parent, ec);
    if (ec)
      return fail(
          Error(ec.message()).context("failed to create image dir " + core::fs::path_utf8(parent)));
  }

  std::filesystem::path temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    temporary = temporary_sibling(path);
    fd = open_new_file(temporary);
    // Only a name collision is worth another random name; any other failure, such as a missing
    // permission, would repeat, so the loop stops at once.
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0)
    return fail(
        system_error(errno, "failed to create temporary image for " + core::fs::path_utf8(path)));

  FileHandle file(fd);
  int failure = write_and_sync(file.get(), bytes);
  // The close comes before the rename because it can still report a failed write, and such a file
  // must not be published.
  if (failure == 0) failure = file.close();
  if (failure != 0) {
    file.close();
    std::filesystem::remove(temporary, ec);
    return fail(system_error(failure, "failed to write image " + core::fs::path_utf8(path)));
  }
  // The rename swaps the directory entry in one step. It replaces a FIFO or a link standing at
  // `path` itself rather than writing through it.
  std::filesystem::rename(temporary, path, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    return fail(
        Error(ec.message()).context("failed to publish image " + core::fs::path_utf8(path)));
  }
  return {};
}

std::pair<std::uint32_t, std::uint32_t> thumbnail_size(std::uint32_t width, std::uint32_t height) {
  // The smaller factor makes both sides fit: 1200 x 600 gives min(0.25, 0.5) = 0.25, so 300 x 150.
  const double factor = std::min(static_cast<double>(kThumbnailSide) / width,
                                 static_cast<double>(kThumbnailSide) / height);
  const auto scale = [factor](std::uint32_t side) {
    // Rounding can reach 0 on very narrow images: 4000 x 3 has the factor 0.075, and 3 * 0.075 =
    // 0.225 rounds to 0, which is raised to 1.
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(side * factor)));
  };
  return {scale(width), scale(height)};
}

Result<std::filesystem::path> make_image_thumbnail(const std::filesystem::path& images_dir,
                                                   std::string_view name) {
  std::filesystem::path thumbnail = thumbnail_image_path(images_dir, name);
  // Only a regular file is answered: anything else in its place (a FIFO, a
  // link to a device) is replaced by the thumbnail made now.
  std::error_code ec;
  if (std::filesystem::is_regular_file(thumbnail, ec)) return thumbnail;

  const std::filesystem::path origin = origin_image_path(images_dir, name);
  auto bytes = read_image_file(origin);
  if (!bytes) {
    return fail(std::move(bytes).error().context("failed to read origin image " +
                                                 core::fs::path_utf8(origin)));
  }
  SV_TRY(auto image, decode_image(*bytes));
  const auto [width, height] = thumbnail_size(static_cast<std::uint32_t>(image.width()),
                                              static_cast<std::uint32_t>(image.height()));
  // The computed size already holds the aspect ratio, so Qt is told to take it exactly, including
  // a side that was raised to 1.
  SV_TRY(auto png, encode_png(image.scaled(static_cast<int>(width), static_cast<int>(height),
                                           Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
  SV_TRY(write_image_file(thumbnail, png));
  return thumbnail;
}

std::optional<Error> FailedThumbnails::find(std::string_view name) const {
  std::lock_guard lock(mutex_);
  const auto found = failures_.find(name);
  if (found == failures_.end()) return std::nullopt;
  // The error is copied out while the lock is held, so the caller keeps no reference into the map.
  return found->second;
}

bool FailedThumbnails::remember(std::string_view name, Error error) {
  std::lock_guard lock(mutex_);
  // try_emplace leaves an existing entry alone, so the first failure recorded for an image is the
  // one that find keeps answering.
  return failures_.try_emplace(std::string(name), std::move(error)).second;
}

std::size_t thumbnail_permits(std::optional<std::size_t> logical_processors) {
  if (!logical_processors) return 1;
  // Integer division rounds down: 7 processors give 3, 1 gives 0 and is raised to 1, and 64 give
  // 32, lowered to 4.
  return std::clamp<std::size_t>(*logical_processors / 2, 1, 4);
}

}  // namespace sv::core::clipboard
