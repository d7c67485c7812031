#pragma once

// SVG drawings to images: the one place where SVG bytes become pixels. Linux
// draws them with Qt Svg (svg_image_qt.cpp); the Windows build, whose Qt has
// no Svg module, with nanosvg (svg_image_nanosvg.cpp).

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>

namespace sv::ui {

// The longest side of a drawing's image, in device pixels.
inline constexpr int kMaxSvgImageSide = 4096;

// The image size that a request for `device_size` gets: empty when a side is
// not positive, else the request scaled down, its shape kept, until no side
// passes kMaxSvgImageSide.
[[nodiscard]] QSize svg_image_size(QSize device_size);

// `svg` drawn into a transparent image of svg_image_size(device_size) device
// pixels (ARGB32 premultiplied), scaled to fit with its aspect ratio kept and
// centred. A null image when the bytes are no SVG document or the size is
// empty.
[[nodiscard]] QImage render_svg_image(const QByteArray& svg, QSize device_size);

// The drawing as a mask: the image of render_svg_image with every covered
// pixel in `color`, at the coverage of the drawing. Icons are drawn this way,
// so the colours inside the document never matter.
[[nodiscard]] QImage render_svg_mask(const QByteArray& svg, QSize device_size, const QColor& color);

}  // namespace sv::ui
