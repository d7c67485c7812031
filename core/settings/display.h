/*
 * Keeps the display settings as plain values with defaults and describes them to the JSON layer. A
 * Display holds its CustomListLayout by value, and the defaulted comparisons compare member by
 * member, so a difference in the nested layout makes two Displays unequal. The EnumNames and
 * Record specializations at the end pair the enumerators and members with their names, which keeps
 * parsing code out of the settings types.
 */
#pragma once

// "clipboard"."display": how the panel lays out and draws the item list. The
// numbers carry no bounds besides their widths and are never clamped.

#include <array>
#include <cstdint>
#include <string_view>

#include "core/json/record.h"

namespace sv::core::settings {

enum class PanelLayout : std::uint8_t { Single, Split };

enum class ListStyle : std::uint8_t { Card, Seamless };

// With Custom the panel takes its row metrics from Display::custom_layout.
enum class ListDensity : std::uint8_t { Comfortable, Standard, Compact, Custom };

// Stored whatever the density is: nothing here resets these values when the density changes, so
// they can differ from the defaults while unused.
struct CustomListLayout {
  bool header_row = true;
  std::uint8_t item_gap = 8;   // pixels
  std::uint8_t padding_y = 6;  // pixels
  friend bool operator==(const CustomListLayout&, const CustomListLayout&) = default;
};

struct Display {
  PanelLayout layout = PanelLayout::Single;
  std::uint8_t text_max_lines = 3;
  std::uint16_t image_max_height = 64;  // pixels
  std::uint8_t file_max_count = 3;
  bool quick_snippets = true;
  bool quick_snippet_colors = true;
  ListStyle list_style = ListStyle::Card;
  ListDensity density = ListDensity::Standard;
  CustomListLayout custom_layout;
  friend bool operator==(const Display&, const Display&) = default;
};

// The custom row metrics (header row, item padding) apply only to the
// Custom density; the preferences disable their controls otherwise.
[[nodiscard]] constexpr bool density_not_custom(const Display& display) {
  // True for the default Standard, where the custom metrics have no effect; false only for Custom.
  return display.density != ListDensity::Custom;
}

}  // namespace sv::core::settings

namespace sv::core::json {

template <>
struct EnumNames<settings::PanelLayout> {
  // Names stand in enumerator order, so index 0 is Single and index 1 is Split; reordering the
  // enumeration means reordering both tables.
  static constexpr std::array<std::string_view, 2> json{"single", "split"};
  static constexpr std::array<std::string_view, 2> rendered{"Single", "Split"};
};

template <>
struct EnumNames<settings::ListStyle> {
  static constexpr std::array<std::string_view, 2> json{"card", "seamless"};
  static constexpr std::array<std::string_view, 2> rendered{"Card", "Seamless"};
};

template <>
struct EnumNames<settings::ListDensity> {
  // An array of four accepts fewer initializers and leaves the rest empty, so a new density needs
  // a larger size and a name in both tables.
  static constexpr std::array<std::string_view, 4> json{"comfortable", "standard", "compact",
                                                        "custom"};
  static constexpr std::array<std::string_view, 4> rendered{"Comfortable", "Standard", "Compact",
                                                            "Custom"};
};

template <>
struct Record<settings::CustomListLayout> {
  using R = settings::CustomListLayout;
  static constexpr std::string_view name = "CustomListLayout";
  static constexpr auto fields = std::tuple{
      field("headerRow", "header_row", &R::header_row),
      field("itemGap", "item_gap", &R::item_gap),
      field("paddingY", "padding_y", &R::padding_y),
  };
};

template <>
struct Record<settings::Display> {
  using R = settings::Display;
  static constexpr std::string_view name = "Display";
  // Each entry ties a camelCase key and a snake_case name to a member pointer, which also carries
  // the member's type.
  static constexpr auto fields = std::tuple{
      field("layout", "layout", &R::layout),
      field("textMaxLines", "text_max_lines", &R::text_max_lines),
      field("imageMaxHeight", "image_max_height", &R::image_max_height),
      field("fileMaxCount", "file_max_count", &R::file_max_count),
      field("quickSnippets", "quick_snippets", &R::quick_snippets),
      field("quickSnippetColors", "quick_snippet_colors", &R::quick_snippet_colors),
      field("listStyle", "list_style", &R::list_style),
      field("density", "density", &R::density),
      field("customLayout", "custom_layout", &R::custom_layout),
  };
};

}  // namespace sv::core::json
