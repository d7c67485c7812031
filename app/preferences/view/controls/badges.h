#pragma once

// The badge icons of the preferences window, by number: the sidebar's page
// icons (the schema names each page's number), the fold's chevron, the
// capture kinds, the rule lists and the page cards. Each number is a named
// icon of the widget library.

#include <QColor>
#include <QWidget>
#include <cstddef>
#include <cstdint>

#include "ui/icon.h"
#include "ui/icon_name.h"

namespace sv::app::preferences::view {

inline constexpr std::size_t kBadgeIconCount = 57;

// The numbers that the pages use by name.
namespace badge {
inline constexpr std::uint8_t kMagnifier = 11;
inline constexpr std::uint8_t kDragGrip = 20;
inline constexpr std::uint8_t kPlus = 25;
inline constexpr std::uint8_t kChevronDown = 30;
inline constexpr std::uint8_t kFiles = 31;
inline constexpr std::uint8_t kCodeFile = 32;
inline constexpr std::uint8_t kImageFile = 33;
inline constexpr std::uint8_t kTextFile = 34;
inline constexpr std::uint8_t kClipboardText = 35;
inline constexpr std::uint8_t kPin = 47;
inline constexpr std::uint8_t kCollapseSidebar = 51;
inline constexpr std::uint8_t kExpandSidebar = 52;
inline constexpr std::uint8_t kMousePointer = 54;
inline constexpr std::uint8_t kChevronRight = 55;
}  // namespace badge

// The icon of badge `number`; numbers from 57 on draw the information icon.
[[nodiscard]] ui::IconName badge_icon(std::uint8_t number);

// The badge as an icon widget of `size_rems`, in `color`; it neither grows
// nor shrinks.
[[nodiscard]] ui::Icon* badge_element(std::uint8_t number, float size_rems, const QColor& color,
                                      QWidget* parent = nullptr);

}  // namespace sv::app::preferences::view
