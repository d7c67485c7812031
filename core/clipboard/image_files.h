#pragma once

// Image items keep their pixels in PNG files under the images directory:
// <images dir>/<variant>/<shard>/<name>, where the variant is "origin" (full
// size, written by capture) or "thumbnails" (made on first request), the name
// is the BLAKE3 hex digest of the PNG bytes followed by ".png", and the shard
// is the first two characters of the name.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/error.h"

namespace sv::core::clipboard {

inline constexpr std::string_view kOriginVariant = "origin";
inline constexpr std::string_view kThumbnailVariant = "thumbnails";

// The file name under which PNG bytes are stored.
[[nodiscard]] std::string image_file_name(std::string_view png);

// The part of the name before its first "." (the whole name without one).
[[nodiscard]] std::string_view image_name_stem(std::string_view name);

// A name ending in ".png" whose part before it is non-empty ASCII letters and
// digits.
[[nodiscard]] bool is_valid_image_file_name(std::string_view name);

// Where the variant of an image lives. An invalid name maps to
// "00/invalid-image-name.png", so that no stored text leads outside the
// images directory.
[[nodiscard]] std::filesystem::path image_variant_path(const std::filesystem::path& images_dir,
                                                       std::string_view variant,
                                                       std::string_view name);
[[nodiscard]] std::filesystem::path origin_image_path(const std::filesystem::path& images_dir,
                                                      std::string_view name);
[[nodiscard]] std::filesystem::path thumbnail_image_path(const std::filesystem::path& images_dir,
                                                         std::string_view name);

// The most an image file may hold to be read: twice the decoders' allocation
// limit, so every image the program can decode fits, while a file planted in
// the images folder cannot take more memory than that.
inline constexpr std::uint64_t kMaxImageFileBytes = std::uint64_t{512} * 1024 * 1024;

// The bytes of an image file, read guarded (core/fs/guarded_read.h): a FIFO,
// a device or a file over kMaxImageFileBytes in its place fails at once.
// The error is the cause alone; callers say what they were reading.
[[nodiscard]] Result<std::string> read_image_file(const std::filesystem::path& path);

// Publishes the bytes at `path` through a uniquely named temporary sibling,
// so readers never see a partly written image. A file of the same length
// already there is kept: names are content hashes.
[[nodiscard]] Result<void> write_image_file(const std::filesystem::path& path,
                                            std::string_view bytes);

// The thumbnail size of an image: scaled (up or down) until its larger side
// relative to 300 pixels reaches 300, each side at least 1.
[[nodiscard]] std::pair<std::uint32_t, std::uint32_t> thumbnail_size(std::uint32_t width,
                                                                     std::uint32_t height);

// Makes the thumbnail of the image `name` unless it exists, and answers its
// path. Blocking: decodes the origin file and writes the thumbnail file.
[[nodiscard]] Result<std::filesystem::path> make_image_thumbnail(
    const std::filesystem::path& images_dir, std::string_view name);

// The images whose thumbnail could not be made in this run, each with its
// failure: an image that cannot be read or decoded is not tried again (nor
// logged again) on every showing of the list.
class FailedThumbnails {
 public:
  [[nodiscard]] std::optional<Error> find(std::string_view name) const;
  // Answers false when the image was already remembered.
  bool remember(std::string_view name, Error error);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Error, std::less<>> failures_;
};

// How many thumbnails may be made at the same time: half the logical
// processors, between 1 and 4; 1 when the count is unknown.
[[nodiscard]] std::size_t thumbnail_permits(std::optional<std::size_t> logical_processors);

}  // namespace sv::core::clipboard
