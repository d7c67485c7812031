// The image viewer's steps without a window: the decode plan and its keep
// band, the quarter turns and the transparency scan, opening a header, the
// title, the key table, the recognised lines with their boundaries, the
// overlay polygons and the checkerboard.

#include "app/viewers/image_viewer_parts.h"

#include <gtest/gtest.h>

#include <QPainter>

#include "app/i18n/i18n.h"
#include "core/fs/path_text.h"
#include "testing/temp_dir.h"

namespace sv::app::viewers {
namespace {

// The scale is a float, and 0.05f widens to slightly more than 0.05, so 20000 times it lies just
// above 1000. Rounding to the nearest gives the expected 1000, where rounding up would give 1001.
TEST(ViewerDecodePlan, NeverAboveTheImageNorAbove8192) {
  struct Case {
    std::uint32_t width, height;
    float scale;
    DecodeTarget target;
  };
  const Case cases[] = {
      {20000, 10000, 0.05f, {1000, 500}},  // the fit of a huge image
      {20000, 10000, 1.0f, {8192, 4096}},  // its longest side at most 8192
      {800, 600, 8.0f, {800, 600}},        // never above its own resolution
      {4000, 3000, 0.5f, {2000, 1500}},
      {3, 2, 0.01f, {1, 1}},  // at least one pixel a side
      {0, 0, 1.0f, {1, 1}},
  };
  // The size and scale are streamed into the message, because the line of the check is the same
  // for every case.
  for (const Case& c : cases) {
    EXPECT_EQ(viewer_decode_target(c.width, c.height, c.scale), c.target)
        << c.width << "x" << c.height << " at " << c.scale;
  }
}

TEST(ViewerDecodePlan, APictureServesFromHalfToItsWidth) {
  // The image itself stays null, since the decision reads only the size and the rotation.
  const RenderedImage rendered{{2000, 1500}, {}, 0, false};
  struct Case {
    std::uint32_t target_width;
    std::uint8_t rotation;
    bool keep;
  };
  // The cases sit on both edges of the band. Twice 1000 is exactly 2000 and still serves; twice
  // 999 is 1998, so the picture is too large; 2001 asks for more than it has. The last case has a
  // width that passes unturned, so only the rotation can refuse it.
  const Case cases[] = {{1100, 0, true}, {1000, 0, true},  {999, 0, false},
                        {2000, 0, true}, {2001, 0, false}, {1100, 1, false}};
  for (const Case& c : cases) {
    // The target height of 1 fits none of the widths, which shows that the height plays no part.
    EXPECT_EQ(viewer_keeps_rendered(&rendered, {c.target_width, 1}, c.rotation), c.keep)
        << c.target_width << " turned " << int(c.rotation);
  }
  // With no picture on screen yet, nothing can be kept.
  EXPECT_FALSE(viewer_keeps_rendered(nullptr, {1000, 750}, 0));
}

// A 3 × 2 picture whose pixels tell where they came from.
QImage numbered() {
  QImage image(3, 2, QImage::Format_ARGB32);
  for (int y = 0; y < 2; ++y) {
    // Red carries the column (0, 40, 80) and green the row (0, 40), so all six pixels differ and a
    // mirrored or misplaced result can't pass as a turn.
    for (int x = 0; x < 3; ++x) image.setPixel(x, y, qRgb(x * 40, y * 40, 200));
  }
  return image;
}

TEST(ViewerDecode, QuarterTurnsMovePixelsClockwise) {
  const QImage source = numbered();
  for (int turns = 0; turns < 4; ++turns) {
    SCOPED_TRACE(turns);
    const QImage turned = rotate_quarter_turns(source, turns);
    // Odd turns swap the sides. This is an assertion that ends the test, because the reads below
    // would fall outside an image of the wrong shape.
    ASSERT_EQ(turned.size(), turns % 2 ? QSize(2, 3) : QSize(3, 2));
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 3; ++x) {
        // 90°: (x, y) to (height - 1 - y, x); 180° and 270° follow.
        const QPoint to = turns == 1   ? QPoint(1 - y, x)
                          : turns == 2 ? QPoint(2 - x, 1 - y)
                          : turns == 3 ? QPoint(y, 2 - x)
                                       : QPoint(x, y);
        // Every source pixel is followed to its new place. The top left pixel, for example, goes
        // to the top right (1, 0) after one turn, to the bottom right (2, 1) after two and to the
        // bottom left (0, 2) after three.
        EXPECT_EQ(turned.pixel(to), source.pixel(x, y)) << x << "," << y;
      }
    }
  }
}

