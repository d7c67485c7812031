#include "app/viewers/preview_geometry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sv::app::viewers {
namespace {

using clipboard::PreviewContent;
using clipboard::PreviewLayout;
using clipboard::TextView;
namespace pr = core::presenter;

TEST(PreviewPlacement, PlacesBesideTheAnchorWithTheGap) {
  const RectF row{100, 200, 300, 40};
  EXPECT_EQ(preview_window_anchor(row, PreviewSide::Right, 200, 100, 8),
            (RectF{408, 170, 200, 100}));
  EXPECT_EQ(preview_window_anchor(row, PreviewSide::Left, 200, 100, 8),
            (RectF{-108, 170, 200, 100}));
  EXPECT_EQ(preview_window_anchor(row, PreviewSide::Below, 200, 100, 8),
            (RectF{150, 248, 200, 100}));
  EXPECT_EQ(preview_window_anchor(row, PreviewSide::Above, 200, 100, 8),
            (RectF{150, 92, 200, 100}));
}

TEST(PreviewPlacement, ClampsIntoTheBounds) {
  const RectF screen{0, 0, 1000, 800};
  EXPECT_EQ(preview_rect_clamp({900, 100, 200, 100}, screen), (RectF{800, 100, 200, 100}));
  EXPECT_EQ(preview_rect_clamp({-50, 750, 200, 100}, screen), (RectF{0, 700, 200, 100}));
  // Larger than the display: at its left and top edges.
  EXPECT_EQ(preview_rect_clamp({300, 300, 1200, 900}, screen), (RectF{0, 0, 1200, 900}));
}

TEST(PreviewPlacement, IntersectionsNeedAnOverlap) {
  EXPECT_EQ(preview_rect_intersect({0, 0, 10, 10}, {5, 5, 10, 10}), (RectF{5, 5, 5, 5}));
  EXPECT_EQ(preview_rect_intersect({0, 0, 10, 10}, {10, 0, 10, 10}), std::nullopt);
  EXPECT_EQ(preview_rect_intersect({0, 0, 10, 10}, {0, 10, 10, 10}), std::nullopt);
}

TEST(PreviewPlacement, FitMeasuresTheCoverOfThePanel) {
  PlacementRequest request;
  request.reference = {400, 100, 300, 500};  // the panel
  request.anchor = {400, 300, 300, 40};      // a row in it
  request.width = 200;
  request.height = 150;
  request.gap = 8;
  request.bounds = {0, 0, 1200, 900};
  EXPECT_EQ(preview_window_fit(request, PreviewSide::Right), 0);
  EXPECT_EQ(preview_window_fit(request, PreviewSide::Below), 0);  // room under the panel
  // A display that ends under the panel pushes the preview up over it.
  request.bounds = {0, 0, 1200, 650};
  EXPECT_EQ(preview_window_fit(request, PreviewSide::Below), 200.0 * 100.0);
  // A display that ends right of the panel pushes a right preview over it.
  request.bounds = {0, 0, 750, 900};
  EXPECT_EQ(preview_window_fit(request, PreviewSide::Right), 150.0 * 150.0);
}

TEST(PreviewPlacement, RectanglesBetweenPhysicalAndLogical) {
  const LogicalRect logical = rect_to_logical({1930, 140, 300, 150}, 1920, 0, 1.5);
  EXPECT_EQ(logical, (LogicalRect{10.0F / 1.5F, 140.0F / 1.5F, 200, 100}));
  const PhysicalRect back = rect_to_physical(logical, 1920, 0, 1.5);
  EXPECT_NEAR(back.x, 1930, 1e-3);
  EXPECT_NEAR(back.y, 140, 1e-3);
  EXPECT_NEAR(back.width, 300, 1e-3);
  EXPECT_NEAR(back.height, 150, 1e-3);
}

TEST(Utf16RangeToBytes, MapsCodeUnitsToCharacterBoundaries) {
  const std::string text = "a\U0001F600b";  // 1 + 4 + 1 bytes, 1 + 2 + 1 units
  EXPECT_EQ(utf16_range_to_bytes(text, 1, 3), (std::pair<std::size_t, std::size_t>{1, 5}));
  EXPECT_EQ(utf16_range_to_bytes(text, 2, 3), (std::pair<std::size_t, std::size_t>{5, 5}));
  EXPECT_EQ(utf16_range_to_bytes(text, 0, 4), (std::pair<std::size_t, std::size_t>{0, 6}));
  EXPECT_EQ(utf16_range_to_bytes(text, 3, 99), (std::pair<std::size_t, std::size_t>{5, 6}));
  EXPECT_EQ(utf16_range_to_bytes(text, 9, 2), (std::pair<std::size_t, std::size_t>{5, 5}));
  EXPECT_EQ(utf16_range_to_bytes("é€", 1, 2), (std::pair<std::size_t, std::size_t>{2, 5}));
  // Many ranges at once answer as one by one, in or out of order.
  const std::vector<clipboard::WordRange> ranges = {{0, 1}, {1, 3}, {3, 4}, {2, 3}, {0, 4}};
  std::vector<std::pair<std::size_t, std::size_t>> one_by_one;
  for (const auto& range : ranges) {
    one_by_one.push_back(utf16_range_to_bytes(text, range.start, range.end));
  }
  EXPECT_EQ(utf16_ranges_to_bytes(text, ranges), one_by_one);
  // Only whole characters are slices.
  EXPECT_EQ(text_slice(text, 1, 5), std::optional<std::string_view>("\U0001F600"));
  EXPECT_EQ(text_slice(text, 2, 5), std::nullopt);
  EXPECT_EQ(text_slice(text, 5, 7), std::nullopt);
}

TEST(PreviewTextMetrics, MeasuresOneLineInLogicalPixels) {
  const double one = preview_text_metrics("Hello", 14, 1);
  EXPECT_GT(one, 0);
  EXPECT_GT(preview_text_metrics("Hello, world", 14, 1), one);
  EXPECT_GT(preview_text_metrics("Hello", 28, 1), one);
  EXPECT_DOUBLE_EQ(preview_text_metrics("Hello", 14, 2), one / 2);
  EXPECT_EQ(preview_text_metrics("", 14, 1), 0);
}

// A 1920 × 1080 monitor at 96 DPI and a 400 × 600 panel at (700, 200),
// with a row card of 384 × 60 at (8, 100) in it.
class PreviewGeometryTest : public ::testing::Test {
 protected:
  PreviewGeometryTest() {
    input.item_id = "item";
    input.card = QRectF(8, 100, 384, 60);
    input.panel.handle = 7;
    input.panel.client = os::Rect{700, 200, 1100, 800};
    input.panel.monitors = {{.monitor = {0, 0, 1920, 1080}, .work = {0, 0, 1920, 1080}, .dpi = 96}};
    input.preview_handle = 9;
  }
  std::optional<PreviewGeometry> place(const PreviewContent& content, const PreviewLayout& layout) {
    input.content = &content;
    input.layout = &layout;
    return preview_geometry(input);
  }
  static PreviewContent text(std::string value) {
    PreviewContent content;
    content.id = "item";
    content.text = std::move(value);
    return content;
  }
  static double width(const PreviewGeometry& g) { return g.window.width(); }
  static double height(const PreviewGeometry& g) { return g.window.height(); }
  PreviewGeometryInput input;
};

TEST_F(PreviewGeometryTest, NothingWithoutThePanelsWindowOrAMonitor) {
  const PreviewContent content = text("hello");
  const PreviewLayout layout = pr::LinesView{1};
  ASSERT_TRUE(place(content, layout));
  for (const auto& broken : std::vector<std::function<void(PanelWindowState&)>>{
           [](PanelWindowState& p) { p.handle = 0; }, [](PanelWindowState& p) { p.client.reset(); },
           [](PanelWindowState& p) { p.monitors.clear(); }}) {
    const PanelWindowState kept = input.panel;
    broken(input.panel);
    EXPECT_FALSE(place(content, layout));
    input.panel = kept;
  }
}

TEST_F(PreviewGeometryTest, SizesTheWindowToItsContent) {
  PreviewContent image;
  image.kind = clipboard::ClipboardKind::Image;
  PreviewContent files;
  files.kind = clipboard::ClipboardKind::Files;
  const PreviewContent hello = text("hello");
  std::string long_text;
  for (int i = 0; i < 100; ++i) long_text += "line\n";
  const PreviewContent tall = text(long_text);
  struct Case {
    const char* name;
    const PreviewContent* content;
    PreviewLayout layout;
    double width;
    double height;
  };
  const std::vector<Case> cases = {
      {"no content", nullptr, pr::LinesView{0}, 480, 48 + 96},
      // 4000 × 3000 at scale 1: k = min(400 / 3000, 448 / 4000, 1) = 0.112.
      {"a large image", &image, pr::ImageView{4000, 3000}, 480, 416},
      {"an image of unknown size", &image, pr::ImageView{4000, std::nullopt}, 320, 240},
      {"a small image keeps its size", &image, pr::ImageView{100, 50}, 288, 130},
      {"one line", &hello, pr::LinesView{1}, 480, 48 + 22 + 32},
      {"more lines than fit", &tall, pr::LinesView{64}, 480, 480},
      {"3 of 10 files", &files, pr::FilesView{3, 10}, 480, 48 + 3 * 40 + 16 + 40},
      {"no files", &files, pr::FilesView{0, 0}, 480, 48 + 96},
  };
  for (const Case& c : cases) {
    input.content = c.content;
    input.layout = &c.layout;
    const std::optional<PreviewGeometry> g = preview_geometry(input);
    ASSERT_TRUE(g) << c.name;
    EXPECT_EQ(width(*g), c.width) << c.name;
    EXPECT_EQ(height(*g), c.height) << c.name;
  }
  const PreviewLayout large = pr::ImageView{4000, 3000};
  const std::optional<PreviewGeometry> g = place(image, large);
  ASSERT_TRUE(g && g->image_size);
  EXPECT_NEAR(g->image_size->width(), 448, 1e-3);
  EXPECT_NEAR(g->image_size->height(), 336, 1e-3);
}

TEST_F(PreviewGeometryTest, TheSnippetBarAddsItsRowsUpToItsLimit) {
  PreviewContent content = text("call 555 0100 now");
  const PreviewLayout layout = pr::LinesView{1};
  const double bare = height(*place(content, layout));
  content.snippets.push_back({.text = "555 0100", .kind = clipboard::SnippetKind::Phone});
  const double one = height(*place(content, layout));
  EXPECT_EQ(one, bare + 24 + 25);  // one row of chips
  for (int i = 0; i < 40; ++i) {
    content.snippets.push_back(
        {.text = "a longer snippet " + std::to_string(i), .kind = clipboard::SnippetKind::Number});
  }
  EXPECT_EQ(height(*place(content, layout)), bare + 109);
}

TEST_F(PreviewGeometryTest, TheWordsViewSizesByWordsOnlyWithWordRanges) {
  PreviewContent content = text("one\ntwo\nthree");
  const PreviewLayout layout = pr::LinesView{3};
  input.text_view = TextView::Words;
  std::optional<PreviewGeometry> g = place(content, layout);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->text_view, TextView::Plain);
  EXPECT_EQ(height(*g), 48 + 22 * 3 + 32);
  EXPECT_EQ(g->lines->size(), 3u);
  // With word ranges: three rows of one chip, two of them after a line feed.
  content.words = {{0, 3}, {4, 7}, {8, 13}};
  g = place(content, layout);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->text_view, TextView::Words);
  EXPECT_EQ(height(*g), 48 + 24 * 3 + 4 * (2 + 2) + 73);
  // The plain view stays plain.
  input.text_view = TextView::Plain;
  EXPECT_EQ(place(content, layout)->text_view, TextView::Plain);
}

