#pragma once

// "clipboard"."window": where the panel opens, what it selects on opening,
// the buttons of its group bar and the release of idle secondary windows.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/record.h"

namespace sv::core::settings {

enum class WindowPosition : std::uint8_t { Remember, FollowCursor, Center };

enum class RangeOnOpen : std::uint8_t { Preserve, All, Favorite };

enum class CategoryOnOpen : std::uint8_t { Preserve, All, Text, Image, Files };

// A button of the group bar after its fixed "All" button.
enum class GroupBarEntry : std::uint8_t { Favorite, Text, Image, Files };

struct Window {
  WindowPosition position = WindowPosition::FollowCursor;
  bool scroll_to_top_on_open = true;
  RangeOnOpen select_range_on_open = RangeOnOpen::All;
  CategoryOnOpen select_category_on_open = CategoryOnOpen::All;
  // "preserve", "all" or "group:<id>"; readers take any text, the form is
  // checked by validation only.
  std::string select_group_on_open = "all";
  // Kept exactly as given, order and repeats included.
  std::vector<GroupBarEntry> group_bar{GroupBarEntry::Favorite, GroupBarEntry::Text,
                                       GroupBarEntry::Image, GroupBarEntry::Files};
  bool lightweight_mode = true;
  std::uint32_t idle_destroy_seconds = 60;
  friend bool operator==(const Window&, const Window&) = default;
};

}  // namespace sv::core::settings

namespace sv::core::json {

template <>
struct EnumNames<settings::WindowPosition> {
  static constexpr std::array<std::string_view, 3> json{"remember", "followCursor", "center"};
  static constexpr std::array<std::string_view, 3> rendered{"Remember", "FollowCursor", "Center"};
};

template <>
struct EnumNames<settings::RangeOnOpen> {
  static constexpr std::array<std::string_view, 3> json{"preserve", "all", "favorite"};
  static constexpr std::array<std::string_view, 3> rendered{"Preserve", "All", "Favorite"};
};

template <>
struct EnumNames<settings::CategoryOnOpen> {
  static constexpr std::array<std::string_view, 5> json{"preserve", "all", "text", "image",
                                                        "files"};
  static constexpr std::array<std::string_view, 5> rendered{"Preserve", "All", "Text", "Image",
                                                            "Files"};
};

template <>
struct EnumNames<settings::GroupBarEntry> {
  static constexpr std::array<std::string_view, 4> json{"favorite", "text", "image", "files"};
  static constexpr std::array<std::string_view, 4> rendered{"Favorite", "Text", "Image", "Files"};
};

template <>
struct Record<settings::Window> {
  using R = settings::Window;
  static constexpr std::string_view name = "Window";
  static constexpr auto fields = std::tuple{
      field("position", "position", &R::position),
      field("scrollToTopOnOpen", "scroll_to_top_on_open", &R::scroll_to_top_on_open),
      field("selectRangeOnOpen", "select_range_on_open", &R::select_range_on_open),
      field("selectCategoryOnOpen", "select_category_on_open", &R::select_category_on_open),
      field("selectGroupOnOpen", "select_group_on_open", &R::select_group_on_open),
      field("groupBar", "group_bar", &R::group_bar),
      field("lightweightMode", "lightweight_mode", &R::lightweight_mode),
      field("idleDestroySeconds", "idle_destroy_seconds", &R::idle_destroy_seconds),
  };
};

}  // namespace sv::core::json
