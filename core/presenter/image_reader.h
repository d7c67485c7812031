#pragma once

// Opening an image file for decoding with limits, so that a file announcing
// a huge picture fails to decode instead of allocating.

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QSize>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "core/error.h"

namespace sv::core::presenter {

inline constexpr int kImageMaxWidth = 16384;
inline constexpr int kImageMaxHeight = 16384;
inline constexpr int kImageMaxAllocationMb = 256;

// A reader over an open file that guesses the format from the content.
class LimitedImageReader {
 public:
  explicit LimitedImageReader(std::unique_ptr<QFile> file);

  // The stored dimensions, before any orientation, or an error when the
  // format is not recognised.
  [[nodiscard]] Result<QSize> size();
  // Whether the stored orientation turns the picture by 90 or 270 degrees.
  [[nodiscard]] bool turns_sideways();
  // Decodes, refusing pictures beyond the limits.
  [[nodiscard]] Result<QImage> read();

 private:
  std::unique_ptr<QFile> file_;
  QImageReader reader_;
};

[[nodiscard]] Result<std::unique_ptr<LimitedImageReader>> open_image_limited(
    const std::filesystem::path& path);

}  // namespace sv::core::presenter
