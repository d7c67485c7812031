/*
 * Turns image files and recognised text lines into what the viewer paints and prints, and keeps no
 * state of its own between calls. A picture goes from its header size through the decode plan to
 * the decode, which turns the pixels last, so planned sizes are always those before the rotation.
 * Text lines first gain measured character boundaries and offsets into the joined text; the
 * overlay step then uses these to place coloured quads on the stage. The title, the key table and
 * the checkerboard are independent steps that depend on their arguments alone, apart from the
 * title's translation.
 */
#include "app/viewers/image_viewer_parts.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>

#include <QPainter>
#include <QTextLayout>
#include <QTransform>

#include "app/clipboard/model/display_helpers.h"
#include "app/clipboard/list/image_cache.h"
#include "app/clipboard/model/text_highlight.h"
#include "app/i18n/i18n.h"
#include "core/fs/path_text.h"
#include "core/presenter/image_reader.h"
#include "ui/fonts.h"

namespace sv::app::viewers {
namespace {

// The font that measures the relative widths of a line's characters; the
// size on screen comes from the line's quadrilateral.
constexpr qreal kMeasureFontPixels = 16;
constexpr qreal kCheckerSquare = 12;

// Rounds to the nearest pixel but never to 0: the sides 0.03 and 0.02 both become 1. The upper
// bound keeps the cast defined, since converting a double beyond the integer's range is undefined.
std::uint32_t target_side(double side) {
  const double rounded = std::round(side);
  return static_cast<std::uint32_t>(
      std::clamp(rounded, 1.0, static_cast<double>(std::numeric_limits<std::uint32_t>::max())));
}

// Whether some corner lies on the stage's side of each of its four edges.
bool reaches_stage(const Quad& quad, float vw, float vh) {
  // Different corners may pass the four tests, so a quad that covers the whole stage with every
  // corner outside it is kept. The test is generous: a slanted quad near a stage corner can pass
  // without touching the stage, but one that fails lies wholly beyond one edge.
  const auto any = [&quad](auto test) { return std::any_of(quad.begin(), quad.end(), test); };
  return any([](const clipboard::PointF& p) { return p.x >= 0; }) &&
         any([vw](const clipboard::PointF& p) { return p.x <= vw; }) &&
         any([](const clipboard::PointF& p) { return p.y >= 0; }) &&
         any([vh](const clipboard::PointF& p) { return p.y <= vh; });
}

// Returns one more fraction than there are characters: 4 characters give 0, 0.25, 0.5, 0.75 and 1.
// With none, the divisor is raised to 1, so the result is a single 0 instead of 0 / 0.
std::vector<float> evenly_spread(std::size_t characters) {
  std::vector<float> boundaries(characters + 1);
  const float count = static_cast<float>(std::max<std::size_t>(characters, 1));
  for (std::size_t k = 0; k <= characters; ++k) boundaries[k] = static_cast<float>(k) / count;
  return boundaries;
}

}  // namespace

Result<OpenedOriginal> viewer_open_original(const std::filesystem::path& path) {
  SV_TRY(auto reader, core::presenter::open_image_limited(path));
  SV_TRY(const QSize size, reader->size());
  // A negative side makes a QSize invalid, and a side of zero or less makes it empty. Refusing
  // both here also keeps the casts to unsigned below exact.
  if (!size.isValid() || size.isEmpty()) {
    return fail("the image file " + core::fs::path_utf8(path) + " tells no pixel size");
  }
  OpenedOriginal opened{path, static_cast<std::uint32_t>(size.width()),
                        static_cast<std::uint32_t>(size.height()), std::nullopt};
  // The overload with an error code does not throw. When the length can't be read, the picture
  // still opens and only its byte size stays empty.
  std::error_code error;
  if (const std::uintmax_t length = std::filesystem::file_size(path, error); !error) {
    opened.byte_size = length;
  }
  return opened;
}

DecodeTarget viewer_decode_target(std::uint32_t width, std::uint32_t height, float scale) {
  // The added 1 keeps the division below defined for a 0 × 0 picture.
  const double longest = std::max({width, height, std::uint32_t{1}});
  // One factor serves both sides, so the proportions hold up to rounding. For 20000 × 10000 at
  // scale 1 it is 8192 / 20000 = 0.4096, which gives 8192 × 4096; at scale 0.05 the scale itself
  // is the smallest and gives 1000 × 500.
  const double render_scale =
      std::min({static_cast<double>(scale), 1.0, kViewerMaxDecodeSide / longest});
  return {target_side(width * render_scale), target_side(height * render_scale)};
}

bool viewer_keeps_rendered(const RenderedImage* rendered, DecodeTarget target,
                           std::uint8_t rotation) {
  // Only widths are compared, because both sizes belong to one picture and share its proportions.
  // A picture 2000 wide serves targets from 1000 to 2000. The doubling is done in 64 bits so that
  // a large target can't wrap round.
  return rendered != nullptr && rendered->rotation == rotation &&
         rendered->size.width >= target.width &&
         std::uint64_t{rendered->size.width} <= std::uint64_t{target.width} * 2;
}

QImage rotate_quarter_turns(const QImage& image, int turns) {
  // In C++ the remainder keeps the sign of the dividend, so -1 % 4 is -1; adding 4 and reducing
  // again makes it 3, which is one turn back.
  const int quarter = ((turns % 4) + 4) % 4;
  if (quarter == 0) return image;
  // Qt turns by whole quarters pixel for pixel, clockwise on screen.
  return image.transformed(QTransform().rotate(90.0 * quarter));
}

bool has_transparent_pixel(const QImage& image) {
  if (!image.hasAlphaChannel()) return false;
  // The scan reads each row as QRgb values, which needs 32-bit pixels with alpha that are not
  // premultiplied; other formats are converted to a copy first.
  const QImage pixels = image.format() == QImage::Format_ARGB32
                            ? image
                            : image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < pixels.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
    for (int x = 0; x < pixels.width(); ++x) {
      // The first pixel that is not opaque ends the scan, so a fully opaque picture with an alpha
      // channel is the slowest case.
      if (qAlpha(row[x]) != 255) return true;
    }
  }
  return false;
}

