#pragma once

// Small pure functions that the list, its row cards, the action strip, the
// context menu and the viewers' tooltips share: which strip actions apply to
// an item, the row metrics of the display settings, the size of a card's
// image, and byte counts for display. (Key hints: key_display.h.)

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "app/clipboard/model/list_item.h"
#include "core/settings/content.h"
#include "core/settings/display.h"

namespace sv::app::clipboard {

// Card sizes in logical pixels at text scale 1.
struct RowMetrics {
  std::uint8_t text_lines = 3;
  float item_gap = 0;
  float outer_padding = 0;
  float padding_x = 0;
  float padding_y = 0;
  float header_height = 0;
  float header_gap = 0;
  float image_height = 0;
  bool seamless = false;
  bool header_row = false;
  bool joined_rows = false;  // cards touch: no gap to draw between them
  friend bool operator==(const RowMetrics&, const RowMetrics&) = default;
};

// Whether the action strip may show a settings action for the item: the
// matching list action must be offered (copyPlain: copy, for non-images).
[[nodiscard]] bool item_action_available(core::settings::ItemAction action, const ListItem& item);

[[nodiscard]] RowMetrics row_metrics_from_display(const core::settings::Display& display);

// The allowed value nearest to `target`, the first one on a tie. `allowed`
// is ascending and not empty.
[[nodiscard]] std::uint8_t nearest_allowed(std::span<const std::uint8_t> allowed,
                                           std::uint8_t target);

// The card image's size: the picture fitted into 300 by 300 without
// enlarging it, then limited to `height_limit` high; a square of the limit
// when a side is unknown or 0.
[[nodiscard]] std::pair<float, float> image_display_size(std::optional<std::uint32_t> width,
                                                         std::optional<std::uint32_t> height,
                                                         float height_limit);

// "0 B", "1023 B", "1.5 KB", "10 KB", up to TB.
[[nodiscard]] std::string format_byte_size(std::int64_t bytes);

}  // namespace sv::app::clipboard
