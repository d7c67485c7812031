#include "app/preferences/view/controls/badges.h"

#include <array>

namespace sv::app::preferences::view {
namespace {

using ui::IconName;

// In number order; what each depicts is named beside it.
constexpr std::array<IconName, kBadgeIconCount> kBadgeIcons{
    IconName::SettingsIcon,        // 0 gear
    IconName::Keyboard,            // 1 keyboard
    IconName::PaletteIcon,         // 2 palette
    IconName::ClipboardPlus,       // 3 clipboard with plus
    IconName::AppWindow,           // 4 window with title bar
    IconName::ClipboardPaste,      // 5 clipboard with arrow
    IconName::Layers,              // 6 stacked layers
    IconName::ChartPie,            // 7 pie chart
    IconName::Database,            // 8 database cylinder
    IconName::Info,                // 9 information circle
    IconName::HardDrive,           // 10 hard drive
    IconName::Search,              // 11 magnifier
    IconName::Play,                // 12 play triangle
    IconName::CircleCheck,         // 13 check mark in a circle
    IconName::Loader,              // 14 open circle arc (busy)
    IconName::FolderOpen,          // 15 open folder
    IconName::FolderSync,          // 16 folder with sync arrows
    IconName::Puzzle,              // 17 puzzle piece
    IconName::RotateCcw,           // 18 counter-clockwise arrow (reset)
    IconName::RefreshCw,           // 19 two circular refresh arrows
    IconName::GripVertical,        // 20 six-dot drag grip
    IconName::ArrowUp,             // 21 arrow up
    IconName::ArrowDown,           // 22 arrow down
    IconName::Pencil,              // 23 pencil
    IconName::Trash,               // 24 trash can
    IconName::Plus,                // 25 plus
    IconName::CircleX,             // 26 cross in a circle
    IconName::TriangleAlert,       // 27 warning triangle
    IconName::Sparkles,            // 28 sparkles
    IconName::LucideEyeOff,        // 29 crossed-out eye
    IconName::ChevronDown,         // 30 chevron down
    IconName::Files,               // 31 two overlapping files
    IconName::FileCode,            // 32 file with code brackets
    IconName::FileImage,           // 33 image file
    IconName::FileText,            // 34 text file
    IconName::ClipboardType,       // 35 clipboard with text glyph
    IconName::ChartColumn,         // 36 bar chart
    IconName::Shapes,              // 37 triangle, square and circle
    IconName::AppWindowMac,        // 38 window with tab strip
    IconName::CircleQuestionMark,  // 39 question mark in a circle
    IconName::FolderTree,          // 40 folder tree
    IconName::CalendarPlus,        // 41 calendar with plus
    IconName::Repeat,              // 42 two opposed repeat arrows
    IconName::History,             // 43 clock with back arrow
    IconName::Link,                // 44 chain link
    IconName::Mail,                // 45 envelope
    IconName::Star,                // 46 star
    IconName::Pin,                 // 47 pin
    IconName::NotebookPen,         // 48 notebook with pen
    IconName::ShieldAlert,         // 49 shield with exclamation
    IconName::Inbox,               // 50 inbox tray
    IconName::PanelLeftClose,      // 51 side panel, arrow to the left
    IconName::PanelLeftOpen,       // 52 side panel, arrow to the right
    IconName::Mouse,               // 53 mouse
    IconName::MousePointer,        // 54 mouse pointer
    IconName::ChevronRight,        // 55 chevron right
    IconName::ArrowLeft,           // 56 arrow left
};

}  // namespace

ui::IconName badge_icon(std::uint8_t number) {
  return number < kBadgeIcons.size() ? kBadgeIcons.at(number) : IconName::Info;
}

ui::Icon* badge_element(std::uint8_t number, float size_rems, const QColor& color,
                        QWidget* parent) {
  auto* icon = new ui::Icon(ui::IconSource::named(badge_icon(number)), parent);
  icon->set_size_rems(size_rems);
  icon->set_color(color);
  icon->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return icon;
}

}  // namespace sv::app::preferences::view
