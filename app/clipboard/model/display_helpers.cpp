/*
 * Turns the display settings into the sizes of a list row, and works out for an item which actions
 * it offers, how large its image is shown and how a byte count reads. For the row sizes, the
 * density picks a preset or the custom layout, whose gap and padding are then moved to the nearest
 * permitted step, and the seamless style overrides some of the results. The functions keep no
 * state of their own.
 */
#include "app/clipboard/model/display_helpers.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace sv::app::clipboard {
namespace {

using core::settings::ItemAction;
using core::settings::ListDensity;
using core::settings::ListStyle;

struct DensityPreset {
  std::uint8_t gap;
  std::uint8_t padding;
  bool header_row;
};

DensityPreset density_preset(const core::settings::Display& display) {
  switch (display.density) {
    case ListDensity::Comfortable:
      return {12, 8, true};
    case ListDensity::Standard:
      return {8, 6, true};
    case ListDensity::Compact:
      return {4, 4, false};
    // Custom leaves the switch and takes its numbers from the settings as they are;
    // row_metrics_from_display brings them to a permitted step.
    case ListDensity::Custom:
      break;
  }
  const auto& custom = display.custom_layout;
  return {custom.item_gap, custom.padding_y, custom.header_row};
}

}  // namespace

bool item_action_available(ItemAction action, const ListItem& item) {
  using A = ListItemAction;
  switch (action) {
    case ItemAction::Paste:
      return list_item_offers(item, A::Paste);
    case ItemAction::PastePlain:
      return list_item_offers(item, A::PasteAsPlainText);
    case ItemAction::PastePath:
      return list_item_offers(item, A::PasteAsPath);
    case ItemAction::Copy:
      return list_item_offers(item, A::Copy);
    case ItemAction::CopyPlain:
      // Items have no separate action for a plain copy, so it follows Copy, except that images do
      // not have it.
      return item.kind != ClipboardKind::Image && list_item_offers(item, A::Copy);
    case ItemAction::SplitWords:
      return list_item_offers(item, A::SplitWords);
    case ItemAction::OpenLink:
      return list_item_offers(item, A::OpenLink);
    case ItemAction::SendEmail:
      return list_item_offers(item, A::SendEmail);
    case ItemAction::Reveal:
      // One setting stands for both file managers, so either action on the item is enough.
      return list_item_offers(item, A::RevealInFinder) ||
             list_item_offers(item, A::RevealInExplorer);
    case ItemAction::Note:
      return list_item_offers(item, A::EditNote);
    case ItemAction::Star:
      return list_item_offers(item, A::ToggleFavorite);
    case ItemAction::PinItem:
      return list_item_offers(item, A::TogglePinned);
    case ItemAction::Delete:
      return list_item_offers(item, A::Delete);
  }
  return false;
}

// The span must not be empty, since its first value is the starting point. On a tie the earlier
// value stays: 10 is as far from 8 as from 12, and the gap steps give 8.
std::uint8_t nearest_allowed(std::span<const std::uint8_t> allowed, std::uint8_t target) {
  std::uint8_t best = allowed.front();
  for (const std::uint8_t value : allowed) {
    if (std::abs(int{value} - int{target}) < std::abs(int{best} - int{target})) best = value;
  }
  return best;
}

RowMetrics row_metrics_from_display(const core::settings::Display& display) {
  static constexpr std::array<std::uint8_t, 6> kGaps{0, 2, 4, 6, 8, 12};
  static constexpr std::array<std::uint8_t, 4> kPaddings{2, 4, 6, 8};
  const DensityPreset preset = density_preset(display);
  const bool seamless = display.list_style == ListStyle::Seamless;
  const bool comfortable = display.density == ListDensity::Comfortable;

  RowMetrics m;
  // 0 lines become 1, and 9 become 5.
  m.text_lines = std::clamp<std::uint8_t>(display.text_max_lines, 1, 5);
  m.item_gap = seamless ? 0.0f : nearest_allowed(kGaps, preset.gap);
  m.outer_padding = seamless ? 0.0f : 12.0f;
  m.padding_x = seamless ? 12.0f : 8.0f;
  m.padding_y = nearest_allowed(kPaddings, preset.padding);
  m.header_height = comfortable ? 24.0f : 20.0f;
  m.header_gap = preset.header_row ? (comfortable ? 4.0f : 2.0f) : 8.0f;
  m.image_height = std::max<float>(display.image_max_height, 1.0f);
  m.seamless = seamless;
  m.header_row = preset.header_row;
  // Of the gap steps just 0 is below 2, so outside the seamless style rows join when the gap is 0.
  m.joined_rows = seamless || m.item_gap < 2.0f;
  return m;
}

std::pair<float, float> image_display_size(std::optional<std::uint32_t> width,
                                           std::optional<std::uint32_t> height,
                                           float height_limit) {
  // An unknown or zero size gives a square as high as the limit, and keeps zeros out of the
  // divisions below.
  if (!width || !height || *width == 0 || *height == 0) {
    return {std::round(height_limit), std::round(height_limit)};
  }
  const float w = static_cast<float>(*width);
  const float h = static_cast<float>(*height);
  // The longer side is held to 300, and small images are not enlarged. An image of 1200 by 600
  // with a limit of 100 scales by 0.25 to 300 by 150; the limit then cuts the height to 100 and
  // the width with it to 200.
  const float scale = std::min(300.0f / std::max(w, h), 1.0f);
  const float scaled_height = h * scale;
  // A limit that does not compare (NaN) leaves the limit itself.
  const float shown_height = scaled_height < height_limit ? scaled_height : height_limit;
  // A strip of 3000 by 2 scales to a height of 0.2, which would round to 0, so each side is kept
  // at 1 or more.
  return {std::max(std::round(scale * w * shown_height / scaled_height), 1.0f),
          std::max(std::round(shown_height), 1.0f)};
}

std::string format_byte_size(std::int64_t bytes) {
  if (bytes <= 0) return "0 B";
  static constexpr std::array<const char*, 5> kUnits{"B", "KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes);
  std::size_t unit = 0;
  // Stops at the last unit, so beyond that the number just grows.
  while (value >= 1024.0 && unit + 1 < kUnits.size()) {
    value /= 1024.0;
    ++unit;
  }
  // Whole bytes take no decimal: 500 gives "500 B", 1536 gives "1.5 KB" and 20480 gives "20 KB".
  // The test comes before the rounding, so 10200 bytes, about 9.96 KB, read "10.0 KB".
  if (unit > 0 && value < 10.0) return fmt::format("{:.1f} {}", value, kUnits[unit]);
  return fmt::format("{:.0f} {}", value, kUnits[unit]);
}

}  // namespace sv::app::clipboard