Result<RenderedImage> viewer_decode(const std::filesystem::path& path, DecodeTarget target,
                                    std::uint8_t rotation) {
  SV_TRY(QImage decoded,
         clipboard::decode_image(core::fs::path_utf8(path), target.width, target.height, false));
  QImage turned = rotate_quarter_turns(decoded, rotation);
  // After a real turn this frees the unturned pixels before the conversion below allocates another
  // copy. With no turn both images share the same data and nothing is freed.
  decoded = QImage();
  // Scanned before the conversion, because the premultiplied format has an alpha channel for every
  // picture and would defeat the quick answer for formats without one.
  const bool transparent = has_transparent_pixel(turned);
  return RenderedImage{target, turned.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                       rotation, transparent};
}

Result<RenderedImage> viewer_decode_thumbnail(const std::filesystem::path& path,
                                              std::uint8_t rotation) {
  // The box that thumbnails are made for.
  constexpr std::uint32_t kThumbnailBox = 300;
  SV_TRY(QImage decoded,
         clipboard::decode_image(core::fs::path_utf8(path), kThumbnailBox, kThumbnailBox, true));
  QImage turned = rotate_quarter_turns(decoded, rotation);
  // Taken from the unturned image, since the size in a RenderedImage is the one before the
  // rotation. It is the size that came out of the decode, not the box.
  const DecodeTarget size{static_cast<std::uint32_t>(decoded.width()),
                          static_cast<std::uint32_t>(decoded.height())};
  const bool transparent = has_transparent_pixel(turned);
  return RenderedImage{size, turned.convertToFormat(QImage::Format_ARGB32_Premultiplied), rotation,
                       transparent};
}

