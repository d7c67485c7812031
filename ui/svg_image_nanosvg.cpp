// SVG drawings rendered by nanosvg, for the build whose Qt has no Svg module.
//
// nanosvg reads a subset of SVG: paths and basic shapes, groups, gradients,
// the presentation attributes (also on the root <svg>, where the Lucide
// drawings keep them) and inline styles. Its paint for "currentColor" is an
// opaque grey; the icons are masks (render_svg_mask), so only the coverage
// counts. Its XML reader is forgiving, so the document is first checked to
// be well-formed with an <svg> root, as Qt Svg requires.
#include <algorithm>
#include <cmath>
#include <memory>

#include <QXmlStreamReader>

#include "ui/svg_image.h"

#define NANOSVG_IMPLEMENTATION
#define NANOSVGRAST_IMPLEMENTATION
#include <nanosvg.h>

namespace {

// The rasteriser's one use of floorf makes the fixed-point position and step
// of an edge (1024 units a pixel) and converts them to int. An edge almost
// horizontal that meets a sample row has a step of its length over a height
// close to 0, which no int holds: the conversion is undefined. The floor is
// held to a range that no pixel of the image reaches, so that the step and
// the position, and their sum, stay ints; a NaN becomes 0.
constexpr float kFixedPointReach = 536870912.0F;  // 2^29

float fixed_point_floor(float value) {
  if (std::isnan(value)) return 0.0F;
  return std::clamp(std::floor(value), -kFixedPointReach, kFixedPointReach);
}

}  // namespace

#define floorf fixed_point_floor
#include <nanosvgrast.h>
#undef floorf

namespace sv::ui {

namespace {

// Whether `svg` is a well-formed XML document whose root element is <svg>.
bool is_svg_document(const QByteArray& svg) {
  QXmlStreamReader reader(svg);
  bool root_seen = false;
  while (!reader.atEnd()) {
    if (reader.readNext() == QXmlStreamReader::StartElement && !root_seen) {
      if (reader.name() != QLatin1String("svg")) return false;
      root_seen = true;
    }
  }
  return root_seen && !reader.hasError();
}

// nanosvg's rasterizer keeps edges in fixed point on 32-bit integers and
// looks colours of gradients up by float index: a shape far outside the
// image, a stroke or miter of absurd size, or a gradient whose transform or
// stops are not tame finite numbers would overflow those, so such shapes are
// left out.
constexpr float kMaxReach = 1e5F;  // device pixels around the image
constexpr float kMaxGradientTransform = 1e6F;
constexpr float kMaxMiterLimit = 10.0F;
constexpr float kPointTolerance = 0.001F;  // device pixels
constexpr qsizetype kUrlReadSlack = 64;

bool tame(float value, float limit) { return std::isfinite(value) && std::abs(value) <= limit; }

bool tame_paint(const NSVGpaint& paint) {
  if (paint.type != NSVG_PAINT_LINEAR_GRADIENT && paint.type != NSVG_PAINT_RADIAL_GRADIENT) {
    return true;
  }
  const NSVGgradient& gradient = *paint.gradient;
  if (!tame(gradient.fx, kMaxGradientTransform) || !tame(gradient.fy, kMaxGradientTransform)) {
    return false;
  }
  for (const float entry : gradient.xform) {
    if (!tame(entry, kMaxGradientTransform)) return false;
  }
  for (int i = 0; i < gradient.nstops; ++i) {
    if (!std::isfinite(gradient.stops[i].offset)) return false;
  }
  return true;
}

void leave_out_untame_shapes(NSVGimage& drawing, float scale, float left, float top) {
  for (NSVGshape* shape = drawing.shapes; shape != nullptr; shape = shape->next) {
    shape->miterLimit = std::min(shape->miterLimit, kMaxMiterLimit);
    bool drawn = tame_paint(shape->fill) && tame_paint(shape->stroke) &&
                 tame(shape->strokeWidth * scale, kMaxReach);
    for (int i = 0; i < 4 && drawn; ++i) {
      drawn = tame(shape->bounds[i] * scale + (i % 2 == 0 ? left : top), kMaxReach);
    }
    if (!drawn) shape->flags &= static_cast<unsigned char>(~NSVG_FLAGS_VISIBLE);
  }
}

struct ImageDeleter {
  void operator()(NSVGimage* image) const { nsvgDelete(image); }
};
struct RasterizerDeleter {
  void operator()(NSVGrasterizer* rasterizer) const { nsvgDeleteRasterizer(rasterizer); }
};

}  // namespace

QImage render_svg_image(const QByteArray& svg, QSize device_size) {
  const QSize size = svg_image_size(device_size);
  if (size.isEmpty() || !is_svg_document(svg)) return {};
  // nanosvg parses in place, up to a NUL: a deep copy of the bytes. Its
  // reader of "url(" values copies up to a ")" or 63 characters, past the
  // end of the value if need be: a tail of NULs keeps those reads inside.
  QByteArray text(svg.constData(), svg.size());
  text.append(kUrlReadSlack, '\0');
  const std::unique_ptr<NSVGimage, ImageDeleter> drawing(nsvgParse(text.data(), "px", 96.0F));
  if (!drawing) return {};
  // nanosvg writes RGBA bytes with straight alpha.
  QImage image(size, QImage::Format_RGBA8888);
  image.fill(Qt::transparent);
  const float width = drawing->width;
  const float height = drawing->height;
  // A document without a size or any shape draws nothing.
  if (std::isfinite(width) && std::isfinite(height) && width > 0 && height > 0) {
    const float scale = std::min(static_cast<float>(size.width()) / width,
                                 static_cast<float>(size.height()) / height);
    const float left = (static_cast<float>(size.width()) - width * scale) / 2;
    const float top = (static_cast<float>(size.height()) - height * scale) / 2;
    leave_out_untame_shapes(*drawing, scale, left, top);
    const std::unique_ptr<NSVGrasterizer, RasterizerDeleter> rasterizer(nsvgCreateRasterizer());
    if (!rasterizer) return {};
    // Lucide draws its dots as strokes 0.01 units long with round caps, and
    // the rasterizer merges points closer than its distance tolerance: at
    // the default (0.01 pixels) the dots of a small icon vanish.
    rasterizer->distTol = kPointTolerance;
    nsvgRasterize(rasterizer.get(), drawing.get(), left, top, scale, image.bits(), image.width(),
                  image.height(), static_cast<int>(image.bytesPerLine()));
  }
  return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace sv::ui
