/*
 * Turns image files into ARGB32 pixels at a requested size and keeps the results in a map keyed by
 * path, discriminator, size and fit. A miss in get() stores a Loading entry under a fresh ticket;
 * a pool thread then runs the decoder and posts the result to the UI thread, where store() accepts
 * it only if the entry still carries that ticket. The pool thread works on copies of the key,
 * ticket and decoder, so the map needs no lock as long as the cache is used on the UI thread.
 * Ticks, raised by each lookup, order the entries for eviction.
 */
#include "app/clipboard/list/image_cache.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QPointer>
#include <QThreadPool>

#include "app/bridge/ui_task.h"
#include "core/clipboard/image_files.h"
#include "core/fs/guarded_read.h"
#include "core/log/log.h"
#include "core/log/targets.h"
#include "ui/hash_mix.h"

#include <filesystem>

#if defined(_WIN32)
#include <cstring>

#include "os/win/wic_decoder.h"
#endif

namespace sv::app::clipboard {

namespace {

// Runs before the file is read, so a bad target costs no I/O. Both limits count: 9000x9000 passes
// the side limit but is 81,000,000 pixels, over the 67,108,864 allowed. The side limit also keeps
// the later casts to int in range.
Result<void> check_target(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return fail(fmt::format("empty target size {}x{}", width, height));
  if (width > kMaxImageSide || height > kMaxImageSide) {
    return fail(fmt::format("image dimensions exceed the limit of {} px: {}x{}", kMaxImageSide,
                            width, height));
  }
  if (std::uint64_t{width} * height > kMaxImagePixels) {
    return fail(fmt::format("image memory limit exceeded: {}x{} is more than {} pixels", width,
                            height, kMaxImagePixels));
  }
  return {};
}

// Never returns 0: a 1x5000 image fitted into 16x16 has the ratio 0.0032, so its width rounds to 0
// and is raised to 1.
std::uint32_t scaled_side(double side, double ratio) {
  const double value = std::round(side * ratio);
  return static_cast<std::uint32_t>(
      std::clamp(value, 1.0, static_cast<double>(std::numeric_limits<std::uint32_t>::max())));
}

#if defined(_WIN32)
// Windows decodes through its imaging component, scaling the compressed
// source to the target; WebP and ICO stay with Qt's readers.
Result<QImage> decode_with_wic(const std::string& path, std::uint32_t width, std::uint32_t height,
                               bool fit) {
  // The bytes go in as UTF-8; a plain std::string would be read in the Windows code page and break
  // non-ASCII names.
  const std::filesystem::path file(std::u8string(path.begin(), path.end()));
  SV_TRY(const os::win::BgraImage pixels, os::win::decode_image_file(file, width, height, fit));
  QImage image(static_cast<int>(pixels.width), static_cast<int>(pixels.height),
               QImage::Format_ARGB32);
  if (image.isNull()) return fail("invalid WIC pixel buffer");
  const std::size_t row = std::size_t{pixels.width} * 4;
  for (std::uint32_t y = 0; y < pixels.height; ++y) {
    std::memcpy(image.scanLine(static_cast<int>(y)), pixels.pixels.data() + y * row, row);
  }
  return image;
}
#endif

}  // namespace

// Adding 1 keeps a discriminator of 0 from hashing like an absent one. A collision only costs
// time, since the map still compares whole keys.
std::size_t ImageKeyHash::operator()(const ImageKey& key) const noexcept {
  std::uint64_t seed = std::hash<std::string>{}(key.path);
  ui::hash_mix(seed, key.discriminator ? std::hash<std::uint64_t>{}(*key.discriminator) + 1 : 0);
  ui::hash_mix(seed, key.width);
  ui::hash_mix(seed, key.height);
  ui::hash_mix(seed, key.fit ? 1 : 0);
  return static_cast<std::size_t>(seed);
}

Result<QImage> decode_image(const std::string& path, std::uint32_t width, std::uint32_t height,
                            bool fit) {
  SV_TRY(check_target(width, height));
  // Read guarded: a FIFO or a device in place of a thumbnail or an icon must
  // not hold a decoding thread for good.
  auto bytes =
      core::fs::read_guarded_file(std::filesystem::path(std::u8string(path.begin(), path.end())),
                                  core::clipboard::kMaxImageFileBytes);
  if (!bytes) return fail(std::move(bytes).error());
  // The buffer only points at these bytes and the reader at the buffer, so both must stay alive
  // until read() is done.
  QByteArray data = QByteArray::fromStdString(*bytes);
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  // The format the name suggests, else the one the content shows.
  QImageReader reader(&buffer, QFileInfo(QString::fromStdString(path)).suffix().toLatin1());
  reader.setDecideFormatFromContent(true);
  // The limit matches the pixel limit: 8192 x 8192 pixels of 4 bytes are 256 MiB. It is a static
  // setting of QImageReader, so it applies to every reader in the process.
  reader.setAllocationLimit(kDecodeAllocationMiB);
  if (!reader.canRead()) return fail(reader.errorString().toStdString());
#if defined(_WIN32)
  if (const QByteArray format = reader.format(); format != "webp" && format != "ico") {
    return decode_with_wic(path, width, height, fit);
  }
#endif
  // The size comes from the reader before the pixels are decoded, so an oversized source is
  // refused before its image is allocated. A valid QSize may still have a zero side, which would
  // divide by zero in the ratio below.
  const QSize source = reader.size();
  if (source.isValid()) {
    if (source.width() == 0 || source.height() == 0) return fail("empty source image");
    const auto sw = static_cast<std::uint32_t>(source.width());
    const auto sh = static_cast<std::uint32_t>(source.height());
    if (sw > kMaxImageSide || sh > kMaxImageSide) {
      return fail(
          fmt::format("image dimensions exceed the limit of {} px: {}x{}", kMaxImageSide, sw, sh));
    }
    if (std::uint64_t{sw} * sh > kMaxImagePixels) {
      return fail(fmt::format("image memory limit exceeded: {}x{} is more than {} pixels", sw, sh,
                              kMaxImagePixels));
    }
    if (fit) {
      // The smaller ratio makes both sides fit: 4000x1000 into 64x64 gives min(0.016, 0.064), so
      // 64x16. Small sources grow: 16x16 into 64x64 gets the ratio 4.
      const double ratio =
          std::min(static_cast<double>(width) / sw, static_cast<double>(height) / sh);
      width = scaled_side(sw, ratio);
      height = scaled_side(sh, ratio);
    }
    // Scaling while decoding: formats that can (JPEG) never hold the full
    // image; the others are scaled right after.
    reader.setScaledSize(QSize(static_cast<int>(width), static_cast<int>(height)));
  }
  QImage image = reader.read();
  if (image.isNull()) return fail(reader.errorString().toStdString());
  if (!source.isValid()) {
    // A format that tells its size only once decoded.
    if (image.width() > static_cast<int>(kMaxImageSide) ||
        image.height() > static_cast<int>(kMaxImageSide)) {
      return fail(fmt::format("image dimensions exceed the limit of {} px: {}x{}", kMaxImageSide,
                              image.width(), image.height()));
    }
    // Width and height are still the requested box here, because the block above was skipped.
    if (fit) {
      const double ratio = std::min(static_cast<double>(width) / image.width(),
                                    static_cast<double>(height) / image.height());
      width = scaled_side(image.width(), ratio);
      height = scaled_side(image.height(), ratio);
    }
  }
  const QSize target(static_cast<int>(width), static_cast<int>(height));
  // A fitted target already has the right proportions, so ignoring the aspect ratio distorts only
  // when fit is off.
  if (image.size() != target) {
    image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  // ARGB32 is blue, green, red, alpha in memory on little-endian machines.
  return image.convertToFormat(QImage::Format_ARGB32);
}

SvImageCache::SvImageCache(std::size_t capacity, QObject* parent)
    : SvImageCache(
          capacity,
          [](const ImageKey& key) {
            return decode_image(key.path, key.width, key.height, key.fit);
          },
          parent) {}

// A capacity of 0 counts as 1.
SvImageCache::SvImageCache(std::size_t capacity, Decoder decoder, QObject* parent)
    : QObject(parent),
      capacity_(std::max<std::size_t>(capacity, 1)),
      decoder_(std::move(decoder)) {}

SvImageCache::~SvImageCache() = default;

// A hit renews the entry's tick, also while it is Loading or Failed, so a repeated ask starts no
// second decode. A key with a zero side is answered Failed without being stored.
ImageAnswer SvImageCache::get(const ImageKey& key) {
  ++tick_;
  if (auto it = entries_.find(key); it != entries_.end()) {
    it->second.last_used = tick_;
    return {it->second.state, it->second.image};
  }
  if (key.width == 0 || key.height == 0) return {ImageState::Failed, {}};
  // Before the insertion, so that the new entry cannot be picked as the victim.
  make_room();
  const std::uint64_t ticket = next_ticket_++;
  entries_.emplace(key, Entry{ImageState::Loading, {}, ticket, tick_});
  QPointer<SvImageCache> self(this);
  // The decoder is copied in, so it outlives a cache destroyed during the decode. The pointer to
  // the cache is only followed in the posted task, and the shared result keeps that task copyable.
  QThreadPool::globalInstance()->start([self, key, ticket, decoder = decoder_] {
    auto result = std::make_shared<Result<QImage>>(decoder(key));
    bridge::detail::post_to_ui([self, key, ticket, result] {
      // A cache that is gone drops the result quietly.
      if (self) self->store(key, ticket, std::move(*result));
    });
  });
  return {ImageState::Loading, {}};
}

// Loops because a frame may have left the cache over capacity: with capacity 2 and three old
// entries, two go, leaving room for the one about to be added.
void SvImageCache::make_room() {
  while (entries_.size() >= capacity_) {
    auto victim = entries_.end();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->second.last_used >= frame_start_) continue;  // the current frame needs it
      if (victim == entries_.end() || it->second.last_used < victim->second.last_used) victim = it;
    }
    if (victim == entries_.end()) return;  // everything is in use: grow for this frame
    // A Loading victim's decode still ends; its result finds no entry.
    entries_.erase(victim);
    ++evicted_;
  }
}

