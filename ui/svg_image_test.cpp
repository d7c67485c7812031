/*
 * Renders small SVG documents written inline, and the compiled-in icons, and checks single pixels
 * or the total coverage of the result. The tests go through render_svg_image and render_svg_mask
 * alone, so they hold whichever renderer is built in. Sample points lie away from antialiased
 * edges or carry a tolerance, since renderers may differ there.
 */
#include "ui/svg_image.h"

#include <climits>
#include <cmath>

#include <gtest/gtest.h>

#include <QStringList>

#include "ui/asset_source.h"
#include "ui/inline_icon.h"

namespace sv::ui {
namespace {

// Both strings go in unescaped, the attributes inside the root tag and the body between the tags,
// so a caller can also build malformed documents.
QByteArray svg_of(const char* attributes, const char* body) {
  return QByteArray(R"(<svg xmlns="http://www.w3.org/2000/svg" )") + attributes + ">" + body +
         "</svg>";
}

int alpha_at(const QImage& image, int x, int y) { return qAlpha(image.pixel(x, y)); }

// The share of pixels with any coverage.
double covered_share(const QImage& image) {
  // Each comparison adds 0 or 1, so a faintly touched edge pixel counts as much as a full one. The
  // division below needs an image that is not empty.
  int covered = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) covered += alpha_at(image, x, y) > 0;
  }
  return static_cast<double>(covered) / (image.width() * image.height());
}

TEST(SvgImage, BytesThatAreNoDrawingGiveNoImage) {
  // The image signature has a NUL after its eighth byte, where QByteArray stops reading. The last
  // two cases begin as proper drawings but leave the root or the rect unclosed, so a renderer that
  // accepts partial documents would fail here.
  const char* cases[] = {
      "",
      "plain text",
      "\x89PNG\r\n\x1a\n\0\0\0\rIHDR",
      R"(<html xmlns="http://www.w3.org/1999/xhtml"><body/></html>)",
      R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path d="M0 0h24v24z"/>)",
      R"(<svg xmlns="http://www.w3.org/2000/svg"><rect width="4" height="4"></svg>)",
  };
  for (const char* bytes : cases) {
    SCOPED_TRACE(bytes);
    EXPECT_TRUE(render_svg_image(QByteArray(bytes), QSize(16, 16)).isNull());
    // The mask has to hand the null image on instead of painting on it.
    EXPECT_TRUE(render_svg_mask(QByteArray(bytes), QSize(16, 16), Qt::red).isNull());
  }
}

