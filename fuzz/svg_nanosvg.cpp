// The SVG drawing of the Windows build, whose Qt has no Svg module: any
// bytes draw into an image of the size asked for, or give a null image,
// both as an image and as a tinted mask; nanosvg's parser and rasteriser
// run under the sanitizers on what the drawing code lets through.
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/gui_application.h"
#include "ui/svg_image.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sv::fuzz::start_offscreen_gui();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the size: a square of up to 64 device pixels a
  // side, or with bit 6 half as high.
  const int side = 1 + (data[0] & 0x3F);
  const QSize device_size(side, (data[0] & 0x40) != 0 ? 1 + side / 2 : side);
  const QByteArray svg(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
  const QImage image = sv::ui::render_svg_image(svg, device_size);
  if (!image.isNull() && image.size() != sv::ui::svg_image_size(device_size)) std::abort();
  const QImage mask = sv::ui::render_svg_mask(svg, device_size, Qt::red);
  if (mask.isNull() != image.isNull()) std::abort();
  return 0;
}
