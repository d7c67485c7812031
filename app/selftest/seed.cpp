/*
 * Builds reproducible clipboard records from a record number z and stores them through the capture
 * path. seed_records_task first makes sure the seed files exist, then counts down to record 0, and
 * for each number has seed_snapshot choose an image, a file list or a text before the core
 * captures it. No clock or random source goes into the content, so the same number and file list
 * describe the same record on every run. One SeedResult is shared along the way: seed_snapshot
 * adds the image counts, the task adds the persisted records and the elapsed time.
 */
#include "app/selftest/seed.h"

#include <fmt/format.h>

#include <QImage>
#include <algorithm>
#include <array>
#include <chrono>
#include <fstream>
#include <system_error>

#include "core/clipboard/image_codec.h"
#include "core/clipboard/ingest.h"
#include "core/ops/items.h"
#include "core/root/core_root.h"
#include "core/settings/clipboard.h"

namespace sv::app::selftest {
namespace {

namespace clip = sv::core::clipboard;

constexpr std::array<const char*, 5> kSeedFiles = {"notes.txt", "report.pdf", "draft.docx",
                                                   "sheet.xlsx", "archive.zip"};
// Image records past the first six rotate through these sizes by (z / 9) % 3: z = 58 gives 0, z =
// 67 gives 1 and z = 76 gives 2.
constexpr std::array<std::pair<int, int>, 3> kImageSizes = {
    {{1280, 720}, {1920, 1080}, {2560, 1440}}};
constexpr std::pair<int, int> kFourK = {3840, 2160};

// Paints tiles of 48 by 48 pixels, roughly four in five a smooth gradient and the rest noise.
// Gradients compress well as PNG and noise hardly at all, so the noisy tiles account for much of
// the encoded size.
Result<clip::ClipboardImage> seed_image(std::uint64_t z, int width, int height) {
  QImage image(width, height, QImage::Format_RGB888);
  const auto blue = static_cast<std::uint8_t>((z * 37) % 256);
  for (int y = 0; y < height; ++y) {
    // QImage may pad its rows to a multiple of four bytes, so each row's start is asked for and
    // not computed from the width.
    std::uint8_t* line = image.scanLine(y);
    for (int x = 0; x < width; ++x) {
      // At 3840x2160 the tile column is at most 79 and the tile row at most 44, so they fill
      // separate bytes below bit 16, where the low 16 bits of z begin.
      const std::uint32_t key = (static_cast<std::uint32_t>(y / 48) << 8) ^
                                static_cast<std::uint32_t>(z << 16) ^
                                static_cast<std::uint32_t>(x / 48);
      const std::uint64_t hash = fmix64(key);
      std::uint8_t* pixel = line + static_cast<std::ptrdiff_t>(x) * 3;
      if (hash % 5 != 0) {
        pixel[0] = static_cast<std::uint8_t>(x * 255 / width);
        pixel[1] = static_cast<std::uint8_t>(y * 255 / height);
        pixel[2] = blue;
      } else {
        // x stays below 2^20, so x and the shifted y do not overlap and each pixel of a tile gets
        // its own input.
        const std::uint64_t n =
            fmix64(static_cast<std::uint64_t>(x) ^ (static_cast<std::uint64_t>(y) << 20) ^ hash);
        pixel[0] = static_cast<std::uint8_t>(n);
        pixel[1] = static_cast<std::uint8_t>(n >> 8);
        pixel[2] = static_cast<std::uint8_t>(n >> 16);
      }
    }
  }
  // The record number as a bar code over the top rows.
  for (int y = 0; y < std::min(height, 8); ++y) {
    std::uint8_t* line = image.scanLine(y);
    // Sixteen bars of 16 pixels show the low 16 bits of z, lowest bit at the left; numbers that
    // differ by 65536 share a bar code.
    for (int b = 0; b < 16; ++b) {
      const std::uint8_t value = (z >> b) & 1 ? 255 : 0;
      for (int x = 16 * b; x < std::min(width, 16 * b + 16); ++x) {
        std::fill_n(line + static_cast<std::ptrdiff_t>(x) * 3, 3, value);
      }
    }
  }
  auto png = clip::encode_png(image);
  if (!png) return sv::fail(std::move(png).error().context("seed image encode"));
  return clip::ClipboardImage{std::move(*png), static_cast<std::uint32_t>(width),
                              static_cast<std::uint32_t>(height)};
}

std::string seed_text(std::uint64_t z) {
  switch (z % 7) {
    case 0:
      return fmt::format("https://example.com/skelvoran/seed/{}?ref=memory", z);
    case 1:
      return fmt::format("斯凯沃内存验收第 {} 条：中文内容，包含标点、数字 {} 和一些常见词语。", z,
                         z);
    case 2: {
      std::string text;
      const std::string piece = fmt::format("seed {}: ", z);
      // Gives 40 to 99 repeats.
      for (std::uint64_t i = 0; i < z % 60 + 40; ++i) text += piece;
      return text;
    }
    default:
      return fmt::format("skelvoran memory seed record {} with a short line of text", z);
  }
}

}  // namespace

// Each step can be undone (a shifted xor, or a product with an odd constant modulo 2^64), so
// different inputs give different results.
std::uint64_t fmix64(std::uint64_t k) {
  k ^= k >> 33;
  k *= 0xff51afd7ed558ccdULL;
  k ^= k >> 33;
  k *= 0xc4ceb9fe1a85ec53ULL;
  k ^= k >> 33;
  return k;
}

Result<std::vector<std::filesystem::path>> ensure_seed_files(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  // The error code decides, because create_directories also returns false for a folder that
  // already exists.
  if (error) return sv::fail("could not create " + folder.string() + ": " + error.message());
  std::vector<std::filesystem::path> paths;
  for (const char* name : kSeedFiles) {
    const std::filesystem::path path = folder / name;
    if (!std::filesystem::exists(path, error)) {
      std::ofstream out(path, std::ios::binary);
      out << name;
      // The flush pushes the buffered bytes out before the stream is tested; a failed open shows
      // up here too.
      if (!out.flush()) return sv::fail("could not write " + path.string());
    }
    paths.push_back(path);
  }
  return paths;
}

Result<clip::ClipboardSnapshot> seed_snapshot(std::uint64_t z,
                                              const std::vector<std::filesystem::path>& files,
                                              SeedResult& result) {
  // Images are tested before files, so a number that fits both is an image: 157 % 9 = 4 and 157 %
  // 50 = 7.
  if (z % 9 == 4) {
    // Covers the first six image records: 4, 13, 22, 31, 40 and 49.
    const bool four_k = z < 54;
    const auto [width, height] = four_k ? kFourK : kImageSizes[(z / 9) % 3];
    SV_TRY(auto image, seed_image(z, width, height));
    ++result.images;
    if (four_k) ++result.four_k;
    // Must be read before the move below empties the image.
    result.image_bytes += image.png.size();
    return clip::ClipboardSnapshot{clip::ImageSnapshot{std::move(image)}};
  }
  if (z % 50 == 7) {
    clip::FilesSnapshot snapshot;
    // z % 50 == 7 implies z % 5 == 2, so this asks for three paths; a shorter list lowers the
    // count.
    const std::size_t count = std::min<std::size_t>(z % 5 + 1, files.size());
    for (std::size_t i = 0; i < count; ++i) snapshot.paths.push_back(files[i].string());
    return clip::ClipboardSnapshot{std::move(snapshot)};
  }
  clip::TextSnapshot text{seed_text(z), std::nullopt, std::nullopt};
  if (z % 11 == 5) text.rtf = fmt::format("{{\\rtf1\\ansi {{\\b seed {}}} rtf record}}", z);
  if (z % 11 == 3) text.html = fmt::format("<p><b>seed {}</b> <i>html</i> record</p>", z);
  return clip::ClipboardSnapshot{std::move(text)};
}

// The parameters are taken by value because the coroutine frame has to own them across each
// suspension.
asio::awaitable<Result<SeedResult>> seed_records_task(std::shared_ptr<core::root::CoreRoot> root,
                                                      std::uint64_t count,
                                                      std::filesystem::path folder) {
  const auto started = std::chrono::steady_clock::now();
  SeedResult result;
  SV_CO_TRY(auto files, ensure_seed_files(folder));
  // i runs one ahead of z, since an unsigned z counted down to 0 could not end the loop with z >=
  // 0.
  for (std::uint64_t i = count; i > 0; --i) {
    const std::uint64_t z = i - 1;
    SV_CO_TRY(auto snapshot, seed_snapshot(z, files, result));
    SV_CO_TRY(const bool persisted,
              co_await core::ops::root_capture_snapshot_task(root, std::move(snapshot)));
    // The image counts rise when a snapshot is built, this one when the core reports it persisted,
    // so images can exceed the image records kept.
    if (persisted) ++result.records;
  }
  result.elapsed_ms =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - started)
                                     .count());
  co_return result;
}

}  // namespace sv::app::selftest