TEST(SvgImage, SizesArePositiveAndAbsurdOnesScaledDown) {
  struct Case {
    QSize requested;
    QSize given;
  };
  // The last case scales 2 down to almost nothing, which rounds to 0 and is raised to 1; the one
  // before it halves both sides.
  const Case cases[] = {
      {{24, 24}, {24, 24}},
      {{0, 24}, {}},
      {{24, -1}, {}},
      {{kMaxSvgImageSide, kMaxSvgImageSide}, {kMaxSvgImageSide, kMaxSvgImageSide}},
      {{2 * kMaxSvgImageSide, kMaxSvgImageSide}, {kMaxSvgImageSide, kMaxSvgImageSide / 2}},
      {{INT_MAX, 2}, {kMaxSvgImageSide, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.requested.width() << "x" << c.requested.height());
    EXPECT_EQ(svg_image_size(c.requested), c.given);
  }
  const QByteArray square = svg_of(R"(viewBox="0 0 1 1")", R"(<rect width="1" height="1"/>)");
  EXPECT_TRUE(render_svg_image(square, QSize(0, 0)).isNull());
  // Shows that the renderer allocates the limited size and not the requested one, which would be
  // over two thousand million pixels wide.
  const QImage wide = render_svg_image(square, QSize(INT_MAX, 2));
  EXPECT_EQ(wide.size(), QSize(kMaxSvgImageSide, 1));
}

TEST(SvgImage, TheDrawingFitsCentredWithItsColours) {
  // A 20 x 10 drawing, blue with a white right half, in a square.
  const QByteArray wide = svg_of(R"(width="20" height="10" viewBox="0 0 20 10")",
                                 R"(<rect width="20" height="10" fill="#2563eb"/>)"
                                 R"(<rect x="10" width="10" height="10" fill="#ffffff"/>)");
  // The scale is the smaller of 32/20 and 32/10, so 1.6: the drawing becomes 32 x 16 and is moved
  // down by (32 - 16) / 2 = 8 rows.
  const QImage image = render_svg_image(wide, QSize(32, 32));
  ASSERT_EQ(image.size(), QSize(32, 32));
  EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
  // Rows 8 to 23 are covered, the bands above and below stay clear.
  EXPECT_EQ(alpha_at(image, 16, 3), 0);
  EXPECT_EQ(alpha_at(image, 16, 28), 0);
  // The colours meet at column 16, so columns 4 and 27 are well clear of the blended seam and can
  // be compared exactly.
  EXPECT_EQ(image.pixelColor(4, 16), QColor(0x25, 0x63, 0xeb));
  EXPECT_EQ(image.pixelColor(27, 16), QColor(Qt::white));
  // The first and last columns are covered too, so the drawing fills the full width.
  EXPECT_EQ(alpha_at(image, 0, 12), 255);
  EXPECT_EQ(alpha_at(image, 31, 20), 255);
}

TEST(SvgImage, PresentationAttributesOfTheRootReachEveryShape) {
  // As the Lucide drawings keep them: an outline only, in the current colour.
  const QByteArray outline =
      svg_of(R"(width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="currentColor" )"
             R"(stroke-width="2" stroke-linecap="round" stroke-linejoin="round")",
             R"(<rect x="4" y="4" width="16" height="16"/>)");
  // At two pixels a unit the left edge lies at x 8 and its stroke is 4 pixels wide, covering 6 to
  // 10. Column 8 is therefore fully covered, while columns 2 and 24 are clear of it.
  const QImage image = render_svg_mask(outline, QSize(48, 48), QColor(200, 0, 0));
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.pixelColor(8, 24), QColor(200, 0, 0));  // on the left edge
  EXPECT_EQ(alpha_at(image, 24, 24), 0);                  // the inside is not filled
  EXPECT_EQ(alpha_at(image, 2, 24), 0);                   // nor the outside
}

TEST(SvgImage, RoundCapsOfAlmostEmptyStrokesDrawDotsAtSmallSizes) {
  // How Lucide draws the dot of "info" and the keys of "keyboard".
  const QByteArray dot = svg_of(R"(viewBox="0 0 24 24" fill="none" stroke="#000" stroke-width="2" )"
                                R"(stroke-linecap="round")",
                                R"(<path d="M12 12h.01"/>)");
  // At 16 pixels the 0.01 unit line is about 0.007 pixels long, at 48 it is 0.02: one length on
  // each side of a 0.01 pixel merging tolerance.
  for (const int size : {16, 48}) {
    SCOPED_TRACE(size);
    const QImage image = render_svg_mask(dot, QSize(size, size), Qt::black);
    ASSERT_FALSE(image.isNull());
    // At least half the area of a disc one stroke wide, around the middle.
    const double radius = size / 24.0;
    double covered = 0;
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        const double alpha = alpha_at(image, x, y) / 255.0;
        covered += alpha;
        // Tests the pixel's centre against a square around the middle, with one pixel to spare for
        // antialiasing; anything beyond must be fully clear.
        if (std::abs(x + 0.5 - size / 2.0) > radius + 1 ||
            std::abs(y + 0.5 - size / 2.0) > radius + 1) {
          EXPECT_EQ(alpha, 0) << x << "," << y;
        }
      }
    }
    // For 16 pixels the radius is 0.67 and the disc's area about 1.4 pixels, so a total coverage
    // above 0.7 passes. Summing alpha instead of counting pixels keeps this fair for a dot spread
    // thinly over four pixels.
    EXPECT_GT(covered, 0.5 * 3.14159 * radius * radius);
  }
}