std::string viewer_title(const OpenedOriginal* opened, std::uint8_t rotation, std::size_t index,
                         std::size_t count) {
  if (opened == nullptr) return i18n::i18n_text("preview:viewer.title");
  // An odd number of quarter turns swaps the sides: 1920 × 1080 turned once reads 1080 × 1920.
  const bool sideways = rotation % 2 == 1;
  std::string title = fmt::format("{} × {}", sideways ? opened->height : opened->width,
                                  sideways ? opened->width : opened->height);
  std::string extension = opened->path.extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  // Only ASCII letters change, whatever the locale, so the bytes of a multi-byte character pass
  // through untouched.
  std::transform(extension.begin(), extension.end(), extension.begin(), [](char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  });
  if (!extension.empty()) title += " · " + extension;
  // The length is capped before the cast to a signed type, where a larger value would turn
  // negative.
  if (opened->byte_size) {
    title += " · " + clipboard::format_byte_size(static_cast<std::int64_t>(std::min<std::uint64_t>(
                         *opened->byte_size, std::numeric_limits<std::int64_t>::max())));
  }
  if (count > 1) title += fmt::format(" · {} / {}", index + 1, count);
  return title;
}

std::optional<ViewerKey> viewer_key_action(int key, Qt::KeyboardModifiers modifiers) {
  const bool control = modifiers.testFlag(Qt::ControlModifier);
  const bool plain = !control && !modifiers.testFlag(Qt::AltModifier);
  // These keys have modifier rules of their own and return in every case, so a C without Control
  // never reaches the plain table below. Escape works with any modifiers.
  switch (key) {
    case Qt::Key_Escape:
      return ViewerKey::Escape;
    case Qt::Key_Space:
      if (plain && modifiers.testFlag(Qt::ShiftModifier)) return ViewerKey::Close;
      return std::nullopt;
    case Qt::Key_A:
      if (control) return ViewerKey::SelectAll;
      return std::nullopt;
    case Qt::Key_C:
      if (control) return ViewerKey::Copy;
      return std::nullopt;
    case Qt::Key_S:
      if (control) return ViewerKey::Save;
      return std::nullopt;
    default:
      break;
  }
  if (!plain) return std::nullopt;
  switch (key) {
    case Qt::Key_Left:
      return ViewerKey::Previous;
    case Qt::Key_Right:
      return ViewerKey::Next;
    case Qt::Key_Equal:
    case Qt::Key_Plus:
      return ViewerKey::ZoomIn;
    case Qt::Key_Minus:
      return ViewerKey::ZoomOut;
    case Qt::Key_0:
      return ViewerKey::Fit;
    case Qt::Key_1:
      return ViewerKey::ActualSize;
    case Qt::Key_R:
      return ViewerKey::Rotate;
    case Qt::Key_T:
      return ViewerKey::ToggleText;
    case Qt::Key_Q:
      return ViewerKey::ScanQr;
    default:
      return std::nullopt;
  }
}

std::vector<float> text_boundaries(std::string_view text) {
  const QString line = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  // Where each character (scalar value) begins, in UTF-16 units.
  std::vector<int> starts;
  // A surrogate pair counts as one character and an unpaired half as one of its own: "a😀b" has the
  // starts 0, 1 and 3.
  for (int at = 0; at < line.size();) {
    starts.push_back(at);
    at += line.at(at).isHighSurrogate() && at + 1 < line.size() && line.at(at + 1).isLowSurrogate()
              ? 2
              : 1;
  }
  QTextLayout layout(line, ui::ui_font(kMeasureFontPixels));
  QTextOption option;
  // Without wrapping, the single line created below holds the whole text, so its width can serve
  // as the divisor for every position.
  option.setWrapMode(QTextOption::NoWrap);
  layout.setTextOption(option);
  layout.beginLayout();
  QTextLine laid = layout.createLine();
  layout.endLayout();
  if (!laid.isValid()) return evenly_spread(starts.size());
  const qreal width = laid.naturalTextWidth();
  // Qt leaves trailing spaces out of the natural width, so a line of blanks has none to divide by.
  // Written this way, the test also catches a NaN.
  if (!(width > 0)) return evenly_spread(starts.size());
  std::vector<float> boundaries;
  boundaries.reserve(starts.size() + 1);
  for (const int start : starts) {
    // The caret before a trailing space can lie past the natural width; the clamp holds such
    // positions at 1.
    const qreal x = laid.cursorToX(start);
    boundaries.push_back(static_cast<float>(std::clamp(x / width, 0.0, 1.0)));
  }
  boundaries.push_back(1.0f);
  // A right-to-left line runs the other way; the caret search needs the
  // fractions in order.
  if (!std::is_sorted(boundaries.begin(), boundaries.end())) return evenly_spread(starts.size());
  return boundaries;
}