TEST_F(PreviewGeometryTest, PutsThePreviewOnTheFirstSideWithRoom) {
  const PreviewContent content = text("hello");
  const PreviewLayout layout = pr::LinesView{1};
  // Room on the right: beside the card, centred on it, the gap apart.
  std::optional<PreviewGeometry> g = place(content, layout);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->placement.side, PreviewSide::Right);
  EXPECT_EQ(g->window.left, 700 + 8 + 384 + 28);
  EXPECT_EQ(g->window.top, 200 + 130 - 51);
  EXPECT_EQ(g->dpi, 96u);
  EXPECT_EQ(g->preview_handle, 9u);
  // A panel at the right edge of the screen: the left side.
  input.panel.client = os::Rect{1500, 200, 1900, 800};
  g = place(content, layout);
  EXPECT_EQ(g->placement.side, PreviewSide::Left);
  EXPECT_EQ(g->window.right, 1500 + 8 - 28);
  // Room on both sides: a hover preview with the pointer in the left half
  // of the panel tries the left first; a keyboard preview does not.
  input.panel.client = os::Rect{700, 200, 1100, 800};
  input.pointer = QPointF(100, 130);
  EXPECT_EQ(place(content, layout)->placement.side, PreviewSide::Right);
  input.follows_pointer = true;
  EXPECT_EQ(place(content, layout)->placement.side, PreviewSide::Left);
  input.pointer = QPointF(300, 130);
  EXPECT_EQ(place(content, layout)->placement.side, PreviewSide::Right);
}