TEST(ViewerDecode, OneTranslucentPixelMakesThePictureTransparent) {
  QImage image(4, 4, QImage::Format_ARGB32);
  image.fill(qRgba(10, 20, 30, 255));
  EXPECT_FALSE(has_transparent_pixel(image));
  // The last pixel of the last row is the only translucent one, so the scan has to reach the end
  // of both loops to find it.
  image.setPixel(3, 3, qRgba(10, 20, 30, 128));
  EXPECT_TRUE(has_transparent_pixel(image));
  // The pixels of this image are never set: the answer has to come from the format, which has no
  // alpha channel.
  EXPECT_FALSE(has_transparent_pixel(QImage(4, 4, QImage::Format_RGB32)));
}

TEST(ViewerDecode, OpensTheHeaderAndDecodesTurned) {
  const sv::testing::TempDir dir;
  const auto path = dir / "wide.png";
  QImage image(300, 100, QImage::Format_ARGB32);
  image.fill(qRgba(0, 128, 255, 255));
  // One clear pixel in the corner of an opaque picture. It has to leave its mark through the PNG
  // file and the decode at half size for the transparency check below to hold.
  image.setPixel(0, 0, qRgba(0, 0, 0, 0));
  ASSERT_TRUE(image.save(QString::fromStdString(core::fs::path_utf8(path)), "PNG"));

  const Result<OpenedOriginal> opened = viewer_open_original(path);
  ASSERT_TRUE(opened) << opened.error().full();
  EXPECT_EQ(opened->width, 300u);
  EXPECT_EQ(opened->height, 100u);
  EXPECT_EQ(opened->byte_size, std::filesystem::file_size(path));

  // The target is given before the turn, as half of 300 × 100. The pixels come back as 50 × 150,
  // while the recorded size stays 150 × 50, so it can be compared with later targets whatever the
  // rotation.
  const Result<RenderedImage> decoded = viewer_decode(path, {150, 50}, 1);
  ASSERT_TRUE(decoded) << decoded.error().full();
  EXPECT_EQ(decoded->image.size(), QSize(50, 150));  // turned once
  EXPECT_EQ(decoded->size, (DecodeTarget{150, 50}));
  EXPECT_TRUE(decoded->transparent);

  const Result<OpenedOriginal> missing = viewer_open_original(dir / "gone.png");
  EXPECT_FALSE(missing);
  // The file exists and has a picture's extension, but its content is plain text, so opening must
  // fail on the bytes and not on the name.
  sv::testing::write_file(dir / "text.png", "not a picture");
  EXPECT_FALSE(viewer_open_original(dir / "text.png"));
}

TEST(ViewerDecode, ASourceOverTheDecodeLimitOpensButDoesNotDecode) {
  const sv::testing::TempDir dir;
  const auto path = dir / "strip.png";
  // The strip is longer than the 16384 that the error below names, yet only 2 pixels high, so the
  // test needs little memory.
  QImage image(17000, 2, QImage::Format_RGB32);
  image.fill(Qt::white);
  ASSERT_TRUE(image.save(QString::fromStdString(core::fs::path_utf8(path)), "PNG"));
  const Result<OpenedOriginal> opened = viewer_open_original(path);
  ASSERT_TRUE(opened) << opened.error().full();
  // The target is small: 17000 × 0.05 is 850, and 2 × 0.05 rounds to 0 and is raised to 1. The
  // refusal below therefore comes from the size of the source, not from the size asked for.
  const DecodeTarget target = viewer_decode_target(opened->width, opened->height, 0.05f);
  const Result<RenderedImage> decoded = viewer_decode(path, target, 0);
  ASSERT_FALSE(decoded);
  // Looking for the limit in the text tells this refusal from a decode that failed for some other
  // reason.
  EXPECT_NE(decoded.error().full().find("16384"), std::string::npos) << decoded.error().full();
}