ViewerTextLines build_text_lines(const std::vector<TextLine>& lines) {
  ViewerTextLines built;
  built.lines.reserve(lines.size());
  std::size_t start = 0;
  for (const TextLine& line : lines) {
    ViewerTextLine viewer_line{std::make_shared<const TextLine>(line), text_boundaries(line.text),
                               start};
    // The total ends at the last character, without a separator after it. "ab" and "cde" start at
    // 0 and 3, and the total is 6.
    built.total = start + viewer_line.characters();
    start = built.total + 1;  // the separator
    built.lines.push_back(std::move(viewer_line));
  }
  return built;
}

bool same_text_lines(const ViewerTextLines& a, const ViewerTextLines& b) {
  if (a.total != b.total || a.lines.size() != b.lines.size()) return false;
  for (std::size_t i = 0; i < a.lines.size(); ++i) {
    const ViewerTextLine& x = a.lines[i];
    const ViewerTextLine& y = b.lines[i];
    if (x.start != y.start || x.boundaries != y.boundaries) return false;
    // One line missing on one side only is a difference; this check also lets the next one read
    // both quads when x has a line.
    if ((x.line == nullptr) != (y.line == nullptr)) return false;
    if (x.line && x.line->quad != y.line->quad) return false;
  }
  return true;
}

std::vector<OverlayPolygon> viewer_overlay_polygons(const OverlayRequest& request) {
  std::vector<OverlayPolygon> polygons;
  const auto keep = [&](const Quad& quad, const QColor& color) {
    if (reaches_stage(quad, request.viewport_width, request.viewport_height)) {
      polygons.push_back({quad, color});
    }
  };
  if (request.show) {
    auto quads = clipboard::text_line_quads(request.lines, request.rect);
    while (const auto quad = quads.next()) keep(*quad, request.line_color);
  }
  // An empty or reversed range adds nothing. Selection parts follow the lines in the result, so
  // drawing it in order puts the selection on top.
  if (request.range && request.range->first < request.range->second) {
    auto quads = clipboard::text_selection_quads(request.lines, request.range->first,
                                                 request.range->second, request.rect);
    while (const auto quad = quads.next()) keep(*quad, request.selection_color);
  }
  return polygons;
}

void paint_checkerboard(QPainter& painter, const QRectF& visible, const QColor& first,
                        const QColor& second) {
  if (visible.isEmpty()) return;
  painter.fillRect(visible, first);
  // Rounding up counts the squares that are cut at the far edges: a height of 30 gives 2.5, so 3
  // rows.
  const auto rows = static_cast<int>(std::ceil(visible.height() / kCheckerSquare));
  const auto columns = static_cast<int>(std::ceil(visible.width() / kCheckerSquare));
  for (int r = 0; r < rows; ++r) {
    // Odd rows start one column later, which makes the pattern alternate: row 0 fills columns 0
    // and 2, row 1 fills column 1.
    for (int c = r % 2; c < columns; c += 2) {
      const QRectF square(visible.x() + kCheckerSquare * c, visible.y() + kCheckerSquare * r,
                          kCheckerSquare, kCheckerSquare);
      // The intersection cuts the last squares so that nothing is painted outside the visible
      // part.
      painter.fillRect(square & visible, second);
    }
  }
}

}  // namespace sv::app::viewers