// The ticket matters when a key was dropped and asked for again during its first decode: the late
// first result finds an entry, but with a newer ticket, and is ignored.
void SvImageCache::store(const ImageKey& key, std::uint64_t ticket, Result<QImage> result) {
  auto it = entries_.find(key);
  if (it == entries_.end() || it->second.ticket != ticket) return;  // evicted or cleared
  if (result) {
    ++decoded_;
    it->second.state = ImageState::Ready;
    it->second.image = std::move(*result);
  } else {
    ++failed_;
    core::log::warn(core::log::target::kClipboardImageCache, "image {} could not be decoded: {}",
                    key.path, result.error().full());
    it->second.state = ImageState::Failed;
  }
  // Sent for failures too, so that views stop showing the image as loading; a dropped result sends
  // nothing.
  Q_EMIT changed();
}

// Tickets keep counting up, so a decode from before the clear cannot match an entry made after it.
// The entries removed here do not count as evicted.
void SvImageCache::clear() { entries_.clear(); }

// The next lookup gets tick_ + 1, so that one and all later ones are held: after tick 15 the frame
// starts at 16.
void SvImageCache::begin_frame() { frame_start_ = tick_ + 1; }

// The entry count includes Loading and Failed entries; the other three are totals since
// construction.
CacheStats SvImageCache::stats() const { return {entries_.size(), decoded_, failed_, evicted_}; }

}  // namespace sv::app::clipboard
