/*
 * Checks the pure display helpers against fixed inputs: row metrics from density presets and
 * custom layouts, snapping to allowed sizes, image fitting, strip-action availability and byte
 * formatting. Where a test uses a table, each case holds an input beside its expected result, and
 * the failure message streams the input to identify the case. Nothing here depends on a clock or
 * on state shared between tests, so the order of the tests does not matter.
 */
#include "app/clipboard/model/display_helpers.h"

#include <gtest/gtest.h>

#include <array>

namespace sv::app::clipboard {
namespace {

using core::settings::Display;
using core::settings::ItemAction;
using core::settings::ListDensity;
using core::settings::ListStyle;

TEST(RowMetrics, DensityPresetsAndStyles) {
  Display display;
  display.density = ListDensity::Comfortable;
  RowMetrics m = row_metrics_from_display(display);
  EXPECT_EQ(m.item_gap, 12);
  EXPECT_EQ(m.padding_y, 8);
  EXPECT_EQ(m.header_height, 24);
  EXPECT_EQ(m.header_gap, 4);
  EXPECT_EQ(m.outer_padding, 12);
  EXPECT_EQ(m.padding_x, 8);
  EXPECT_TRUE(m.header_row);
  EXPECT_FALSE(m.joined_rows);

  display.density = ListDensity::Standard;
  m = row_metrics_from_display(display);
  EXPECT_EQ(m.item_gap, 8);
  EXPECT_EQ(m.padding_y, 6);
  EXPECT_EQ(m.header_height, 20);
  EXPECT_EQ(m.header_gap, 2);

  // With no header row the header gap rises to 8 from Standard's 2, so header_gap does not shrink
  // along with the density as item_gap does.
  display.density = ListDensity::Compact;
  m = row_metrics_from_display(display);
  EXPECT_FALSE(m.header_row);
  EXPECT_EQ(m.header_gap, 8);
  EXPECT_EQ(m.item_gap, 4);

  // The density is still Compact here, so this also shows that Seamless replaces that preset's gap
  // of 4 with 0.
  display.list_style = ListStyle::Seamless;
  m = row_metrics_from_display(display);
  EXPECT_EQ(m.item_gap, 0);
  EXPECT_EQ(m.outer_padding, 0);
  EXPECT_EQ(m.padding_x, 12);
  EXPECT_TRUE(m.seamless);
  EXPECT_TRUE(m.joined_rows);
}

TEST(RowMetrics, CustomLayoutSnapsToTheAllowedSizes) {
  struct Case {
    std::uint8_t gap, padding;
    float item_gap, padding_y;
    bool joined;
  };
  // Padding snaps like the gap: 7 ties between 6 and 8 and gives 6, and 0 still gives 2. 255, the
  // top of uint8_t, gives the largest sizes, 12 and 8.
  const Case cases[] = {
      {5, 10, 4, 8, false},  // 5 lies between 4 and 6: the smaller wins
      {0, 0, 0, 2, true},    // a card style without a gap joins the rows
      {1, 3, 0, 2, true},    // 1 between 0 and 2, 3 between 2 and 4
      {10, 5, 8, 4, false},  // 10 between 8 and 12 is nearer 8
      {11, 7, 12, 6, false}, {255, 255, 12, 8, false},
  };
  for (const Case& c : cases) {
    Display display;
    display.density = ListDensity::Custom;
    display.custom_layout = {.header_row = false, .item_gap = c.gap, .padding_y = c.padding};
    const RowMetrics m = row_metrics_from_display(display);
    // int{} makes the message print a number; a streamed uint8_t would appear as a character.
    EXPECT_EQ(m.item_gap, c.item_gap) << int{c.gap};
    EXPECT_EQ(m.padding_y, c.padding_y) << int{c.padding};
    EXPECT_EQ(m.joined_rows, c.joined) << int{c.gap};
    EXPECT_FALSE(m.header_row);
  }
}

TEST(RowMetrics, LinesAndImageHeightAreBounded) {
  Display display;
  // 9 lines are cut to 5, and an image height of 0 is raised to 1, so the height never reaches
  // zero.
  display.text_max_lines = 9;
  display.image_max_height = 0;
  RowMetrics m = row_metrics_from_display(display);
  EXPECT_EQ(m.text_lines, 5);
  EXPECT_EQ(m.image_height, 1);
  display.text_max_lines = 0;
  display.image_max_height = 120;
  m = row_metrics_from_display(display);
  EXPECT_EQ(m.text_lines, 1);
  EXPECT_EQ(m.image_height, 120);
}

TEST(NearestAllowed, TakesTheFirstOnATie) {
  constexpr std::array<std::uint8_t, 3> kAllowed{2, 4, 8};
  EXPECT_EQ(nearest_allowed(kAllowed, 3), 2);
  EXPECT_EQ(nearest_allowed(kAllowed, 6), 4);
  EXPECT_EQ(nearest_allowed(kAllowed, 7), 8);
  EXPECT_EQ(nearest_allowed(kAllowed, 0), 2);
}

TEST(ImageDisplaySize, FitsThreeHundredThenTheHeightLimit) {
  struct Case {
    std::optional<std::uint32_t> w, h;
    float limit;
    std::pair<float, float> size;
  };
  // 1200 by 600 first scales by 0.25 to 300 by 150; a limit of 120 then scales it by 0.8 to 240 by
  // 120. 4000 by 3000 becomes 300 by 225, then 160 by 120. The limit of 64.4 gives 64 because
  // sizes are whole pixels.
  const Case cases[] = {
      {1200, 600, 120, {240, 120}},     {1200, 600, 200, {300, 150}}, {100, 50, 200, {100, 50}},
      {std::nullopt, 50, 64, {64, 64}}, {0, 50, 64.4f, {64, 64}},     {4000, 3000, 120, {160, 120}},
      {3000, 1, 64, {300, 1}},  // never below one pixel
  };
  for (const Case& c : cases) {
    EXPECT_EQ(image_display_size(c.w, c.h, c.limit), c.size)
        << c.w.value_or(0) << "x" << c.h.value_or(0);
  }
}

TEST(ItemActionAvailable, MapsStripActionsToOfferedListActions) {
  using A = ListItemAction;
  ListItem text;
  text.available_actions = {A::Paste,      A::PasteAsPlainText, A::Copy,
                            A::SplitWords, A::RevealInExplorer, A::ToggleFavorite,
                            A::Delete};
  EXPECT_TRUE(item_action_available(ItemAction::PastePlain, text));
  EXPECT_FALSE(item_action_available(ItemAction::PastePath, text));
  EXPECT_TRUE(item_action_available(ItemAction::CopyPlain, text));
  EXPECT_TRUE(item_action_available(ItemAction::Reveal, text));
  EXPECT_TRUE(item_action_available(ItemAction::Star, text));
  EXPECT_FALSE(item_action_available(ItemAction::PinItem, text));
  EXPECT_FALSE(item_action_available(ItemAction::Note, text));

  // The offered actions are copied unchanged, so the kind alone makes CopyPlain unavailable.
  ListItem image = text;
  image.kind = ClipboardKind::Image;
  EXPECT_TRUE(item_action_available(ItemAction::Copy, image));
  EXPECT_FALSE(item_action_available(ItemAction::CopyPlain, image));
  // Reveal accepts either platform's list action: the text item offered the Explorer one, this
  // item only the Finder one.
  image.available_actions = {A::RevealInFinder};
  EXPECT_TRUE(item_action_available(ItemAction::Reveal, image));
}

TEST(FormatByteSize, UsesBinaryUnitsWithOneDecimalBelowTen) {
  // The 64-bit operands matter, since 3 << 30 would not fit in an int. TB is the last unit, so 5
  // << 50 bytes stay at 5120 TB.
  const std::pair<std::int64_t, const char*> cases[] = {
      {-5, "0 B"},
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.0 KB"},
      {1536, "1.5 KB"},
      {10240, "10 KB"},
      {5 * 1024 * 1024 + 512 * 1024, "5.5 MB"},
      {std::int64_t{3} << 30, "3.0 GB"},
      {std::int64_t{5} << 50, "5120 TB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(format_byte_size(bytes), text) << bytes;
}

}  // namespace
}  // namespace sv::app::clipboard