TEST_F(PreviewGeometryTest, WhereNothingFitsTheLeastOverlapWins) {
  // A 1000 × 700 screen and a 400 × 600 panel near its right edge: no side
  // has room; the left covers 112 px of the panel's width, the right 312.
  input.panel.monitors = {{.monitor = {0, 0, 1000, 700}, .work = {0, 0, 1000, 700}, .dpi = 96}};
  input.panel.client = os::Rect{400, 50, 800, 650};
  const PreviewContent content = text("hello");
  const PreviewLayout layout = pr::LinesView{1};
  const std::optional<PreviewGeometry> g = place(content, layout);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->placement.side, PreviewSide::Left);
  EXPECT_EQ(g->window.left, 32);  // kept 32 px inside the work area
}

TEST_F(PreviewGeometryTest, TheSameItemReloadedKeepsItsHeightOnTheScreen) {
  const PreviewContent content = text("hello");
  const PreviewLayout layout = pr::LinesView{1};
  const PreviewGeometry first = *place(content, layout);
  input.last = first.placement;
  input.card.translate(0, 200);
  EXPECT_EQ(place(content, layout)->window.top, first.window.top);
  // Another item follows its card.
  input.item_id = "other";
  EXPECT_EQ(place(content, layout)->window.top, first.window.top + 200);
}