TEST(ViewerTitle, SizeTypeBytesAndPlace) {
  // The language is set for the whole process, so the test sets it before comparing translated
  // text and puts English back at its end for the tests that follow.
  i18n::set_current_language(core::InterfaceLanguage::EnUS);
  // The file need not exist, because the title is built from these fields alone. The length is 2 ×
  // 1024 × 1024 bytes, which reads as 2.0 MB.
  const OpenedOriginal photo{"/data/clipboard-images/origin/shot.png", 1920, 1080, 2097152};
  EXPECT_EQ(viewer_title(&photo, 0, 2, 5), "1920 × 1080 · PNG · 2.0 MB · 3 / 5");
  EXPECT_EQ(viewer_title(&photo, 1, 2, 5), "1080 × 1920 · PNG · 2.0 MB · 3 / 5");
  // Two quarter turns leave the sides in place, and a single entry shows no position.
  EXPECT_EQ(viewer_title(&photo, 2, 0, 1), "1920 × 1080 · PNG · 2.0 MB");
  // With no extension and no known length, both parts vanish together with their separators.
  const OpenedOriginal bare{"/data/blob", 1920, 1080, std::nullopt};
  EXPECT_EQ(viewer_title(&bare, 0, 0, 1), "1920 × 1080");
  EXPECT_EQ(viewer_title(nullptr, 0, 0, 3), "Image Viewer");
  i18n::set_current_language(core::InterfaceLanguage::ZhCN);
  EXPECT_EQ(viewer_title(nullptr, 0, 0, 3), "大图预览");
  i18n::set_current_language(core::InterfaceLanguage::EnUS);
}