TEST(SvgImage, TheMaskKeepsCoverageAndFillRules) {
  const QByteArray faint = svg_of(R"(viewBox="0 0 10 10")",
                                  R"(<rect width="10" height="10" fill="#000" opacity="0.5"/>)");
  // The document's black must vanish and its half opacity remain: 0.5 of 255 is about 128.
  // pixelColor undoes the premultiplication, so blue reads 255 again despite the alpha.
  const QImage half = render_svg_mask(faint, QSize(10, 10), QColor(0, 0, 255));
  ASSERT_FALSE(half.isNull());
  const QColor centre = half.pixelColor(5, 5);
  EXPECT_NEAR(centre.alpha(), 128, 3);
  EXPECT_EQ(centre.blue(), 255);
  EXPECT_EQ(centre.red(), 0);

  // The warning glyph's bar is cut out of its disc (even-odd).
  const QImage warning = render_svg_mask(kWarningGlyphSvg, QSize(64, 64), Qt::black);
  ASSERT_FALSE(warning.isNull());
  EXPECT_EQ(alpha_at(warning, 32, 24), 0);    // inside the bar
  EXPECT_EQ(alpha_at(warning, 32, 9), 255);   // the disc above it
  EXPECT_EQ(alpha_at(warning, 20, 32), 255);  // the disc beside it
  EXPECT_EQ(alpha_at(warning, 1, 1), 0);      // outside the disc
}

TEST(SvgImage, EveryCompiledInDrawingDraws) {
  QStringList files = builtin_icon_files();
  files += own_icon_files();
  // Guards against empty lists, with which the loop would pass without testing anything.
  ASSERT_GT(files.size(), 50);
  for (const QString& path : files) {
    SCOPED_TRACE(path.toStdString());
    const AssetLoad load = asset_load(path);
    // Must stop the test here, as the bytes are dereferenced next.
    ASSERT_TRUE(load.bytes);
    const QImage mask = render_svg_mask(*load.bytes, QSize(32, 32), Qt::black);
    // Also catches a failed rendering, since a null image has size 0 x 0.
    ASSERT_EQ(mask.size(), QSize(32, 32));
    // Something is drawn, and outlines stay outlines (the logo is the one
    // drawing that fills its square).
    const double share = covered_share(mask);
    // Of 1024 pixels at least 21 must be touched, and for all but the logo at most 819. A stroke
    // icon wrongly filled in can pass the upper limit, which is what it watches for.
    EXPECT_GT(share, 0.02);
    if (path != QLatin1String("icons/app-logo.svg")) {
      EXPECT_LT(share, 0.8);
    }
  }
}

// The outcome of each document is left open, a null image or one of the right size; the real check
// is that every rendering returns.
TEST(SvgImage, HostileDocumentsDrawOrFailButNeverCrash) {
  QByteArray nested;
  for (int i = 0; i < 5000; ++i) nested += "<g opacity=\"0.9\">";
  nested += R"(<rect width="4" height="4"/>)";
  for (int i = 0; i < 5000; ++i) nested += "</g>";
  QByteArray many_attributes = "<rect width=\"4\" height=\"4\"";
  // The names a0 to a399 must differ, because a repeated attribute is not well-formed XML and the
  // document would be refused before its attributes were handled.
  for (int i = 0; i < 400; ++i) many_attributes += " a" + QByteArray::number(i) + "=\"1\"";
  many_attributes += "/>";
  QByteArray many_stops = R"(<defs><linearGradient id="g">)";
  // All stops share one offset, so neighbouring stops have no distance between them to blend over.
  for (int i = 0; i < 2000; ++i) many_stops += R"(<stop offset="0.5" stop-color="#f00"/>)";
  // The custom delimiter is needed because the text contains a closing parenthesis followed by a
  // quote, which would end a plain raw string.
  many_stops += R"svg(</linearGradient></defs><rect width="8" height="8" fill="url(#g)"/>)svg";
  QByteArray long_path = "<path d=\"M0 0";
  // At 8 pixels a unit each step is 0.008 pixels across and down, so the path is made of 20000
  // segments that are tiny on their own but add up to 20 units.
  for (int i = 0; i < 20000; ++i) long_path += " l1e-3 1e-3";
  long_path += "\"/>";
  // After the four long documents come sizes of zero, below zero and beyond float (1e39), an
  // unclosed url, extreme strokes, arcs and transforms, and coordinates that are not numbers.
  const QByteArray cases[] = {
      svg_of(R"(viewBox="0 0 8 8")", nested.constData()),
      svg_of(R"(viewBox="0 0 8 8")", many_attributes.constData()),
      svg_of(R"(viewBox="0 0 8 8")", many_stops.constData()),
      svg_of(R"(viewBox="0 0 8 8")", long_path.constData()),
      svg_of(R"(viewBox="0 0 0 0")", R"(<rect width="4" height="4"/>)"),
      svg_of(R"(viewBox="0 0 8 8")", R"(<rect width="4" height="4" fill="url(#g"/>)"),
      svg_of(R"(width="-5" height="1e39")", R"(<rect width="4" height="4"/>)"),
      svg_of(R"(viewBox="0 0 8 8")", R"(<rect width="1e38" height="1e38" stroke="#000" )"
                                     R"(stroke-width="1e30"/>)"),
      svg_of(R"(viewBox="0 0 8 8")",
             R"(<path stroke="#000" stroke-dasharray="1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1" )"
             R"(stroke-width="1e-30" d="M0 0L8 8"/>)"),
      svg_of(R"(viewBox="0 0 8 8")", R"(<path d="M 0 0 a 1e30 1e-30 90 1 1 8 8 z"/>)"),
      svg_of(R"(viewBox="1e-45 1e-45 1e-45 1e-45")", R"(<circle r="1"/>)"),
      svg_of(R"(viewBox="0 0 8 8")",
             R"(<polygon points="0,0 8,0 8,8 0 8 4 4 1e38,-1e38 nan,nan inf"/>)"),
      svg_of(R"svg(viewBox="0 0 8 8" transform="matrix(1e30 0 0 1e30 0 0)")svg",
             R"svg(<g transform="scale(0) rotate(1e30) translate(1,2,3,4,5,6,7,8,9)">)svg"
             R"svg(<ellipse rx="-1" ry="1e38"/></g>)svg"),
  };
  for (const QByteArray& svg : cases) {
    // Shortened because the nested document alone is over 100,000 bytes.
    SCOPED_TRACE(svg.left(120).toStdString());
    const QImage image = render_svg_mask(svg, QSize(64, 64), Qt::black);
    if (!image.isNull()) {
      EXPECT_EQ(image.size(), QSize(64, 64));
    }
  }
}

// An edge far longer than it is high that meets a sample row has a step per
// row beyond any int in the rasteriser's fixed point; the shape still draws
// where it lies.
TEST(SvgImage, AnAlmostHorizontalEdgeDrawsItsShape) {
  // One unit is one pixel here. The top edge falls 0.00002 over a length of 2000, a step of 100
  // million pixels a row, or about 1e11 in units of 1/1024 pixel, where an int ends near 2.1e9.
  const QImage image =
      render_svg_mask(svg_of(R"(viewBox="0 0 8 8")",
                             R"(<path d="M-1000 0.09999 L1000 0.10001 L1000 4 L-1000 4z"/>)"),
                      QSize(8, 8), Qt::black);
  ASSERT_FALSE(image.isNull());
  for (int x = 0; x < 8; ++x) {
    SCOPED_TRACE(x);
    // Row 0 is left out because the edge crosses it near 0.1 and covers it only in part; row 4,
    // just below the shape's lower edge, is left unchecked.
    for (int y = 1; y < 4; ++y) EXPECT_EQ(alpha_at(image, x, y), 255);
    for (int y = 5; y < 8; ++y) EXPECT_EQ(alpha_at(image, x, y), 0);
  }
}

}  // namespace
}  // namespace sv::ui
