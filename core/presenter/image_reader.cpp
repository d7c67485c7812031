/*
 * Opens an image through a guarded descriptor and decodes it with QImageReader under size limits.
 * open_image_limited hands the descriptor to a QFile, which LimitedImageReader then owns together
 * with the reader on top of it. read() goes through size() first, so oversized dimensions are
 * refused before any pixels are decoded.
 */
#include "core/presenter/image_reader.h"

#include <QImageIOHandler>

#include "core/fs/guarded_read.h"
#include "core/fs/path_text.h"

namespace sv::core::presenter {

LimitedImageReader::LimitedImageReader(std::unique_ptr<QFile> file)
    : file_(std::move(file)), reader_(file_.get()) {
  reader_.setDecideFormatFromContent(true);
  // Keeps the decoded picture in its stored orientation, matching size(); turns_sideways() reports
  // the rotation separately.
  reader_.setAutoTransform(false);
  // In Qt this limit is static and applies to the whole process. It also catches pictures within
  // the dimension limits: 16384 by 16384 at 4 bytes per pixel needs 1024 MB.
  reader_.setAllocationLimit(kImageMaxAllocationMb);
}

Result<QSize> LimitedImageReader::size() {
  if (!reader_.canRead()) return fail("unrecognised image format");
  return reader_.size();
}

bool LimitedImageReader::turns_sideways() {
  // Qt's 270-degree value includes the 90-degree bit, so one test covers both.
  return reader_.transformation().testFlag(QImageIOHandler::TransformationRotate90);
}

Result<QImage> LimitedImageReader::read() {
  SV_TRY(auto dimensions, size());
  if (!dimensions.isValid() || dimensions.width() > kImageMaxWidth ||
      dimensions.height() > kImageMaxHeight) {
    return fail("image dimensions exceed the decoding limits");
  }
  QImage image = reader_.read();
  if (image.isNull()) return fail("failed to decode image: " + reader_.errorString().toStdString());
  return image;
}

Result<std::unique_ptr<LimitedImageReader>> open_image_limited(const std::filesystem::path& path) {
  // Opened guarded: a FIFO or a device named like an image is refused rather
  // than waited on or read without end.
  auto fd = fs::open_guarded_file(path);
  if (!fd) {
    return fail(std::move(fd).error().context("failed to open image " + core::fs::path_utf8(path)));
  }
  auto file = std::make_unique<QFile>(QString::fromStdString(core::fs::path_utf8(path)));
  // Opening by descriptor avoids a second lookup of the path. On failure fd has not been released
  // and still owns the descriptor.
  if (!file->open(fd->get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    return fail("failed to open image " + core::fs::path_utf8(path) + ": " +
                file->errorString().toStdString());
  }
  (void)fd->release();  // the file closes it from now on
  return std::make_unique<LimitedImageReader>(std::move(file));
}

}  // namespace sv::core::presenter