TEST(ViewerKeys, TheTable) {
  using K = ViewerKey;
  const Qt::KeyboardModifiers none = Qt::NoModifier;
  struct Case {
    int key;
    Qt::KeyboardModifiers modifiers;
    std::optional<ViewerKey> action;
  };
  // An empty action stands for a key the viewer leaves alone. The keypad modifier passes like
  // Shift, because only Control and Alt make a press other than plain, while Shift with Control
  // and Space fails for the Control.
  const Case cases[] = {
      {Qt::Key_Escape, none, K::Escape},
      {Qt::Key_Escape, Qt::ControlModifier, K::Escape},
      {Qt::Key_Space, Qt::ShiftModifier, K::Close},
      {Qt::Key_Space, none, {}},
      {Qt::Key_Space, Qt::ShiftModifier | Qt::ControlModifier, {}},
      {Qt::Key_Left, none, K::Previous},
      {Qt::Key_Right, Qt::ShiftModifier, K::Next},  // Shift does not matter
      {Qt::Key_Right, Qt::AltModifier, {}},
      {Qt::Key_Equal, none, K::ZoomIn},
      {Qt::Key_Plus, Qt::ShiftModifier, K::ZoomIn},
      {Qt::Key_Plus, Qt::KeypadModifier, K::ZoomIn},
      {Qt::Key_Minus, none, K::ZoomOut},
      {Qt::Key_0, none, K::Fit},
      {Qt::Key_1, none, K::ActualSize},
      {Qt::Key_R, none, K::Rotate},
      {Qt::Key_R, Qt::ControlModifier, {}},
      {Qt::Key_T, none, K::ToggleText},
      {Qt::Key_Q, none, K::ScanQr},
      {Qt::Key_A, Qt::ControlModifier, K::SelectAll},
      {Qt::Key_A, none, {}},
      {Qt::Key_C, Qt::ControlModifier, K::Copy},
      {Qt::Key_C, none, {}},
      {Qt::Key_S, Qt::ControlModifier, K::Save},
      {Qt::Key_X, none, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(viewer_key_action(c.key, c.modifiers), c.action)
        << std::hex << c.key << " " << c.modifiers.toInt();
  }
}

// The corners run clockwise from the top left, as fractions of the picture: from 0.1 to 0.9 across
// and 0.1 high. Only the top differs between lines, so tests can stack them or move one.
TextLine line(std::string text, float top = 0.1f) {
  return {std::move(text),
          Quad{{{0.1f, top}, {0.9f, top}, {0.9f, top + 0.1f}, {0.1f, top + 0.1f}}}};
}

TEST(ViewerText, LinesCountCharactersAndOneSeparatorEach) {
  const ViewerTextLines two = build_text_lines({line("ab"), line("cde", 0.3f)});
  ASSERT_EQ(two.lines.size(), 2u);
  // Two characters have three boundaries: the start of each and the end of the line.
  EXPECT_EQ(two.lines[0].boundaries.size(), 3u);
  EXPECT_EQ(two.lines[1].boundaries.size(), 4u);
  EXPECT_EQ(two.lines[0].start, 0u);
  // The two characters of "ab" and one separator come before it; its own three characters bring
  // the total to 6.
  EXPECT_EQ(two.lines[1].start, 3u);
  EXPECT_EQ(two.total, 6u);

  // An empty line has one boundary and still counts its separator.
  const ViewerTextLines gap = build_text_lines({line("ab"), line(""), line("cde")});
  EXPECT_EQ(gap.lines[1].boundaries, std::vector<float>{0.0f});
  // The empty line starts and ends at 3, and its separator moves the next line on to 4; three
  // characters more make 7.
  EXPECT_EQ(gap.lines[2].start, 4u);
  EXPECT_EQ(gap.total, 7u);
  EXPECT_EQ(build_text_lines({}).total, 0u);

  // Characters are scalar values: an emoji is one.
  EXPECT_EQ(build_text_lines({line("a😀b")}).total, 3u);
}

TEST(ViewerText, BoundariesRunFromZeroToOneAlongTheMeasuredWidths) {
  const std::vector<float> wide_and_narrow = text_boundaries("Wi");
  ASSERT_EQ(wide_and_narrow.size(), 3u);
  EXPECT_EQ(wide_and_narrow.front(), 0.0f);
  EXPECT_EQ(wide_and_narrow.back(), 1.0f);
  EXPECT_GT(wide_and_narrow[1], 0.5f);  // W is wider than i
  const std::vector<float> chinese = text_boundaries("出口13");
  ASSERT_EQ(chinese.size(), 5u);
  // A search for the caret relies on ascending fractions, whatever the widths of the characters
  // are.
  EXPECT_TRUE(std::is_sorted(chinese.begin(), chinese.end()));
  // Nothing to lay out: evenly spread.
  EXPECT_EQ(text_boundaries(""), std::vector<float>{0.0f});
  // Blanks alike: three even steps, measured or spread.
  const std::vector<float> blanks = text_boundaries("   ");
  ASSERT_EQ(blanks.size(), 4u);
  // The tolerance allows for the rounding to float on the measured way.
  for (std::size_t k = 0; k < blanks.size(); ++k) EXPECT_NEAR(blanks[k], k / 3.0f, 1e-4) << k;
}

TEST(ViewerText, TheSameResultIsTheSameLines) {
  const ViewerTextLines a = build_text_lines({line("ab"), line("cde", 0.3f)});
  // The second list is built anew and holds line objects of its own, so equality has to come from
  // the contents and not from shared pointers.
  EXPECT_TRUE(same_text_lines(a, build_text_lines({line("ab"), line("cde", 0.3f)})));
  // The texts agree, and with them the starts and boundaries; only the quad of the second line has
  // moved.
  EXPECT_FALSE(same_text_lines(a, build_text_lines({line("ab"), line("cde", 0.4f)})));
  EXPECT_FALSE(same_text_lines(a, build_text_lines({line("ab")})));
}

TEST(ViewerOverlay, LinesThenSelectionAndNothingOffTheStage) {
  const ViewerTextLines text =
      build_text_lines({line("ab", 0.1f), line("", 0.3f), line("cde", 0.8f)});
  const QColor line_color(255, 0, 0, 40);
  const QColor selection_color(0, 0, 255, 90);
  // The image is 200 × 200 at (0, 0); the stage shows only its top half.
  OverlayRequest request{.lines = text.lines,
                         .rect = {0, 0, 200, 200, 0},
                         .viewport_width = 200,
                         .viewport_height = 100,
                         .show = true,
                         .range = std::pair<std::size_t, std::size_t>{0, 7},
                         .line_color = line_color,
                         .selection_color = selection_color};
  // The lines start at 0, 3 and 4 and the total is 7, so the range selects the whole text. The
  // third line begins at 0.8 × 200 = 160, below the stage's height of 100, so both its highlight
  // and its part of the selection are dropped.
  const std::vector<OverlayPolygon> polygons = viewer_overlay_polygons(request);
  // The empty line has none, the third line lies below the stage.
  ASSERT_EQ(polygons.size(), 2u);
  EXPECT_EQ(polygons[0].color, line_color);
  EXPECT_EQ(polygons[1].color, selection_color);
  // The first line's top at 0.1 of a picture 200 high.
  EXPECT_FLOAT_EQ(polygons[0].points[0].y, 20);

  // With the highlight off and no selection, neither source adds a polygon, although lines are
  // given.
  request.show = false;
  request.range.reset();
  EXPECT_TRUE(viewer_overlay_polygons(request).empty());
  // Scrolled so that the third line is on the stage and the first is not.
  request.show = true;
  // The first line now spans -130 to -110 and the third 10 to 30, so the two have changed places
  // on and off the stage.
  request.rect.y = -150;
  const std::vector<OverlayPolygon> scrolled = viewer_overlay_polygons(request);
  ASSERT_EQ(scrolled.size(), 1u);
  EXPECT_FLOAT_EQ(scrolled[0].points[0].y, 10);
}

TEST(ViewerOverlay, TheCheckerboardStartsAtTheVisibleCorner) {
  QImage canvas(60, 40, QImage::Format_RGB32);
  canvas.fill(Qt::black);
  {
    // The painter lives in a scope of its own, so that it has finished with the image before the
    // pixels are read.
    QPainter painter(&canvas);
    // The area reaches from (5, 3) up to, but not including, (35, 33). Its columns begin at 5, 17
    // and 29, and the last one is cut to 6 pixels.
    paint_checkerboard(painter, QRectF(5, 3, 30, 30), Qt::white, Qt::gray);
  }
  EXPECT_EQ(canvas.pixelColor(4, 3), QColor(Qt::black));   // outside
  EXPECT_EQ(canvas.pixelColor(5, 3), QColor(Qt::gray));    // the first square
  EXPECT_EQ(canvas.pixelColor(17, 3), QColor(Qt::white));  // the next column
  EXPECT_EQ(canvas.pixelColor(5, 15), QColor(Qt::white));  // the next row starts one over
  EXPECT_EQ(canvas.pixelColor(17, 15), QColor(Qt::gray));
  EXPECT_EQ(canvas.pixelColor(34, 32), QColor(Qt::gray));  // a cut square at the corner
  // The first pixel past the far corner: an uncut square would have run on to 41 and painted it.
  EXPECT_EQ(canvas.pixelColor(35, 33), QColor(Qt::black));
}

}  // namespace
}  // namespace sv::app::viewers
