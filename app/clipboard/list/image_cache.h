#pragma once

// SvImageCache: decoded images of files at the pixel sizes views draw them
// at. A lookup answers at once: loading, ready with the image, or failed; a
// miss decodes on the thread pool and `changed` tells the views to ask again
// when the decode ends. The cache holds a bounded number of entries and
// evicts the least recently used one; a failed decode is remembered until
// its entry goes.
//
// A view that asks for its images once per paint brackets the paint with
// begin_frame(): entries asked for since then are never evicted, so a frame
// that needs more images than the capacity grows the cache for that frame
// instead of evicting and decoding the same images over and over.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

#include <QImage>
#include <QObject>

#include "core/error.h"

namespace sv::app::clipboard {

struct ImageKey {
  std::string path;
  std::optional<std::uint64_t> discriminator;  // keys that differ only in it are apart
  std::uint32_t width = 0;                     // device pixels
  std::uint32_t height = 0;
  bool fit = false;  // keep the aspect ratio inside width x height
  friend bool operator==(const ImageKey&, const ImageKey&) = default;
};

struct ImageKeyHash {
  std::size_t operator()(const ImageKey& key) const noexcept;
};

enum class ImageState : std::uint8_t { Loading, Ready, Failed };

struct ImageAnswer {
  ImageState state = ImageState::Loading;
  QImage image;  // when ready
};

struct CacheStats {
  std::size_t entries = 0;
  std::uint64_t decoded = 0;
  std::uint64_t failed = 0;
  std::uint64_t evicted = 0;
  friend bool operator==(const CacheStats&, const CacheStats&) = default;
};

inline constexpr std::uint32_t kMaxImageSide = 16384;
inline constexpr std::uint64_t kMaxImagePixels = std::uint64_t{8192} * 8192;
inline constexpr int kDecodeAllocationMiB = 256;

// The image of a file at a target size, as 32-bit BGRA pixels with straight
// alpha (QImage::Format_ARGB32). Fit keeps the aspect ratio inside the
// target. On Windows every format but WebP and ICO is decoded by the Windows
// Imaging Component (os/win/wic_decoder.h), with the same limits and errors.
// Blocking; for background threads and the image viewer.
[[nodiscard]] Result<QImage> decode_image(const std::string& path, std::uint32_t width,
                                          std::uint32_t height, bool fit);

class SvImageCache final : public QObject {
  Q_OBJECT

 public:
  using Decoder = std::function<Result<QImage>(const ImageKey&)>;

  explicit SvImageCache(std::size_t capacity = 64, QObject* parent = nullptr);
  // With another decoder than decode_image (tests count and hold decodes).
  SvImageCache(std::size_t capacity, Decoder decoder, QObject* parent = nullptr);
  ~SvImageCache() override;

  ImageAnswer get(const ImageKey& key);
  // Releases every image; decodes still running are dropped when they end.
  void clear();
  // Starts a paint: what it asks for is kept until the next one.
  void begin_frame();
  [[nodiscard]] CacheStats stats() const;
  [[nodiscard]] std::size_t capacity() const { return capacity_; }

 Q_SIGNALS:
  void changed();

 private:
  struct Entry {
    ImageState state = ImageState::Loading;
    QImage image;
    std::uint64_t ticket = 0;  // the decode a Loading entry waits for
    std::uint64_t last_used = 0;
  };

  void make_room();
  void store(const ImageKey& key, std::uint64_t ticket, Result<QImage> result);

  std::size_t capacity_;
  Decoder decoder_;
  std::unordered_map<ImageKey, Entry, ImageKeyHash> entries_;
  std::uint64_t tick_ = 0;
  std::uint64_t frame_start_ = UINT64_MAX;  // no frames: nothing is held back
  std::uint64_t next_ticket_ = 1;
  std::uint64_t decoded_ = 0;
  std::uint64_t failed_ = 0;
  std::uint64_t evicted_ = 0;
};

}  // namespace sv::app::clipboard