// A preview the pointer entered, shown again in its other view (a Plain or
// Words toggle), stays on its side wherever the pointer last was over the
// panel; another item follows the pointer again.
TEST_F(PreviewGeometryTest, TheSameItemShownAgainKeepsItsSideWhileItFits) {
  const PreviewContent content = text("hello");
  const PreviewLayout lines = pr::LinesView{1};
  const PreviewLayout words = pr::WordsView{};
  const PreviewGeometry first = *place(content, lines);
  ASSERT_EQ(first.placement.side, PreviewSide::Right);
  input.last = first.placement;
  input.follows_pointer = true;
  input.pointer = QPointF(100, 130);
  for (const PreviewLayout* layout : {&lines, &words}) {
    const PreviewGeometry again = *place(content, *layout);
    EXPECT_EQ(again.placement.side, PreviewSide::Right);
    EXPECT_EQ(again.window.left, first.window.left);
  }
  input.item_id = "other";
  EXPECT_EQ(place(content, lines)->placement.side, PreviewSide::Left);
  // Without room on its side any more, the first side with room.
  input.item_id = "item";
  input.panel.client = os::Rect{1500, 200, 1900, 800};
  EXPECT_EQ(place(content, lines)->placement.side, PreviewSide::Left);
}

TEST_F(PreviewGeometryTest, TakesTheMonitorUnderTheCardWithItsScale) {
  // A second monitor at 144 DPI right of the first, with the panel on it at
  // its scale 1.5.
  input.panel.monitors.push_back(
      {.monitor = {1920, 0, 3840, 1080}, .work = {1920, 0, 3840, 1040}, .dpi = 144});
  input.panel.client = os::Rect{2400, 300, 3000, 1200};
  input.panel.scale = 1.5;
  PreviewContent image;
  image.kind = clipboard::ClipboardKind::Image;
  const PreviewLayout layout = pr::ImageView{4000, 3000};
  const std::optional<PreviewGeometry> g = place(image, layout);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->dpi, 144u);
  EXPECT_EQ(width(*g), 720);   // 480 logical
  EXPECT_EQ(height(*g), 624);  // 416 logical
  EXPECT_EQ(g->placement.side, PreviewSide::Right);
  EXPECT_EQ(g->window.left, 2400 + 12 + 576 + 42);
}

}  // namespace
}  // namespace sv::app::viewers
